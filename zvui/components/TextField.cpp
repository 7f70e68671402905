/*
 * Implements a single-line UTF-8 text field with selection, undo, clipboard, horizontal scrolling
 * and a blinking caret. Keys, typed text, pointer events and accessibility requests all end in
 * changes to the same state: the text plus an anchor and a caret, both byte offsets into it. After
 * a change the scroll position, caret blink and semantics are refreshed and a repaint is
 * requested, and onChange is called last, when the text differs. An undoable edit must store its
 * snapshot before it touches the text or the offsets. Painting and hit testing share one measuring
 * function, so clicks and the drawn caret agree.
 */
#include "zvui/components/TextField.h"

#include "zvui/components/Utf8Steps.h"
#include "zvui/core/PaintContext.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

namespace
{
// Time between two caret toggles, so a full blink takes 1000 ms.
constexpr int32_t caretPeriodMs = 500;

// Breaks are removed, not replaced by spaces: "a\r\nb" becomes "ab". Working on single bytes
// cannot split a character, because in UTF-8 these two values do not occur inside a longer
// sequence.
std::string withoutLineBreaks(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char byte : text)
        if (byte != '\r' && byte != '\n')
            result.push_back(byte);
    return result;
}

bool isKey(const KeyEvent& event, KeyCode code)
{
    return event.is(code);
}
} // namespace

TextField::TextField()
{
    setWantsTextInput(true);
    setCursor(CursorKind::Text);
    updateSemantics();
}

// The anchor is the fixed end of a selection and the caret the moving one, so either may be the
// larger: anchor 5 with caret 2 gives start 2 and end 5. Both ends are capped to the text size,
// which keeps later substr and erase calls in range.
std::size_t TextField::selectionStart() const
{
    return static_cast<std::size_t>(
        std::min({anchorOffset, caretOffset, static_cast<uint64_t>(currentText.size())}));
}

std::size_t TextField::selectionEnd() const
{
    return static_cast<std::size_t>(
        std::min(std::max(anchorOffset, caretOffset), static_cast<uint64_t>(currentText.size())));
}

std::string_view TextField::prefix(uint64_t offset) const
{
    return std::string_view(currentText)
        .substr(0, static_cast<std::size_t>(std::min<uint64_t>(offset, currentText.size())));
}

// A missing measurer, or one that returns a negative or non-finite width, leads to an estimate per
// code point. With font size 10 and letter spacing 0.5 that is 6.5 each, so three code points
// measure 19.5. The floor of 1 keeps the estimate positive even for a zero font size.
float TextField::measure(std::string_view utf8) const
{
    if (textMeasurer)
    {
        const float width = textMeasurer(utf8);
        if (std::isfinite(width) && width >= 0.0f)
            return width;
    }
    const float perCodePoint = std::max(fieldStyle.font.size * 0.6f + fieldStyle.font.letterSpacing, 1.0f);
    return static_cast<float>(countCodePoints(utf8)) * perCodePoint;
}

void TextField::ensureCaretVisible()
{
    // One unit is held back for the caret itself. A field 120 wide with padding 9.5 has 100
    // available, so a caret at 150 moves the scroll from 0 to 50.
    const float available = std::max(bounds().width - 2.0f * fieldStyle.paddingX - 1.0f, 0.0f);
    const float caretX = measure(prefix(caretOffset));
    if (caretX < scrollX)
        scrollX = caretX;
    else if (caretX > scrollX + available)
        scrollX = caretX - available;
    // Pulls the text back after it has become shorter, so no empty gap stays at the right; a text
    // that fits gets scroll 0.
    scrollX = std::clamp(scrollX, 0.0f, std::max(measure(currentText) - available, 0.0f));
}

// Returns the code point boundary nearest to a local x. A character spanning 10 to 20 is split at
// 15: a target of 14 lands before it and 15 goes on to the boundary after it. Widths come from
// whole prefixes, as they do for the painted caret.
uint64_t TextField::offsetAt(float x) const
{
    const float target = std::max(x - fieldStyle.paddingX + scrollX, 0.0f);
    std::size_t position = 0;
    float before = 0.0f;
    while (position < currentText.size())
    {
        const std::size_t next = nextCodePointBoundary(currentText, position);
        const float after = measure(prefix(next));
        if (target < (before + after) / 2.0f)
            return position;
        if (next == currentText.size())
            return currentText.size();
        position = next;
        before = after;
    }
    // Reached for an empty text, where 0 is the one possible offset.
    return 0;
}

