/*
 * Turns a key event into a command number and an argument by way of one table shared by both
 * keyboard layouts. translateKey first reduces the event to a kind, an upper-case character and
 * modifier flags; matchKeyCommand then walks the table and answers with the first row that fits
 * the key, the modifiers and the selection state. Action 0 means that there is nothing to run,
 * whether no row fitted or the row that did has no command here. The table is built on first use
 * and not changed afterwards.
 */
#include "plugin/ui/lanes/KeyCommandTable.h"

namespace nurvo::ui
{
namespace
{

// The four values are available, shift, primary and alt, in that order. Primary is resolved per
// layout by the matcher, so the same constant can stand in the Windows and the Mac column.
constexpr KeyLayoutFlags none{1, 0, 0, 0};
constexpr KeyLayoutFlags shift{1, 1, 0, 0};
constexpr KeyLayoutFlags primary{1, 0, 1, 0};
constexpr KeyLayoutFlags shiftPrimary{1, 1, 1, 0};
constexpr KeyLayoutFlags alt{1, 0, 0, 1};
constexpr KeyLayoutFlags shiftAlt{1, 1, 0, 1};
constexpr KeyLayoutFlags primaryAlt{1, 0, 1, 1};
// Takes a row out of one layout. It is not the same as none, which asks for the key with no
// modifier held.
constexpr KeyLayoutFlags unavailable{0, 0, 0, 0};

// Builds one row. anyShift is for keys such as plus, which may or may not need Shift to type; the
// matcher then ignores the state of Shift.
KeyCommand row(const char* name, int key, char character, KeyLayoutFlags windows, KeyLayoutFlags mac,
               int selection, int action, int argument, bool anyShift = false)
{
    // KeyCommand declares mac before windows, while the parameters come the other way round. The
    // initialiser goes by position, so swapping these two would silently exchange the layouts.
    return {name, key, character, mac, windows, selection, action, argument, static_cast<uint8_t>(anyShift)};
}

// Actions are plain numbers that the caller interprets, and the argument is mostly a direction, -1
// or 1. Rows with action 0 still take part in matching: they end the search and report no command.
std::vector<KeyCommand> buildTable()
{
    // The selection condition lets one chord serve two rows: plain Left is action 11 without a
    // selected note and action 24 with one.
    constexpr int any = SelectionCondition::Always;
    constexpr int sel = SelectionCondition::Required;
    constexpr int noSel = SelectionCondition::Absent;
    const int L = KeyKind::Letter;
    const int D = KeyKind::Digit;
    // The first fitting row wins, so a new row must not overlap an earlier one by accident. The
    // plain digit 0 fits both its own row and the later '*' row, but both carry action 34 and so
    // give the same result.
    return {
        row("Cut", L, 'X', primary, primary, any, 1, 0),
        row("Copy", L, 'C', primary, primary, any, 2, 0),
        row("Paste", L, 'V', primary, primary, any, 3, 0),
        row("Duplicate", L, 'D', primary, primary, any, 4, 0),
        row("Delete", KeyKind::Delete, 0, none, none, any, 5, 0),
        row("Delete", KeyKind::Backspace, 0, none, none, any, 5, 0),
        row("Undo", L, 'Z', primary, primary, any, 6, 0),
        row("Redo", L, 'Z', shiftPrimary, shiftPrimary, any, 7, 0),
        row("Redo", L, 'Y', primary, unavailable, any, 7, 0),
        row("Select All", L, 'A', primary, primary, any, 8, 0),
        row("Rename", L, 'R', primary, primary, any, 0, 0),
        row("Deselect all / collapse selection", KeyKind::Escape, 0, none, none, any, 9, 0),
        row("Invert Note Selection", L, 'A', shiftPrimary, shiftPrimary, any, 10, 0),
        row("Move insert marker", KeyKind::Left, 0, none, none, noSel, 11, -1),
        row("Move insert marker", KeyKind::Right, 0, none, none, noSel, 11, 1),
        row("Insert marker to next / previous note boundary", KeyKind::Left, 0, primary, alt, noSel, 12, -1),
        row("Insert marker to next / previous note boundary", KeyKind::Right, 0, primary, alt, noSel, 12, 1),
        row("Insert marker to beginning", KeyKind::Home, 0, none, none, any, 13, -1),
        row("Insert marker to end", KeyKind::End, 0, none, none, any, 14, 1),
        row("Select timespan from insert marker", KeyKind::Left, 0, shift, shift, noSel, 15, -1),
        row("Select timespan from insert marker", KeyKind::Right, 0, shift, shift, noSel, 15, 1),
        row("Extend timespan irrespective of grid", KeyKind::Left, 0, shiftAlt, shiftPrimary, noSel, 16, -1),
        row("Extend timespan irrespective of grid", KeyKind::Right, 0, shiftAlt, shiftPrimary, noSel, 16, 1),
        row("Extend timespan to note boundary", KeyKind::Left, 0, unavailable, shiftAlt, any, 17, -1),
        row("Extend timespan to note boundary", KeyKind::Right, 0, unavailable, shiftAlt, any, 17, 1),
        row("Extend timespan to note boundary", KeyKind::Left, 0, shiftPrimary, unavailable, noSel, 17, -1),
        row("Extend timespan to note boundary", KeyKind::Right, 0, shiftPrimary, unavailable, noSel, 17, 1),
        row("Toggle timespan <-> contained notes", KeyKind::Return, 0, none, none, any, 18, 0),
        row("Select next / previous note", KeyKind::Up, 0, alt, alt, any, 19, 1),
        row("Select next / previous note", KeyKind::Down, 0, alt, alt, any, 19, -1),
        row("Select next / previous note in same key track", KeyKind::Left, 0, primary, alt, sel, 20, -1),
        row("Select next / previous note in same key track", KeyKind::Right, 0, primary, alt, sel, 20, 1),
        row("Add notes to selection with keyboard", KeyKind::Up, 0, shiftAlt, shiftAlt, any, 21, 1),
        row("Add notes to selection with keyboard", KeyKind::Down, 0, shiftAlt, shiftAlt, any, 21, -1),
        row("Transpose", KeyKind::Up, 0, none, none, any, 22, 1),
        row("Transpose", KeyKind::Down, 0, none, none, any, 22, -1),
        row("Transpose by octave", KeyKind::Up, 0, shift, shift, any, 23, 1),
        row("Transpose by octave", KeyKind::Down, 0, shift, shift, any, 23, -1),
        row("Move notes in time", KeyKind::Left, 0, none, none, sel, 24, -1),
        row("Move notes in time", KeyKind::Right, 0, none, none, sel, 24, 1),
        row("Nudge without grid", KeyKind::Left, 0, alt, primary, sel, 25, -1),
        row("Nudge without grid", KeyKind::Right, 0, alt, primary, sel, 25, 1),
        row("Extend / shorten", KeyKind::Left, 0, shift, shift, sel, 26, -1),
        row("Extend / shorten", KeyKind::Right, 0, shift, shift, sel, 26, 1),
        row("Extend / shorten without grid", KeyKind::Left, 0, shiftAlt, shiftPrimary, sel, 27, -1),
        row("Extend / shorten without grid", KeyKind::Right, 0, shiftAlt, shiftPrimary, sel, 27, 1),
        row("Deactivate / reactivate notes", D, '0', none, none, any, 34, 0),
        row("Chop / split at time selection / split at insert marker", L, 'E', primary, primary, any, 28, 0),
        row("Split at exact location (hold E)", L, 'E', none, none, any, 29, 0),
        row("Join Notes", L, 'J', primary, primary, any, 30, 0),
        row("Fit Notes to Time Range", L, 'J', primaryAlt, primaryAlt, any, 31, 0),
        row("Quantize", L, 'U', primary, primary, any, 32, 0),
        row("Quantize Settings", L, 'U', shiftPrimary, shiftPrimary, any, 33, 0),
        row("Group / Ungroup notes (not applicable)", L, 'G', primary, primary, any, 0, 0),
        row("MIDI Tool apply (not applicable)", KeyKind::Return, 0, primary, primary, any, 0, 0),
        row("Note filters (not applicable)", L, 'F', shiftPrimary, shiftPrimary, any, 0, 0),
        row("Focus Mode (not applicable)", L, 'N', none, none, any, 0, 0),
        row("Set velocity", D, '*', none, none, any, 34, 0),
        row("Adjust velocity", KeyKind::Up, 0, primary, primary, any, 35, 1),
        row("Adjust velocity", KeyKind::Down, 0, primary, primary, any, 35, -1),
        row("Fine velocity", KeyKind::Up, 0, shiftPrimary, shiftPrimary, any, 36, 1),
        row("Fine velocity", KeyKind::Down, 0, shiftPrimary, shiftPrimary, any, 36, -1),
        row("Toggle Draw Mode", L, 'B', none, none, any, 37, 0),
        row("Narrow Grid", D, '1', primary, primary, any, 38, 0),
        row("Widen Grid", D, '2', primary, primary, any, 39, 0),
        row("Triplet Grid", D, '3', primary, primary, any, 40, 0),
        row("Snap to Grid", D, '4', primary, primary, any, 41, 0),
        row("Fixed / Zoom-Adaptive Grid", D, '5', primary, primary, any, 42, 0),
        row("Global quantization (not applicable)", D, '6', primary, primary, any, 0, 0),
        row("Global quantization (not applicable)", D, '7', primary, primary, any, 0, 0),
        row("Global quantization (not applicable)", D, '8', primary, primary, any, 0, 0),
        row("Global quantization (not applicable)", D, '9', primary, primary, any, 0, 0),
        row("Global quantization (not applicable)", D, '0', primary, primary, any, 0, 0),
        row("Zoom time in", KeyKind::Plus, 0, none, none, any, 43, 1, true),
        row("Zoom time out", KeyKind::Minus, 0, none, none, any, 43, -1, true),
        row("Zoom the editor's rows", KeyKind::Plus, 0, alt, alt, any, 44, 1, true),
        row("Zoom the editor's rows", KeyKind::Minus, 0, alt, alt, any, 44, -1, true),
        row("Zoom to selection", L, 'Z', none, none, any, 45, 0),
        row("Zoom back", L, 'X', none, none, any, 46, 0),
        row("Fit content to view width", L, 'W', none, none, any, 47, 0),
        row("Fit content to view height", L, 'H', none, none, any, 48, 0),
        row("Scroll vertically", KeyKind::PageUp, 0, none, none, any, 49, 1),
        row("Scroll vertically", KeyKind::PageDown, 0, none, none, any, 49, -1),
        row("Scroll vertically, fine", KeyKind::PageUp, 0, shift, shift, any, 50, 1),
        row("Scroll vertically, fine", KeyKind::PageDown, 0, shift, shift, any, 50, -1),
        row("Scroll horizontally", KeyKind::PageUp, 0, primary, primary, any, 51, -1),
        row("Scroll horizontally", KeyKind::PageDown, 0, primary, primary, any, 51, 1),
        row("Fold to notes", L, 'F', none, none, any, 52, 0),
        row("Fold to scale", L, 'G', none, none, any, 53, 0),
        row("Highlight scale", L, 'K', none, none, any, 54, 0),
        row("Zoom In Window (the DAW's own)", KeyKind::Plus, 0, primary, primary, any, 0, 0, true),
        row("Zoom Out Window (the DAW's own)", KeyKind::Minus, 0, primary, primary, any, 0, 0, true),
    };
}

} // namespace

// Leaves the kind at None for a key it does not know, which matchKeyCommand answers with no
// command.
KeyStroke translateKey(const zvui::KeyEvent& event)
{
    // Indexed by key code minus 15, so the order must follow the codes: 15 gives 'A', 18 gives 'X'
    // and 30 gives 'W'. G, N and R are not in it and can only arrive through the raw key code
    // below.
    static constexpr char letters[] = "ACVXZYBDEFHJKLUW";
    KeyStroke stroke;
    stroke.shift = event.shift != 0;
    stroke.ctrl = event.ctrl != 0;
    stroke.alt = event.alt != 0;
    stroke.command = event.command != 0;
    const int code = event.key;
    // Codes 1 to 14 are used directly as KeyKind values, Escape to PageDown, so the two numberings
    // must stay in step.
    if (code >= 1 && code <= 14)
    {
        stroke.kind = code;
    }
    else if (code >= 15 && code <= 30)
    {
        stroke.kind = KeyKind::Letter;
        stroke.character = letters[code - 15];
    }
    else if (code >= 31 && code <= 40)
    {
        stroke.kind = KeyKind::Digit;
        // Code 33, for example, becomes '0' + 2, which is '2'.
        stroke.character = static_cast<char>('0' + (code - 31));
    }
    else if (code == 41)
    {
        stroke.kind = KeyKind::Plus;
    }
    else if (code == 42)
    {
        stroke.kind = KeyKind::Minus;
    }
    else if (code == 0)
    {
        // Code 0 carries no key of its own, so the raw code is read as a character instead.
        const int raw = event.rawKeyCode;
        // Plus and equals often share a key, so either one counts as Plus.
        if (raw == '+' || raw == '=')
            stroke.kind = KeyKind::Plus;
        else if (raw == '-')
            stroke.kind = KeyKind::Minus;
        else if (raw >= '0' && raw <= '9')
        {
            stroke.kind = KeyKind::Digit;
            stroke.character = static_cast<char>(raw);
        }
        else if ((raw >= 'a' && raw <= 'z') || (raw >= 'A' && raw <= 'Z'))
        {
            stroke.kind = KeyKind::Letter;
            // Table rows hold upper-case letters only: 'g' becomes 'G', and a letter that is
            // already upper-case passes unchanged.
            stroke.character = static_cast<char>(raw >= 'a' ? raw - 'a' + 'A' : raw);
        }
    }
    return stroke;
}

const std::vector<KeyCommand>& keyCommandTable()
{
    // A function-local static is initialised once even when several threads ask at the same time.
    static const std::vector<KeyCommand> table = buildTable();
    return table;
}

// hasSelection decides between rows that share a chord. The result is action 0 with argument 0
// when nothing fits.
KeyCommandMatch matchKeyCommand(const KeyStroke& stroke, bool primaryIsCtrl, bool hasSelection)
{
    // Space is refused before the table is searched, so a row for it would have no effect.
    if (stroke.kind == KeyKind::None || stroke.kind == KeyKind::Space)
        return {};
    bool primaryHeld = false;
    if (primaryIsCtrl)
    {
        // In the Ctrl layout the command flag counts as Ctrl too.
        primaryHeld = stroke.ctrl || stroke.command;
    }
    else
    {
        // In the other layout Ctrl alone is not a substitute for Command. Without this return,
        // Ctrl+Z would be compared as a plain Z and would zoom to the selection.
        if (stroke.ctrl && !stroke.command)
            return {};
        primaryHeld = stroke.command;
    }
    for (const KeyCommand& command : keyCommandTable())
    {
        if (command.key != stroke.kind)
            continue;
        if (stroke.kind == KeyKind::Letter && command.character != stroke.character)
            continue;
        // A '*' row takes every digit; the digit itself is recovered further down.
        if (stroke.kind == KeyKind::Digit && command.character != stroke.character && command.character != '*')
            continue;
        const KeyLayoutFlags& layout = primaryIsCtrl ? command.windows : command.mac;
        // Modifiers must match exactly, not merely include those the row asks for. Alt+Up
        // therefore does not also fit the plain Up row.
        if (!layout.available || (layout.primary != 0) != primaryHeld || (layout.alt != 0) != (stroke.alt != 0))
            continue;
        if (!command.anyShift && (layout.shift != 0) != (stroke.shift != 0))
            continue;
        if ((command.selection == SelectionCondition::Required && !hasSelection) ||
            (command.selection == SelectionCondition::Absent && hasSelection))
            continue;
        // The argument comes from the key rather than from the row, so pressing 7 gives {34, 7}.
        if (command.action == 34)
            return {34, stroke.character - '0'};
        return {command.action, command.argument};
    }
    return {};
}

} // namespace nurvo::ui
