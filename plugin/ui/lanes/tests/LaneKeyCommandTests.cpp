/*
 * Checks how key events on the note lanes turn into edits, view changes and modes. Plain table
 * tests cover translateKey, which reduces an event to a kind, a character and modifiers, and
 * matchKeyCommand, which turns that stroke into an action and an argument for a given layout and
 * selection state. The LaneKeys fixture sends whole events through LaneEditing::laneKey into a
 * real EditSession, then reads back notes, undo stack, readout and focus. Typed digits, a held B
 * or E and keyboard mode span several events, so the order of presses, releases, clock changes and
 * ticks matters within a test.
 */
#include "plugin/edit/EditSession.h"
#include "plugin/edit/tests/support/EditFixtures.h"
#include "plugin/ui/lanes/KeyCommandTable.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nurvo::ui
{
namespace
{

using nurvo::edit::EditSession;
using nurvo::edit::Notes;
using nurvo::edit::testing::readySnapshot;

constexpr int music = 1; // notes at beats 0, 2, 4, 6, one beat long, pitches 60..63

// Field order matters: the brace lists below are positional (shift, ctrl, alt, command), so
// reordering the fields would silently change what {true, false, false, true} and the constants
// mean.
struct Mods
{
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
};

constexpr Mods none{};
constexpr Mods shift{true, false, false, false};
constexpr Mods ctrl{false, true, false, false};
constexpr Mods alt{false, false, true, false};
constexpr Mods command{false, false, false, true};
constexpr Mods shiftCtrl{true, true, false, false};
constexpr Mods shiftAlt{true, false, true, false};
constexpr Mods ctrlAlt{false, true, true, false};

// The key number comes from the position in this string, not in the alphabet: 'A' at 0 gives 15,
// 'Z' at 4 gives 19, 'W' at 15 gives 30. A letter that is not listed gives 0, which is an event
// without a key number, so 'N' and 'R' have to go through character() instead.
uint16_t letter(char c)
{
    const std::string letters = "ACVXZYBDEFHJKLUW";
    const auto at = letters.find(c);
    return at == std::string::npos ? 0 : static_cast<uint16_t>(15 + at);
}
// Digits follow directly after the letters: 0 is 31 and 9 is 40. The argument has to stay within 0
// to 9, since 10 would already give plusKey.
uint16_t digit(int d) { return static_cast<uint16_t>(31 + d); }
constexpr uint16_t plusKey = 41;
constexpr uint16_t minusKey = 42;

zvui::KeyEvent keyEvent(uint16_t key, Mods mods = {}, int raw = 0)
{
    zvui::KeyEvent event;
    event.key = key;
    event.shift = mods.shift;
    event.ctrl = mods.ctrl;
    event.alt = mods.alt;
    event.command = mods.command;
    event.rawKeyCode = raw;
    return event;
}

zvui::KeyEvent code(zvui::KeyCode key, Mods mods = {}) { return keyEvent(static_cast<uint16_t>(key), mods); }
// Leaves the key number at 0 and puts the character in rawKeyCode, the second route by which
// translateKey recognises a key. Characters without a number, such as '=' or 'n', can only be sent
// this way.
zvui::KeyEvent character(char c, Mods mods = {}) { return keyEvent(0, mods, c); }

// A real editing model behind one LaneEditing with three lane views, a settable clock and held keys.
struct LaneKeys : ::testing::Test
{
    std::unique_ptr<EditSession> model;
    std::unique_ptr<LaneEditing> editing;
    std::vector<std::unique_ptr<LaneView>> views;
    std::vector<std::pair<int, int>> auditions; // pitch, velocity
    std::vector<bool> modeChanges;
    int changes = 0;
    int quantizeChoices = 0;
    // SetUp does not reset this value, the clock, keepFocus or the two counters, so a test that
    // loops over cases has to set them itself or compare differences.
    double hostGrid = 0.0;
    double clock = 1000.0;
    // The polled key state that tick() sees, separate from press and release events. A test that
    // presses Ctrl+E and then ticks has to set eDown first, or the tick ends the hold.
    bool eDown = false;
    bool bDown = false;
    bool keepFocus = false;

    // Tables of cases start each case from a fresh model.
    void SetUp() override
    {
        model = std::make_unique<EditSession>();
        EditSession& session = *model;
        views.clear();
        auditions.clear();
        modeChanges.clear();
        eDown = bDown = false;
        session.adoptSnapshot(readySnapshot("take.wav", 8.0));
        for (int lane = 0; lane < 3; ++lane)
            views.push_back(std::make_unique<LaneView>(lane));
        // Host callbacks record into the fixture's fields or read from them. editingAllowed stays
        // unset and keys are still handled, so leaving it out permits editing.
        LaneEditing::Host host;
        host.changed = [this] { ++changes; };
        host.audition = [this](int, int pitch, int velocity) { auditions.emplace_back(pitch, velocity); };
        host.openQuantizeChoices = [this] { ++quantizeChoices; };
        host.quantizeGrid = [this] { return hostGrid; };
        host.keyboardModeChanged = [this](bool on) { modeChanges.push_back(on); };
        host.keepsLaneFocus = [this](zvui::Point) { return keepFocus; };
        // The views vector keeps ownership and the callback only lends a pointer. The index is not
        // checked, so the lane must be 0 to 2.
        host.laneView = [this](int lane) { return views[static_cast<std::size_t>(lane)].get(); };
        editing = std::make_unique<LaneEditing>(session, std::move(host));
        editing->clock = [this] { return clock; };
        // Answers for E and B only; any other key reads as up.
        editing->isKeyDown = [this](char key) { return key == 'E' ? eDown : key == 'B' && bDown; };
        // Bounds are filled in by hand. The three lanes share the origin 0, 0 and the width 826,
        // and the pointer positions and readout limits in the tests count on that width.
        for (int lane = 0; lane < 3; ++lane)
            editing->laneBounds[static_cast<std::size_t>(lane)] = {
                0.0f, 0.0f, 826.0f, session.laneHeights[static_cast<std::size_t>(lane)]};
        session.setActiveLane(music);
    }

    EditSession& session() { return *model; }
    const EditSession& session() const { return *model; }
    // Refers to the live list in the current model. Commands add and remove notes, and SetUp
    // replaces the model, so call this again after a press rather than keeping a reference or an
    // element.
    Notes& notes() { return session().lanes[music].notes; }
    // Replaces the selection instead of adding to it, because everything is deselected first; an
    // empty list therefore leaves nothing selected. The indices refer to the music lane and are
    // not checked.
    void select(std::initializer_list<int> indices)
    {
        session().deselectAll();
        for (const int index : indices)
            notes()[static_cast<std::size_t>(index)].selected = true;
    }
    // Targets the music lane and returns whether laneKey handled the key; false means the key
    // passes on. Tests that press Ctrl+Z here need the Windows layout, since that chord matches
    // nothing in the Mac one.
    bool press(const zvui::KeyEvent& event) { return editing->laneKey(music, event, true); }
    bool release(const zvui::KeyEvent& event) { return editing->laneKey(music, event, false); }
    void enterKeyboardMode()
    {
        // A press on an empty spot of the lane turns keyboard mode on, as a user would do it.
        zvui::PointerEvent event;
        event.button = 1;
        // Just inside the right edge of the 826 wide bounds and close to the top. A narrower lane
        // or a note under this point would break the tests that start in keyboard mode.
        const zvui::Point p{820.0f, 2.0f};
        editing->lanePointer(music, PointerPhase::Down, event, p);
        editing->lanePointer(music, PointerPhase::Up, event, p);
        // ASSERT_TRUE returns from this helper only, so after a failure here the calling test
        // still runs on.
        ASSERT_TRUE(editing->keyboardMode);
    }
    std::size_t undoSteps() const { return session().undoStack.size(); }
    // The empty check has to come first, since back() on an empty container is undefined.
    std::string topLabel() const { return session().undoStack.empty() ? "" : session().undoStack.back().label; }
};

TEST(KeyCommandTable, HasTheNinetyTwoRowsAndReservesItsPassOnKeys)
{
    const std::vector<KeyCommand>& table = LaneEditing::keyCommands();
    ASSERT_EQ(table.size(), 92u);
    // Comparing addresses shows that the table is one shared object and is not rebuilt for each
    // call.
    EXPECT_EQ(&table, &LaneEditing::keyCommands());
    // Reserved rows carry action 0, the same value matchKeyCommand gives when nothing matches, so
    // both end as a key that passes on. The numbers are positions, so inserting a row shifts the
    // expected index of the rows after it.
    for (const int reserved : {10, 53, 54, 55, 56, 68, 69, 70, 71, 72, 90, 91})
        EXPECT_EQ(table[static_cast<std::size_t>(reserved)].action, 0) << reserved;
    EXPECT_STREQ(table[0].name, "Cut");
    EXPECT_STREQ(table[91].name, "Zoom Out Window (the DAW's own)");
    EXPECT_EQ(table[57].character, '*');
    // A row can be switched off for one layout alone: row 8 has no Mac key and row 23 no Windows
    // key.
    EXPECT_EQ(table[8].mac.available, 0);
    EXPECT_EQ(table[23].windows.available, 0);
}

TEST(KeyCommandTable, TranslatesKeyCodesAndCharacters)
{
    struct Case
    {
        zvui::KeyEvent event;
        int kind;
        char character;
    };
    // The numbers sit on the edges of the ranges: 15 and 30 are the first and last letter, 31 and
    // 40 the first and last digit, and 43 lies just past the signs. With key 0 the raw character
    // decides: 'g' is folded to 'G', '=' counts as plus even without Shift, and 0x1000 gives no
    // stroke. The character stays 0 unless the kind is a letter or a digit.
    const std::vector<Case> cases = {
        {keyEvent(1), KeyKind::Escape, 0},          {keyEvent(14), KeyKind::PageDown, 0},
        {keyEvent(15), KeyKind::Letter, 'A'},       {keyEvent(19), KeyKind::Letter, 'Z'},
        {keyEvent(30), KeyKind::Letter, 'W'},       {keyEvent(31), KeyKind::Digit, '0'},
        {keyEvent(40), KeyKind::Digit, '9'},        {keyEvent(41), KeyKind::Plus, 0},
        {keyEvent(42), KeyKind::Minus, 0},          {keyEvent(43), KeyKind::None, 0},
        {character('='), KeyKind::Plus, 0},         {character('+'), KeyKind::Plus, 0},
        {character('-'), KeyKind::Minus, 0},        {character('7'), KeyKind::Digit, '7'},
        {character('g'), KeyKind::Letter, 'G'},     {character('N'), KeyKind::Letter, 'N'},
        {character('/'), KeyKind::None, 0},         {keyEvent(0, none, 0x1000), KeyKind::None, 0},
    };
    for (const Case& c : cases)
    {
        const KeyStroke stroke = translateKey(c.event);
        EXPECT_EQ(stroke.kind, c.kind) << c.event.key << " raw " << c.event.rawKeyCode;
        EXPECT_EQ(stroke.character, c.character) << c.event.key << " raw " << c.event.rawKeyCode;
    }
    // All four modifiers at once, to show that translation carries each one through to the stroke.
    const KeyStroke held = translateKey(keyEvent(15, {true, true, true, true}));
    EXPECT_TRUE(held.shift && held.ctrl && held.alt && held.command);
}

TEST(KeyCommandTable, MatchesStrokesPerLayoutModifiersAndSelection)
{
    struct Case
    {
        const char* what;
        zvui::KeyEvent event;
        bool windows;
        bool selection;
        int action;
        int argument;
    };
    // Several rows differ in one input only, which isolates its influence: plain Left gives action
    // 11 without a selection and 24 with one. The argument holds a direction, such as -1 for Left,
    // Down or zooming out, or the typed digit, as 6 does for the velocity command.
    const std::vector<Case> cases = {
        {"Ctrl+Y redoes on Windows", keyEvent(letter('Y'), ctrl), true, false, 7, 0},
        {"Cmd+Y is unavailable on Mac", keyEvent(letter('Y'), command), false, false, 0, 0},
        {"Cmd+Z undoes on Windows too", keyEvent(letter('Z'), command), true, false, 6, 0},
        {"Ctrl alone matches nothing on Mac", keyEvent(letter('Z'), ctrl), false, false, 0, 0},
        {"Cmd+Shift+Z redoes on Mac", keyEvent(letter('Z'), {true, false, false, true}), false, false, 7, 0},
        {"Z alone zooms to the selection", keyEvent(letter('Z')), true, false, 45, 0},
        {"Left without selection moves the marker", code(zvui::KeyCode::Left), true, false, 11, -1},
        {"Left with selection moves notes", code(zvui::KeyCode::Left), true, true, 24, -1},
        {"Ctrl+Right without selection: note edge", code(zvui::KeyCode::Right, ctrl), true, false, 12, 1},
        {"Ctrl+Right with selection: same pitch", code(zvui::KeyCode::Right, ctrl), true, true, 20, 1},
        {"Mac Alt+Left with selection: same pitch", code(zvui::KeyCode::Left, alt), false, true, 20, -1},
        {"Mac Shift+Alt+Left: note boundary, any selection", code(zvui::KeyCode::Left, shiftAlt), false, true,
         17, -1},
        {"Windows Shift+Alt+Left with selection: length", code(zvui::KeyCode::Left, shiftAlt), true, true, 27,
         -1},
        {"Shift+= zooms in", character('=', shift), true, false, 43, 1},
        {"Minus zooms out", keyEvent(minusKey), false, false, 43, -1},
        {"Alt+Shift+Plus zooms rows", keyEvent(plusKey, shiftAlt), true, false, 44, 1},
        {"Ctrl+Plus belongs to the host", keyEvent(plusKey, ctrl), true, false, 0, 0},
        {"Digit with selection sets velocity", keyEvent(digit(6)), true, true, 34, 6},
        {"Zero toggles activation", keyEvent(digit(0)), true, true, 34, 0},
        {"Shift+digit is nothing", keyEvent(digit(6), shift), true, true, 0, 0},
        {"Ctrl+1 narrows the grid", keyEvent(digit(1), ctrl), true, false, 38, 0},
        {"Ctrl+7 is reserved", keyEvent(digit(7), ctrl), true, false, 0, 0},
        {"Ctrl+E chops", keyEvent(letter('E'), ctrl), true, true, 28, 0},
        {"Ctrl+Alt+J fits to the range", keyEvent(letter('J'), ctrlAlt), true, false, 31, 0},
        {"Ctrl+R is reserved", character('r', ctrl), true, false, 0, 0},
        {"Shift+Ctrl+Down is fine velocity", code(zvui::KeyCode::Down, shiftCtrl), true, false, 36, -1},
        {"Space never matches", code(zvui::KeyCode::Space), true, false, 0, 0},
        {"Tab is not in the table", code(zvui::KeyCode::Tab), true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Running the event through translateKey exercises both stages together. The layout is a
        // parameter, so the Mac and Windows rows can both be checked on whichever platform runs
        // the test.
        const KeyCommandMatch match =
            LaneEditing::matchKeyCommand(translateKey(c.event), c.windows, c.selection);
        EXPECT_EQ(match.action, c.action) << c.what;
        EXPECT_EQ(match.argument, c.argument) << c.what;
    }
}

TEST_F(LaneKeys, CommandsEditTheModelEachAsOneUndoStep)
{
    struct Case
    {
        const char* what;
        zvui::KeyEvent event;
        std::initializer_list<int> selection;
        // Expected growth of the undo stack. Note edits add one step, while selecting all, moving
        // the insert marker and toggling snap change the session without adding to its history.
        std::size_t steps;
        std::function<bool(LaneKeys&)> effect;
    };
    // The expected values follow from the fixture's four notes: note 3 at pitch 63 drops twelve
    // semitones to 51, and duplicating one note gives five. The velocity case compares note 0 with
    // note 1, which works only because both start with the same velocity.
    const std::vector<Case> cases = {
        {"Delete removes the selected notes", code(zvui::KeyCode::Delete), {1, 2}, 1,
         [](LaneKeys& t) { return t.notes().size() == 2; }},
        {"Backspace removes too", code(zvui::KeyCode::Backspace), {0}, 1,
         [](LaneKeys& t) { return t.notes().size() == 3; }},
        {"Up transposes a semitone", code(zvui::KeyCode::Up), {0}, 1,
         [](LaneKeys& t) { return t.notes()[0].pitch == 61; }},
        {"Shift+Down transposes an octave", code(zvui::KeyCode::Down, shift), {3}, 1,
         [](LaneKeys& t) { return t.notes()[3].pitch == 51; }},
        {"Right moves the selection one grid step", code(zvui::KeyCode::Right), {1}, 1,
         [](LaneKeys& t) {
             // The moved note is found by its selected flag instead of its index, so the check
             // holds wherever the note ends up in the list. It started at beat 2.
             for (const auto& note : t.notes())
                 if (note.selected)
                     return note.start == 2.0 + t.session().gridStep();
             return false;
         }},
        {"Ctrl+Up adds ten velocity", code(zvui::KeyCode::Up, ctrl), {0}, 1,
         [](LaneKeys& t) { return t.notes()[0].velocity == t.notes()[1].velocity + 10; }},
        {"Ctrl+D duplicates", keyEvent(letter('D'), ctrl), {0}, 1,
         [](LaneKeys& t) { return t.notes().size() == 5; }},
        {"Ctrl+X cuts", keyEvent(letter('X'), ctrl), {0, 1}, 1,
         [](LaneKeys& t) { return t.notes().size() == 2; }},
        {"Ctrl+A selects all without a step", keyEvent(letter('A'), ctrl), {}, 0,
         [](LaneKeys& t) {
             for (const auto& note : t.notes())
                 if (!note.selected)
                     return false;
             return true;
         }},
        {"Right without selection moves the insert marker", code(zvui::KeyCode::Right), {}, 0,
         [](LaneKeys& t) { return t.session().insertMarker > 0.0; }},
        {"Ctrl+4 toggles snap", keyEvent(digit(4), ctrl), {}, 0,
         [](LaneKeys& t) { return !t.session().grid.snap; }},
    };
    for (const Case& c : cases)
    {
        SetUp();
        auditions.clear();
        select(c.selection);
        // Read after the selection is made, so the difference below counts only what the key press
        // added.
        const std::size_t before = undoSteps();
        EXPECT_TRUE(press(c.event)) << c.what;
        EXPECT_TRUE(c.effect(*this)) << c.what;
        EXPECT_EQ(undoSteps() - before, c.steps) << c.what;
    }
}

TEST_F(LaneKeys, UndoAndRedoKeysWalkTheHistory)
{
    select({0});
    press(code(zvui::KeyCode::Delete));
    ASSERT_EQ(notes().size(), 3u);
    EXPECT_TRUE(press(keyEvent(letter('Z'), ctrl)));
    EXPECT_EQ(notes().size(), 4u);
    EXPECT_TRUE(press(keyEvent(letter('Y'), ctrl)));
    EXPECT_EQ(notes().size(), 3u);
    // Undoes a second time, back to four notes, so that the other redo chord, Shift+Ctrl+Z, has
    // something to restore.
    EXPECT_TRUE(press(keyEvent(letter('Z'), ctrl)));
    EXPECT_TRUE(press(keyEvent(letter('Z'), shiftCtrl)));
    EXPECT_EQ(notes().size(), 3u);
}

TEST_F(LaneKeys, TransposeAuditionsTheFirstSelectedNote)
{
    select({1, 2});
    press(code(zvui::KeyCode::Up));
    // Two notes move but only one sounds. The pitch heard is the one after the move: note 1 goes
    // from 61 to 62.
    ASSERT_EQ(auditions.size(), 1u);
    EXPECT_EQ(auditions[0].first, 62);
    EXPECT_EQ(auditions[0].second, notes()[1].velocity);
}

TEST_F(LaneKeys, NavigationAndZoomKeysMoveTheView)
{
    const double length = session().viewLength;
    EXPECT_TRUE(press(character('=', shift)));
    EXPECT_LT(session().viewLength, length);
    EXPECT_TRUE(press(keyEvent(minusKey)));
    EXPECT_DOUBLE_EQ(session().viewLength, length);

    const float rowHeight = session().rowHeight(music);
    EXPECT_TRUE(press(keyEvent(plusKey, alt)));
    EXPECT_GT(session().rowHeight(music), rowHeight);

    // Two zoom steps shorten the view, which gives the paging below room to move. One page is 0.75
    // of the visible length, not all of it.
    session().zoomTime(1);
    session().zoomTime(1);
    const double start = session().viewStart;
    EXPECT_TRUE(press(code(zvui::KeyCode::PageDown, ctrl)));
    EXPECT_DOUBLE_EQ(session().viewStart, start + 0.75 * session().viewLength);
    EXPECT_TRUE(press(code(zvui::KeyCode::PageUp, ctrl)));
    EXPECT_DOUBLE_EQ(session().viewStart, start);
    // Returns to the starting length in one press, although two zoom steps had been taken.
    EXPECT_TRUE(press(keyEvent(letter('W'))));
    EXPECT_DOUBLE_EQ(session().viewLength, length);

    EXPECT_TRUE(press(code(zvui::KeyCode::End)));
    const double end = session().insertMarker;
    EXPECT_GT(end, 0.0);
    EXPECT_TRUE(press(code(zvui::KeyCode::Home)));
    EXPECT_LT(session().insertMarker, end);
    EXPECT_TRUE(press(code(zvui::KeyCode::Right, shift)));
    EXPECT_GT(session().rangeEnd, session().rangeStart);
}

TEST_F(LaneKeys, QuantizeUsesTheHostGridAndOpensItsChoices)
{
    // The notes now start at 0.3, 2.3, 4.3 and 6.3. On a host grid of 1.0 the first goes back to
    // 0.0. This edit bypasses the commands, so the undo label checked below has to come from the
    // quantize key.
    for (auto& note : notes())
        note.start += 0.3;
    select({0, 1, 2, 3});
    hostGrid = 1.0;
    EXPECT_TRUE(press(keyEvent(letter('U'), ctrl)));
    EXPECT_EQ(topLabel(), "Quantize");
    EXPECT_DOUBLE_EQ(notes()[0].start, 0.0);
    // With Shift added, the same letter asks the host to open its choices.
    EXPECT_TRUE(press(keyEvent(letter('U'), shiftCtrl)));
    EXPECT_EQ(quantizeChoices, 1);
}

TEST_F(LaneKeys, KeysWithoutACommandPassOn)
{
    const std::vector<std::pair<const char*, zvui::KeyEvent>> cases = {
        {"Space", code(zvui::KeyCode::Space)},
        {"Tab", code(zvui::KeyCode::Tab)},
        {"Ctrl+R", character('r', ctrl)},
        {"N", character('n')},
        {"Ctrl+Plus", keyEvent(plusKey, ctrl)},
        {"Ctrl+Shift+Minus", keyEvent(minusKey, shiftCtrl)},
        {"Ctrl+6", keyEvent(digit(6), ctrl)},
        {"a digit with nothing selected", keyEvent(digit(5))},
        {"Escape outside keyboard mode", code(zvui::KeyCode::Escape)},
        {"F9", keyEvent(43)},
    };
    // An unchanged revision shows that keys which pass on leave the session as it was.
    const std::uint64_t revision = session().revision;
    for (const auto& [what, event] : cases)
        EXPECT_FALSE(press(event)) << what;
    EXPECT_EQ(session().revision, revision);
    // A digit with nothing selected must not start an entry, or keys such as Backspace would then
    // edit digits instead of running their commands.
    EXPECT_TRUE(editing->digits.empty());

    // The same W is handled on the music lane, so the refusal here comes from the lane index,
    // which must be 0 to 2.
    EXPECT_FALSE(editing->laneKey(3, keyEvent(letter('W')), true));
    EXPECT_FALSE(editing->laneKey(-1, keyEvent(letter('W')), true));
    // A release is handled only where it ends something, as with a held B or E. The release of an
    // arrow passes on even though its press is a command.
    EXPECT_FALSE(release(code(zvui::KeyCode::Up)));
}

TEST_F(LaneKeys, TypedDigitsSetVelocity)
{
    struct Case
    {
        std::vector<int> typed;
        int velocity;
    };
    // Values above 127 end at 127, as 999 shows. Leading zeros are harmless: 0, 0, 3 gives 3, so a
    // zero followed by more digits is read as part of a number and not as the activation toggle.
    const std::vector<Case> cases = {{{6, 4}, 64}, {{1, 2, 7, 9}, 127}, {{9, 9, 9}, 127}, {{5}, 5}, {{0, 0, 3}, 3}};
    for (const Case& c : cases)
    {
        SetUp();
        select({1});
        for (const int d : c.typed)
            EXPECT_TRUE(press(keyEvent(digit(d))));
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // readout stays up while digits are pending and is cleared once Return applies them.
        EXPECT_EQ(session().readoutText.rfind("Vel ", 0), 0u);
        EXPECT_TRUE(press(code(zvui::KeyCode::Return)));
        EXPECT_EQ(notes()[1].velocity, c.velocity) << c.typed.size();
        // The neighbours start with equal velocities, so this shows that the typed value did not
        // reach just one of them.
        EXPECT_EQ(notes()[0].velocity, notes()[2].velocity);
        EXPECT_TRUE(editing->digits.empty());
        EXPECT_EQ(session().readoutText, "");
    }
}

TEST_F(LaneKeys, BackspaceAndEscapeEditTheTypedDigits)
{
    select({1});
    press(keyEvent(digit(6)));
    press(keyEvent(digit(4)));
    EXPECT_TRUE(press(code(zvui::KeyCode::Backspace)));
    EXPECT_EQ(editing->digits, "6");
    EXPECT_EQ(session().readoutText, "Vel 6");
    EXPECT_TRUE(press(code(zvui::KeyCode::Backspace)));
    EXPECT_TRUE(editing->digits.empty());
    EXPECT_EQ(session().readoutText, "");
    EXPECT_EQ(notes().size(), 4u); // Backspace did not delete notes while digits were typed

    press(keyEvent(digit(7)));
    // Escape with Shift drops the pending digit and goes no further: the selection survives.
    EXPECT_TRUE(press(code(zvui::KeyCode::Escape, shift)));
    EXPECT_TRUE(editing->digits.empty());
    EXPECT_TRUE(notes()[1].selected);

    // Two digits are pending here. A lone 0 behaves differently: an arrow key applies its toggle
    // before running its own command.
    press(keyEvent(digit(7)));
    press(keyEvent(digit(7)));
    EXPECT_TRUE(press(code(zvui::KeyCode::Up)));
    EXPECT_EQ(notes()[1].velocity, notes()[0].velocity); // several digits and another key are dropped
    EXPECT_EQ(notes()[1].pitch, 62);     // and the key runs its own command
}

TEST_F(LaneKeys, LoneZeroTogglesActivation)
{
    struct Case
    {
        const char* what;
        std::function<void(LaneKeys&)> after;
        bool toggled;
        // Only compared with zero. A non-zero value says that the key also moved the note; the
        // distance itself is checked against gridStep().
        double markerShift;
    };
    // A lone 0 could still be the start of a number such as 03, so nothing toggles until Return,
    // another command key or the wait settles it. The wait includes its limit: 600 ms toggles and
    // 599 ms does not. Escape discards the zero.
    const std::vector<Case> cases = {
        {"Return", [](LaneKeys& t) { t.press(code(zvui::KeyCode::Return)); }, true, 0.0},
        {"600 ms wait", [](LaneKeys& t) { t.clock += 600.0; t.editing->tick(); }, true, 0.0},
        {"599 ms wait", [](LaneKeys& t) { t.clock += 599.0; t.editing->tick(); }, false, 0.0},
        {"an arrow key", [](LaneKeys& t) { t.press(code(zvui::KeyCode::Right)); }, true, 1.0},
        {"Escape", [](LaneKeys& t) { t.press(code(zvui::KeyCode::Escape)); }, false, 0.0},
    };
    for (const Case& c : cases)
    {
        SetUp();
        select({2});
        const std::size_t before = undoSteps();
        EXPECT_TRUE(press(keyEvent(digit(0)))) << c.what;
        c.after(*this);
        EXPECT_EQ(!notes()[2].active, c.toggled) << c.what;
        // The arrow case expects two steps, one for the toggle and one for the move. Return and
        // the full wait expect one; Escape and the short wait expect none.
        EXPECT_EQ(undoSteps() - before, (c.toggled ? 1u : 0u) + (c.markerShift != 0.0 ? 1u : 0u)) << c.what;
        if (c.markerShift != 0.0)
        {
            EXPECT_DOUBLE_EQ(notes()[2].start, 4.0 + session().gridStep()) << c.what;
        }
    }
}

TEST_F(LaneKeys, TappingBTogglesDrawModeAndHoldingItIsMomentary)
{
    struct Case
    {
        const char* what;
        double heldFor;
        bool releaseByTick;
        bool drawAfter;
    };
    // Draw mode turns on at the press, and the time held decides at the release whether it stays:
    // after 200 ms it does, after 700 ms it goes off again. The exact limit between the two is not
    // pinned here.
    const std::vector<Case> cases = {
        {"short tap", 200.0, false, true},
        {"long hold", 700.0, false, false},
        {"short tap seen by the tick", 200.0, true, true},
        {"long hold seen by the tick", 700.0, true, false},
    };
    for (const Case& c : cases)
    {
        SetUp();
        bDown = true;
        EXPECT_TRUE(press(keyEvent(letter('B'))));
        EXPECT_TRUE(session().drawMode) << c.what;
        press(keyEvent(letter('B'))); // key repeat changes nothing
        EXPECT_TRUE(session().drawMode) << c.what;
        clock += c.heldFor;
        if (c.releaseByTick)
        {
            // While the key still reads as down, a tick must not end the hold, however long it has
            // lasted. Once bDown is false, the next tick stands in for a release event that never
            // arrived.
            editing->tick();
            EXPECT_TRUE(editing->holdB) << c.what;
            bDown = false;
            editing->tick();
        }
        else
        {
            EXPECT_TRUE(release(keyEvent(letter('B'))));
        }
        EXPECT_FALSE(editing->holdB) << c.what;
        EXPECT_EQ(session().drawMode, c.drawAfter) << c.what;
    }
}

TEST_F(LaneKeys, HeldChopChangesItsPartsAndCommitsOneStep)
{
    select({1});
    const std::size_t before = undoSteps();
    eDown = true;
    EXPECT_TRUE(press(keyEvent(letter('E'), ctrl)));
    // While held, the chopped notes are already in the lane, but the edit is not yet closed as an
    // undo step.
    ASSERT_TRUE(session().held);
    EXPECT_TRUE(editing->holdE);
    // One of the four notes is chopped and the other three stay, so the number of parts is the
    // total less three.
    const auto count = [this] { return static_cast<int>(notes().size()) - 3; };
    const int gridParts = editing->chopPartCount;
    // The chopped note is one beat long, so the first count is the number of grid steps in a beat:
    // a step of 0.25 gives 4, and a step of 1.0 gives 1, raised to the minimum of 2.
    EXPECT_EQ(gridParts, std::clamp(static_cast<int>(std::lround(1.0 / session().gridStep())), 2, 64));
    EXPECT_EQ(count(), gridParts);

    struct Step
    {
        zvui::KeyEvent key;
        int parts;
    };
    // Sets a known starting count whatever the grid gave; the first arrow below then rebuilds the
    // notes from it.
    editing->chopPartCount = 3;
    // Plain arrows change the count by one, and Shift doubles or halves it: 3, 4, 8, 16, 8, 7, 4,
    // 2, 2, 2. Halving 7 gives 3.5 and rounds up to 4, and the last two presses stay at the
    // minimum of 2.
    const std::vector<Step> steps = {
        {code(zvui::KeyCode::Up), 4},         {code(zvui::KeyCode::Up, shift), 8},
        {code(zvui::KeyCode::Up, shift), 16}, {code(zvui::KeyCode::Down, shift), 8},
        {code(zvui::KeyCode::Down), 7},       {code(zvui::KeyCode::Down, shift), 4},
        {code(zvui::KeyCode::Down, shift), 2}, {code(zvui::KeyCode::Down), 2},
        {code(zvui::KeyCode::Down, shift), 2},
    };
    for (const Step& step : steps)
    {
        EXPECT_TRUE(press(step.key));
        EXPECT_EQ(editing->chopPartCount, step.parts);
        EXPECT_EQ(count(), step.parts);
        EXPECT_EQ(notes()[1].pitch, 61); // the arrows did not transpose
    }
    // Twice 63 is 126, held to the maximum of 64. One more stays at 64, and one less brings both
    // the count and the notes to 63.
    editing->chopPartCount = 63;
    press(code(zvui::KeyCode::Up, shift));
    EXPECT_EQ(editing->chopPartCount, 64);
    press(code(zvui::KeyCode::Up));
    EXPECT_EQ(editing->chopPartCount, 64);
    press(code(zvui::KeyCode::Down));
    EXPECT_EQ(count(), 63);

    // A repeat must keep the chosen 63 parts and not start a new chop with the grid's count.
    EXPECT_TRUE(press(keyEvent(letter('E'), ctrl))); // auto-repeat of the held chord
    EXPECT_TRUE(session().held);
    EXPECT_EQ(count(), 63);

    // E is released here without Ctrl, so the hold ends even if the modifier was let go first. All
    // the changes of count made in between become a single undo step.
    EXPECT_TRUE(release(keyEvent(letter('E'))));
    EXPECT_FALSE(session().held);
    EXPECT_FALSE(editing->holdE);
    EXPECT_EQ(undoSteps() - before, 1u);
    EXPECT_EQ(topLabel(), "Chop");
    EXPECT_EQ(count(), 63);
}

TEST_F(LaneKeys, HeldChopEndsWithAnotherKeyOrTheTick)
{
    select({1});
    eDown = true;
    press(keyEvent(letter('E'), ctrl));
    // With E still reading as down the tick leaves the chop held. After eDown goes false, the next
    // tick commits it just as a release would.
    editing->tick();
    EXPECT_TRUE(session().held);
    eDown = false;
    editing->tick();
    EXPECT_FALSE(session().held);
    EXPECT_FALSE(editing->holdE);
    EXPECT_EQ(topLabel(), "Chop");

    SetUp();
    select({1});
    press(keyEvent(letter('E'), ctrl));
    // Counted while the chop is still held, so the one step added below comes from ending the
    // hold; W only changes the view.
    const std::size_t steps = undoSteps();
    EXPECT_TRUE(press(keyEvent(letter('W'))));
    EXPECT_FALSE(session().held);
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(LaneKeys, EscapeCollapsesThenLeavesKeyboardMode)
{
    enterKeyboardMode();
    select({0, 1});
    EXPECT_TRUE(press(code(zvui::KeyCode::Escape)));
    EXPECT_TRUE(editing->keyboardMode);
    // Clearing the selection may take more than one Escape. The limit of 4 keeps a selection that
    // never clears from looping forever, and the check after the loop reports it.
    for (int i = 0; i < 4 && session().hasSelection(); ++i)
        EXPECT_TRUE(press(code(zvui::KeyCode::Escape)));
    EXPECT_FALSE(session().hasSelection());
    EXPECT_TRUE(editing->keyboardMode);
    // With nothing selected, the next Escape leaves the mode: no lane has focus, the view can no
    // longer take it and the host is told false.
    EXPECT_TRUE(press(code(zvui::KeyCode::Escape)));
    EXPECT_FALSE(editing->keyboardMode);
    EXPECT_EQ(editing->focusedLane, -1);
    EXPECT_FALSE(views[music]->isFocusable());
    ASSERT_FALSE(modeChanges.empty());
    EXPECT_FALSE(modeChanges.back());
    // Outside keyboard mode escape() has nothing to do and returns false, in line with the Escape
    // key passing on there.
    EXPECT_FALSE(editing->escape());
}

TEST_F(LaneKeys, FocusLossRemembersTheLaneAndOutsidePointersResumeOrDrop)
{
    enterKeyboardMode();
    EXPECT_EQ(editing->focusedLane, music);
    EXPECT_TRUE(views[music]->isFocusable());
    EXPECT_FALSE(views[0]->isFocusable());
    const std::size_t calls = modeChanges.size();
    editing->laneFocusChanged(music, false);
    EXPECT_FALSE(editing->keyboardMode);
    EXPECT_EQ(editing->resumeLane, music);
    // Losing focus this way ends the mode without calling keyboardModeChanged; only the lane to
    // resume is remembered.
    EXPECT_EQ(modeChanges.size(), calls);

    editing->pointerOutsideLanes({400.0f, 20.0f}); // above the lanes, on nothing that keeps focus
    EXPECT_FALSE(editing->keyboardMode);
    // The pointer being here is enough to resume the remembered lane, with no press needed.
    editing->pointerOutsideLanes({400.0f, 300.0f});
    EXPECT_TRUE(editing->keyboardMode);
    EXPECT_EQ(editing->focusedLane, music);

    keepFocus = true;
    editing->pointerDownOutsideLanes({400.0f, 20.0f});
    EXPECT_TRUE(editing->keyboardMode);
    editing->pointerDownOutsideLanes({400.0f, 300.0f});
    EXPECT_TRUE(editing->keyboardMode);
    keepFocus = false;
    // A press where nothing keeps the focus ends the mode and also forgets the lane, so the
    // pointer position that resumed it earlier now has no effect.
    editing->pointerDownOutsideLanes({400.0f, 600.0f});
    EXPECT_FALSE(editing->keyboardMode);
    EXPECT_EQ(editing->resumeLane, -1);
    editing->pointerOutsideLanes({400.0f, 300.0f});
    EXPECT_FALSE(editing->keyboardMode);
}

TEST_F(LaneKeys, HidingTheFocusedLaneMovesTheFocusToTheNearestShownLane)
{
    struct Case
    {
        int focused;
        std::array<bool, 3> shown;
        int expected; // -1: keyboard mode ends
    };
    // With lane 1 hidden and both neighbours shown, the focus goes to 2, so a tie goes to the
    // higher index. From lane 0 it skips the hidden lane 1 to reach 2. In the last row the focused
    // lane is still shown and keeps the focus.
    const std::vector<Case> cases = {
        {1, {true, false, true}, 2}, {1, {true, false, false}, 0}, {0, {false, false, true}, 2},
        {2, {false, true, false}, 1}, {1, {false, false, false}, -1}, {1, {true, true, false}, 1},
    };
    for (const Case& c : cases)
    {
        SetUp();
        zvui::PointerEvent event;
        event.button = 1;
        // Enters keyboard mode on the lane of the case; enterKeyboardMode() can do this for the
        // music lane only.
        editing->lanePointer(c.focused, PointerPhase::Down, event, {820.0f, 2.0f});
        editing->lanePointer(c.focused, PointerPhase::Up, event, {820.0f, 2.0f});
        session().setActiveLane(c.focused);
        select({});
        // select() and press() reach only the music lane, so a pending digit can be set up just
        // for these cases. It has to be gone once the focus moves.
        if (c.focused == music)
        {
            select({1});
            press(keyEvent(digit(5)));
        }
        const bool shown[3] = {c.shown[0], c.shown[1], c.shown[2]};
        const bool moved = editing->setLanesShown(shown);
        // The return value is true only when another lane takes the focus. It is false both when
        // the focus stays and when keyboard mode ends.
        EXPECT_EQ(moved, c.expected >= 0 && c.expected != c.focused) << c.focused << " -> " << c.expected;
        EXPECT_EQ(editing->focusedLane, c.expected) << c.focused;
        EXPECT_EQ(editing->keyboardMode, c.expected >= 0) << c.focused;
        if (c.expected >= 0 && c.expected != c.focused)
        {
            EXPECT_EQ(session().activeLane, c.expected);
            EXPECT_TRUE(editing->digits.empty());
        }
    }
}

TEST_F(LaneKeys, DigitReadoutFollowsThePointerOrTheFirstSelectedNote)
{
    struct Case
    {
        const char* what;
        int pointerLane;
        zvui::Point pointer;
        bool selectFirstNote;
        std::function<bool(const EditSession&)> placed;
    };
    // Beside the pointer means 10 to the right and 22 up: 300, 80 gives 310, 58. At x 820 the 42
    // wide readout would end at 872, so it is pulled back to end at 824, two short of the lane's
    // 826. At y 10 the readout would start at -12, so it moves down by 42 to 30, well under the
    // cap of 185.
    const std::vector<Case> cases = {
        {"beside the pointer", music, {300.0f, 80.0f}, false,
         [](const EditSession& s) { return s.readoutX == 310.0f && s.readoutY == 58.0f; }},
        {"pointer near the right edge is pulled in", music, {820.0f, 80.0f}, false,
         [](const EditSession& s) { return s.readoutX + s.readoutWidth == 824.0f; }},
        {"pointer on another lane: at the note", 0, {300.0f, 80.0f}, true,
         [](const EditSession& s) { return s.readoutX == std::max(s.xAtBeat(0.0), 28.0f); }},
        {"pointer near the top: moved below", music, {300.0f, 10.0f}, false,
         [](const EditSession& s) { return s.readoutY == std::min(10.0f - 22.0f + 42.0f, 203.0f - 18.0f); }},
    };
    for (const Case& c : cases)
    {
        SetUp();
        select({c.selectFirstNote ? 0 : 1});
        // Set directly in place of pointer events, which could change the selection or start a
        // gesture.
        editing->lastPointerLane = c.pointerLane;
        editing->lastPointer = c.pointer;
        press(keyEvent(digit(8)));
        EXPECT_EQ(session().readoutText, "Vel 8") << c.what;
        EXPECT_EQ(session().readoutLane, music) << c.what;
        EXPECT_FLOAT_EQ(session().readoutWidth, 42.0f) << c.what; // no text measure: 30 + 12
        EXPECT_TRUE(c.placed(session())) << c.what << " x " << session().readoutX << " y " << session().readoutY;
    }
}

TEST_F(LaneKeys, NoKeyIsHandledWhileEditingIsNotAllowed)
{
    bool allowed = false;
    LaneEditing::Host host;
    // Captured by reference, so flipping the flag later takes effect on the same object:
    // permission is asked for again as keys arrive.
    host.editingAllowed = [&allowed] { return allowed; };
    // A second LaneEditing on the fixture's session. Its other callbacks stay unset, so the Delete
    // at the end also has to work without them.
    LaneEditing gated(session(), std::move(host));
    select({0});
    EXPECT_FALSE(gated.laneKey(music, code(zvui::KeyCode::Delete), true));
    EXPECT_FALSE(gated.laneKey(music, keyEvent(letter('B')), true));
    EXPECT_EQ(notes().size(), 4u);
    EXPECT_FALSE(session().drawMode);
    allowed = true;
    EXPECT_TRUE(gated.laneKey(music, code(zvui::KeyCode::Delete), true));
    EXPECT_EQ(notes().size(), 3u);
}

TEST_F(LaneKeys, HiddenResumeLaneMovesWhileOutOfKeyboardMode)
{
    enterKeyboardMode();
    editing->laneFocusChanged(music, false);
    // Hides lane 1, the one waiting to be resumed. Lanes 0 and 2 are equally near and 2 is taken,
    // the same tie rule as for a focused lane, but keyboard mode stays off.
    const bool firstHidden[3] = {true, false, true};
    editing->setLanesShown(firstHidden);
    EXPECT_EQ(editing->resumeLane, 2);
    EXPECT_FALSE(editing->keyboardMode);
    const bool allHidden[3] = {false, false, false};
    // With no lane shown there is nothing to resume, so the remembered lane is cleared to -1.
    editing->setLanesShown(allHidden);
    EXPECT_EQ(editing->resumeLane, -1);
}

} // namespace
} // namespace nurvo::ui