// Restarts the timer, so the caret stays lit for a full interval after each edit or move instead
// of blinking off in the middle of typing.
void TextField::showCaretSolid()
{
    if (!isFocused())
        return;
    caretVisible = true;
    startTimer(caretPeriodMs);
}

// Call after the text and both offsets are final, since scrolling and semantics read them. It does
// not report a text change; callers do that themselves afterwards.
void TextField::selectionEpilogue()
{
    ensureCaretVisible();
    showCaretSolid();
    updateSemantics();
    repaint();
}

void TextField::notifyChanged()
{
    if (onChange)
        onChange(currentText);
}

// Call before an edit, as it stores the state to return to. A full stack loses its oldest entry,
// and the redo entries go because they no longer follow from the new text.
void TextField::pushUndo()
{
    if (undoStack.size() == undoLimit)
        undoStack.erase(undoStack.begin());
    undoStack.push_back({currentText, anchorOffset, caretOffset});
    redoStack.clear();
}

// Serves both directions by swapping the roles of the stacks: the present state goes onto one and
// the newest entry of the other replaces it. An empty source changes nothing and sends no
// notification.
void TextField::undo(bool redo)
{
    auto& source = redo ? redoStack : undoStack;
    auto& destination = redo ? undoStack : redoStack;
    if (source.empty())
        return;
    if (destination.size() == undoLimit)
        destination.erase(destination.begin());
    destination.push_back({currentText, anchorOffset, caretOffset});
    // Moved out before pop_back, which destroys the element.
    UndoEntry entry = std::move(source.back());
    source.pop_back();
    currentText = std::move(entry.text);
    // Must follow the text assignment, because setSelection caps the offsets to the size of the
    // current text.
    setSelection(entry.anchor, entry.caret);
    notifyChanged();
}

void TextField::setSelection(uint64_t anchor, uint64_t caret)
{
    anchorOffset = std::min<uint64_t>(anchor, currentText.size());
    caretOffset = std::min<uint64_t>(caret, currentText.size());
    selectionEpilogue();
}

void TextField::selectAll()
{
    anchorOffset = 0;
    caretOffset = currentText.size();
    selectionEpilogue();
}

void TextField::insertFiltered(std::string_view utf8)
{
    std::string inserted = withoutLineBreaks(utf8);
    const std::size_t start = selectionStart();
    const std::size_t end = selectionEnd();
    // A view into currentText, valid only until the replace below.
    const std::string_view selected = std::string_view(currentText).substr(start, end - start);
    if (maxLength > 0)
    {
        // Selected code points are about to be replaced, so they do not count against the limit.
        // With a limit of 10 and a full text of which 3 are selected, 7 are kept and there is room
        // for 3. Excess input is cut at a code point boundary, not refused.
        const uint64_t kept = countCodePoints(currentText) - countCodePoints(selected);
        const uint64_t room = maxLength > kept ? maxLength - kept : 0;
        inserted.resize(prefixOfCodePoints(inserted, static_cast<std::size_t>(room)));
    }
    if (inserted.empty() && start == end)
    {
        ensureCaretVisible();
        showCaretSolid();
        return;
    }
    // Replacing a selection with identical text only collapses it to its end; no undo entry is
    // made and onChange stays silent.
    if (inserted == selected)
    {
        caretOffset = anchorOffset = end;
        selectionEpilogue();
        return;
    }
    pushUndo();
    currentText.replace(start, end - start, inserted);
    caretOffset = anchorOffset = start + inserted.size();
    selectionEpilogue();
    notifyChanged();
}

// Pass false when the caller has already stored a snapshot; otherwise one edit would take two undo
// steps.
void TextField::deleteSelection(bool recordUndo)
{
    const std::size_t start = selectionStart();
    const std::size_t end = selectionEnd();
    if (start == end)
        return;
    if (recordUndo)
        pushUndo();
    currentText.erase(start, end - start);
    caretOffset = anchorOffset = start;
    ensureCaretVisible();
    showCaretSolid();
    updateSemantics();
    repaint();
    notifyChanged();
}

bool TextField::insertText(std::string_view utf8)
{
    insertFiltered(utf8);
    return true;
}

// Replaces the whole content and starts a new undo history, so undo cannot go back past this call.
// onChange runs only when the filtered and shortened text differs from the old one.
void TextField::setText(std::string_view text)
{
    std::string next = withoutLineBreaks(text);
    if (maxLength > 0)
        next.resize(prefixOfCodePoints(next, static_cast<std::size_t>(maxLength)));
    undoStack.clear();
    redoStack.clear();
    const bool changed = next != currentText;
    currentText = std::move(next);
    caretOffset = anchorOffset = currentText.size();
    selectionEpilogue();
    if (changed)
        notifyChanged();
}

void TextField::setPlaceholder(std::string_view placeholder)
{
    if (placeholder == placeholderText)
        return;
    placeholderText = std::string(placeholder);
    updateSemantics();
    repaint();
}

void TextField::setStyle(const TextFieldStyle& style)
{
    fieldStyle = style;
    repaint();
}

void TextField::setTextMeasurer(std::function<float(std::string_view)> measurer)
{
    textMeasurer = std::move(measurer);
    repaint();
}

// The limit counts code points, not bytes, and 0 means no limit. A text already over it is cut at
// once, with the caret put at the new end and onChange called.
void TextField::setMaxLength(uint64_t codePoints)
{
    maxLength = codePoints;
    if (maxLength == 0 || countCodePoints(currentText) <= maxLength)
        return;
    currentText.resize(prefixOfCodePoints(currentText, static_cast<std::size_t>(maxLength)));
    caretOffset = anchorOffset = currentText.size();
    ensureCaretVisible();
    showCaretSolid();
    updateSemantics();
    repaint();
    notifyChanged();
}

// Shortcuts are tried first; a key with Ctrl or Command that matches none of them falls through to
// the switch, so Ctrl+Left acts like Left.
bool TextField::onKeyDown(const KeyEvent& event)
{
    const bool shortcut = event.ctrl || event.command;
    const bool shift = event.shift != 0;
    if (shortcut)
    {
        if (event.rawKeyCode == 90 || event.rawKeyCode == 122)
        {
            // Shift turns undo into redo.
            undo(shift);
            return true;
        }
        if (isKey(event, KeyCode::A))
        {
            selectAll();
            return true;
        }
        if (isKey(event, KeyCode::C))
        {
            if (selectionStart() != selectionEnd())
                setClipboardText(std::string_view(currentText)
                                     .substr(selectionStart(), selectionEnd() - selectionStart()));
            return true;
        }
        if (isKey(event, KeyCode::V))
        {
            insertFiltered(clipboardText());
            return true;
        }
        if (isKey(event, KeyCode::X))
        {
            if (selectionStart() != selectionEnd())
            {
                setClipboardText(std::string_view(currentText)
                                     .substr(selectionStart(), selectionEnd() - selectionStart()));
                deleteSelection(true);
            }
            return true;
        }
    }

    const bool hasSelection = selectionStart() != selectionEnd();
    const uint64_t length = currentText.size();
    switch (static_cast<KeyCode>(event.key))
    {
    case KeyCode::Escape:
        return true;
    case KeyCode::Return:
        if (onSubmit)
            onSubmit(currentText);
        return true;
    case KeyCode::Backspace:
        if (hasSelection)
            deleteSelection(true);
        else if (caretOffset > 0)
        {
            // The snapshot is taken before the anchor moves, so undo brings back a plain caret and
            // not a selection. The character is then removed as a one-code-point selection: in
            // "aé" with the caret at byte 3 the anchor goes to 1 and bytes 1 and 2 are erased.
            pushUndo();
            anchorOffset = previousCodePointBoundary(currentText, static_cast<std::size_t>(caretOffset));
            deleteSelection(false);
        }
        return true;
    case KeyCode::Delete:
        if (hasSelection)
            deleteSelection(true);
        else if (caretOffset < length)
        {
            pushUndo();
            anchorOffset = nextCodePointBoundary(currentText, static_cast<std::size_t>(caretOffset));
            deleteSelection(false);
        }
        return true;
    case KeyCode::Left:
        // Without Shift an existing selection collapses to its left edge and the caret takes no
        // further step: anchor 2 with caret 6 gives 2 for both. With Shift only the caret moves
        // and the anchor holds the other end.
        if (!shift && hasSelection)
            caretOffset = anchorOffset = std::min({anchorOffset, caretOffset, length});
        else
        {
            caretOffset = previousCodePointBoundary(currentText, static_cast<std::size_t>(caretOffset));
            if (!shift)
                anchorOffset = caretOffset;
        }
        selectionEpilogue();
        return true;
    case KeyCode::Right:
        if (!shift && hasSelection)
            caretOffset = anchorOffset = std::min(std::max(anchorOffset, caretOffset), length);
        else
        {
            caretOffset = nextCodePointBoundary(currentText, static_cast<std::size_t>(caretOffset));
            if (!shift)
                anchorOffset = caretOffset;
        }
        selectionEpilogue();
        return true;
    case KeyCode::Home:
        caretOffset = 0;
        // Shift keeps the anchor, so the selection then runs from the start of the text to the old
        // anchor.
        anchorOffset = shift ? std::min(anchorOffset, length) : 0;
        selectionEpilogue();
        return true;
    case KeyCode::End:
        caretOffset = length;
        if (!shift)
            anchorOffset = length;
        selectionEpilogue();
        return true;
    default:
        return consumesAllKeys;
    }
}

void TextField::onTextInput(std::string_view utf8)
{
    insertFiltered(utf8);
}

void TextField::onPointerDown(const PointerEvent& event)
{
    // Focus is requested before the selection changes, because showCaretSolid does nothing on an
    // unfocused field.
    requestFocus();
    const uint64_t position = offsetAt(event.position.x);
    // A double click selects the whole text, not one word. Shift with a single click keeps the
    // anchor and extends the selection to the clicked position.
    if (event.clickCount >= 2)
        selectAll();
    else
        setSelection(event.shift ? anchorOffset : position, position);
}

void TextField::onPointerDrag(const PointerEvent& event)
{
    // The anchor set by the press stays put, so dragging to either side of it works.
    setSelection(anchorOffset, offsetAt(event.position.x));
}

void TextField::onFocusChanged(bool focused, FocusReason reason)
{
    if (focused)
    {
        caretVisible = true;
        startTimer(caretPeriodMs);
    }
    else
    {
        caretVisible = false;
        stopTimer();
    }
    repaint();
    // Called last, when the caret state and timer already match the new focus.
    if (focusChangedHandler)
        focusChangedHandler(focused, reason);
}

void TextField::onTimer()
{
    if (!isFocused())
        return;
    caretVisible = !caretVisible;
    repaint();
}

// Rebuilds the whole descriptor, so it has to run after each change of text, selection or
// placeholder for assistive tools to see the present state. The selection is given as start and
// length: anchor 5 and caret 2 become start 2, length 3.
void TextField::updateSemantics()
{
    SemanticDescriptor descriptor;
    descriptor.role = static_cast<uint8_t>(SemanticRole::TextField);
    descriptor.label = placeholderText.empty() ? std::string("Text field") : placeholderText;
    descriptor.valueText = currentText;
    const uint64_t start = std::min(anchorOffset, caretOffset);
    const uint64_t length = std::max(anchorOffset, caretOffset) - start;
    descriptor.selection = TextRange{start, length};
    descriptor.actions = {SemanticAction::Focus, SemanticAction::SetText, SemanticAction::SetSelection};
    // The handler holds a weak reference, so it neither keeps the field alive nor touches it once
    // it is gone; a late request just returns false.
    const WeakViewRef self = weakRef();
    setSemantics(std::move(descriptor),
                 [self](const SemanticActionRequest& request)
                 {
                     auto* field = dynamic_cast<TextField*>(self.lock());
                     if (field == nullptr)
                         return false;
                     if (request.action == static_cast<uint8_t>(SemanticAction::SetText) && request.text)
                     {
                         field->setText(*request.text);
                         return true;
                     }
                     if (request.action == static_cast<uint8_t>(SemanticAction::SetSelection) &&
                         request.selection)
                     {
                         const std::string& text = field->text();
                         const TextRange range = *request.selection;
                         // Offsets are bytes and both ends must start a code point. In "aé" a
                         // range with start 1 and length 1 would end at byte 2, inside the second
                         // character, and is refused.
                         if (!rangeFits(range, text.size()) ||
                             !isCodePointStart(text, static_cast<std::size_t>(range.start)) ||
                             !isCodePointStart(text, static_cast<std::size_t>(range.start + range.length)))
                             return false;
                         field->setSelection(range.start, range.start + range.length);
                         return true;
                     }
                     return false;
                 });
}

void TextField::paint(PaintContext& context)
{
    const float w = bounds().width;
    const float h = bounds().height;
    const TextFieldStyle& style = fieldStyle;
    context.fillRoundedRect({0.0f, 0.0f, w, h}, style.cornerRadius, style.backgroundColour);
    // A stroke of width 1 centred on 0.5 covers 0 to 1 and so fills whole units instead of
    // straddling two. For a width of 100 the border runs from 0.5 to 99.5.
    const Rect border = style.alignBorderToPixels
                            ? Rect{0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}
                            : Rect{0.0f, 0.0f, w, h};
    StrokeStyle stroke;
    stroke.width = 1.0f;
    stroke.cap = 0;
    stroke.join = 0;
    stroke.miterLimit = 4.0f;
    stroke.exactWidth = false;
    context.strokeRoundedRect(border, style.cornerRadius,
                              isFocused() ? style.focusedBorderColour : style.borderColour, stroke);
    // Repeated here because setStyle and setTextMeasurer only ask for a repaint, although both can
    // change the measured widths.
    ensureCaretVisible();

    const Rect box{style.paddingX, style.paddingY, std::max(w - 2.0f * style.paddingX, 0.0f),
                   std::max(h - 2.0f * style.paddingY, 0.0f)};
    const float lineHeight = style.font.size > 0.0f ? std::min(style.font.size, box.height) : box.height;
    // Alignment 0 is top, 3 is bottom and other values centre the line. With a height of 30,
    // vertical padding 5 and font size 14, the box is 20 high, 6 are left over and a centred line
    // starts at 8.
    const float alignment = style.verticalAlign == 0 ? 0.0f : (style.verticalAlign == 3 ? 1.0f : 0.5f);
    const float lineTop = style.paddingY + (box.height - lineHeight) * alignment;

    context.save();
    context.clipRect(box);
    const float s0 = measure(prefix(std::min(anchorOffset, caretOffset))) - scrollX;
    const float s1 = measure(prefix(std::max(anchorOffset, caretOffset))) - scrollX;
    const bool selectionDrawn = anchorOffset != caretOffset && (isFocused() || style.showSelectionUnfocused);
    // Ends scrolled out of view are pulled to the box: a selection from -20 to 50 is drawn from 0
    // to 50.
    const float x0 = std::clamp(s0, 0.0f, box.width);
    const float x1 = std::clamp(s1, 0.0f, box.width);
    if (selectionDrawn)
    {
        const Colour colour = isFocused()
                                  ? style.selectionColour
                                  : style.selectionColour.withAlphaByte(style.selectionColour.alpha() / 2);
        context.fillRect({x0 + style.paddingX, lineTop, x1 - x0, lineHeight}, colour);
    }

    TextOptions options;
    options.horizontalAlignment = 0;
    options.verticalAlignment = style.verticalAlign;
    options.fitMode = 0;
    options.renderFlag = style.textRenderFlag;
    options.maximumLines = 1;
    options.minimumHorizontalScale = 0.7f;
    // The run starts left of the box by the scroll amount, which is what moves the text; it is at
    // least as wide as the measured text plus 1.
    const Rect run{style.paddingX - scrollX, style.paddingY, std::max(measure(currentText) + 1.0f, box.width),
                   box.height};
    auto drawClipped = [&](const Rect& clip, Colour colour)
    {
        context.save();
        context.clipRect(clip);
        context.drawText(currentText, run, style.font, colour, options);
        context.restore();
    };
    // The full text is drawn once per part in the same run, and only clip and colour differ, so
    // glyphs keep their positions where the colour changes. Parts before and after the selection
    // are skipped when they have no width.
    if (!currentText.empty() && selectionDrawn && style.drawSelectedText)
    {
        if (x0 > 0.0f)
            drawClipped({style.paddingX, style.paddingY, x0, box.height}, style.textColour);
        if (box.width > x1)
            drawClipped({x1 + style.paddingX, style.paddingY, box.width - x1, box.height}, style.textColour);
        drawClipped({s0 + style.paddingX, style.paddingY, s1 - s0, box.height}, style.selectedTextColour);
    }
    else if (!currentText.empty())
        context.drawText(currentText, run, style.font, style.textColour, options);
    else if (!isFocused() && !placeholderText.empty())
        context.drawText(placeholderText, box, style.font, style.placeholderColour, options);

    if (isFocused() && caretVisible)
    {
        // ensureCaretVisible keeps one unit free, so a caret at the right end of a scrolled text
        // starts at box.width - 1 and its full width stays inside the clip.
        const float x = std::min(measure(prefix(caretOffset)) - scrollX, box.width) + style.paddingX;
        context.fillRect({x, lineTop, 1.0f, lineHeight}, style.caretColour);
    }
    context.restore();
}

} // namespace zvui
