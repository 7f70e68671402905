/*
 * Checks the context menu of a lane: which entries contextMenu() builds for a given state of the
 * session, and what runMenuCommand() then does to it. The fixture puts a real EditSession behind a
 * LaneEditing and records the host callbacks, so a test can compare notes, undo steps, auditions
 * and change reports. A right click stores an anchor (lane, pitch, beat) that the Add Note entry
 * depends on, so the click has to come before the menu is built. The last two tests cover the
 * hover hints, which depend on the place, the modifier layout and the current drag.
 */
#include "plugin/edit/Clipboard.h"
#include "plugin/edit/EditSession.h"
#include "plugin/edit/Grid.h"
#include "plugin/edit/tests/support/EditFixtures.h"
#include "plugin/ui/lanes/LaneEditing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nurvo::ui
{
namespace
{

using nurvo::edit::EditSession;
using nurvo::edit::testing::readySnapshot;

// Lane indices into session->lanes. They also form the move command ids: moveToFirstLane + lane.
constexpr int vocals = 0;
constexpr int music = 1; // notes at beats 0, 2, 4, 6, one beat long, pitches 60..63
constexpr int bass = 2;

// One line per entry: id, text and the flags that are set (E enabled, S separator above, T ticked); submenus
// follow their item indented.
std::string describe(const std::vector<MenuEntry>& menu, const std::string& indent = "")
{
    std::ostringstream out;
    for (const MenuEntry& item : menu)
    {
        // The flags are written in the fixed order E, S, T, and the expected strings rely on it:
        // an enabled Cut with a separator reads "1 Cut E S".
        out << indent << item.id << " " << item.text << (item.enabled ? " E" : "")
            << (item.separatorBefore ? " S" : "") << (item.ticked ? " T" : "") << "\n";
        // The recursion adds two spaces per level; an empty submenu adds nothing to the output.
        out << describe(item.submenu, indent + "  ");
    }
    return out.str();
}

std::vector<int> ids(const std::vector<MenuEntry>& menu)
{
    std::vector<int> result;
    for (const MenuEntry& item : menu)
        result.push_back(item.id);
    return result;
}

// Searches the top level only, so velocity entries inside the submenu are not found. The result
// points into the vector passed in and is valid no longer than that vector; an id that is absent
// gives null.
const MenuEntry* find(const std::vector<MenuEntry>& menu, int id)
{
    for (const MenuEntry& item : menu)
        if (item.id == id)
            return &item;
    return nullptr;
}

struct LaneContextMenu : ::testing::Test
{
    // Declared before editing, so that it is destroyed after the LaneEditing that works on it.
    std::unique_ptr<EditSession> session;
    std::unique_ptr<LaneEditing> editing;
    int changes = 0;
    std::vector<std::pair<int, int>> auditions; // pitch, velocity
    bool allowed = true;
    double quantizeGrid = 0.0;

    // Resets every field as well as building the objects, because several tests call it again
    // inside a loop to give each case a fresh session.
    void SetUp() override
    {
        session = std::make_unique<EditSession>();
        changes = 0;
        auditions.clear();
        allowed = true;
        quantizeGrid = 0.0;
        session->adoptSnapshot(readySnapshot("take.wav", 8.0));
        // This host sets neither seek nor showMenu: the tests read the menu through contextMenu()
        // directly.
        LaneEditing::Host host;
        host.changed = [this] { ++changes; };
        host.audition = [this](int, int pitch, int velocity) { auditions.emplace_back(pitch, velocity); };
        host.editingAllowed = [this] { return allowed; };
        host.quantizeGrid = [this] { return quantizeGrid; };
        editing = std::make_unique<LaneEditing>(*session, std::move(host));
        // Each lane is 826 px wide, and x = 826 is already outside the keys and notes. The height
        // comes from the session, so the bounds agree with its row layout.
        for (int lane = 0; lane < 3; ++lane)
            editing->laneBounds[static_cast<std::size_t>(lane)] = {
                0.0f, 0.0f, 826.0f, session->laneHeights[static_cast<std::size_t>(lane)]};
    }

    nurvo::edit::Notes& notes(int lane = music)
    {
        return session->lanes[static_cast<std::size_t>(lane)].notes;
    }
    float x(double beat) const { return session->xAtBeat(beat); }
    // Aims one pixel below the middle of the pitch's row. The row layout is that of the music
    // lane, so y() and at() give points for that lane alone.
    float y(int pitch) const
    {
        return session->yOfPitch(music, pitch) + session->rowHeight(music) / 2.0f + 1.0f;
    }
    zvui::Point at(double beat, int pitch) const { return {x(beat), y(pitch)}; }

    // Sends press and release, so no gesture is left open when the test goes on to read the menu.
    void contextClick(zvui::Point p)
    {
        zvui::PointerEvent event;
        event.button = 2;
        event.clickCount = 1;
        editing->lanePointer(music, PointerPhase::Down, event, p);
        editing->lanePointer(music, PointerPhase::Up, event, p);
    }
    // Sends only the press; the gesture stays open until the test sends the drags and the release
    // itself.
    void press(zvui::Point p)
    {
        zvui::PointerEvent event;
        event.button = 1;
        event.clickCount = 1;
        editing->lanePointer(music, PointerPhase::Down, event, p);
    }
    void selectMusicNote(int index)
    {
        session->setActiveLane(music);
        session->selectNote(music, index);
    }
};

TEST_F(LaneContextMenu, EntriesFollowTheSelectionState)
{
    // Reset Lane carries no E because none of the cases edits a note.
    const std::string tail = "103 Draw Mode E S\n14 Select All E\n15 Reset Lane\n";
    const std::string velocityOff = "0 Velocity\n  120 32\n  121 64\n  122 80\n  123 100\n  124 127\n";
    const std::string velocityOn =
        "0 Velocity E\n  120 32 E\n  121 64 E\n  122 80 E\n  123 100 E\n  124 127 E\n";
    // The clipboard is reached through a free function and not through the session, so a fresh
    // session does not empty it. Its state is read first, which lets the expected text hold
    // whether or not an earlier test has cut something.
    const std::string paste = nurvo::edit::clipboardEmpty() ? "3 Paste\n" : "3 Paste E\n";
    struct Case
    {
        const char* name;
        std::function<void(EditSession&)> prepare;
        std::string expected;
    };
    // Three states of the music lane. With another lane active, the entries that need a selection
    // are off, but Quantize stays on because the lane has notes. A selected note turns on all the
    // note edits except Fit to Time Range. A range without a selection turns on Cut, Copy,
    // Duplicate, Delete and Fit, but not the entries that change or move single notes. Number 12
    // is absent throughout, as it would move the notes to their own lane.
    const Case cases[] = {
        {"another lane active", [](EditSession& s) { s.setActiveLane(vocals), s.selectNote(vocals, 0); },
         "100 Undo\n101 Redo\n1 Cut S\n2 Copy\n" + paste + "4 Duplicate\n5 Delete\n6 Deactivate S\n" +
             velocityOff +
             "7 Quantize E\n8 Chop on Grid\n9 Join\n10 Fit to Time Range\n11 Move to Vocals S\n13 Move to "
             "Bass\n" +
             tail},
        {"note selected", [](EditSession& s) { s.setActiveLane(music), s.selectNote(music, 1); },
         "100 Undo\n101 Redo\n1 Cut E S\n2 Copy E\n" + paste +
             "4 Duplicate E\n5 Delete E\n6 Deactivate E S\n" + velocityOn +
             "7 Quantize E\n8 Chop on Grid E\n9 Join E\n10 Fit to Time Range\n11 Move to Vocals E S\n"
             "13 Move to Bass E\n" +
             tail},
        {"time range only",
         [](EditSession& s) { s.setActiveLane(music), s.deselectAll(), s.setRange(1.0, 3.0); },
         "100 Undo\n101 Redo\n1 Cut E S\n2 Copy E\n" + paste + "4 Duplicate E\n5 Delete E\n6 Deactivate S\n" +
             velocityOff +
             "7 Quantize E\n8 Chop on Grid\n9 Join\n10 Fit to Time Range E\n11 Move to Vocals S\n13 Move to "
             "Bass\n" +
             tail},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without a new session, the selection or range of one case would still be there in the
        // next.
        SetUp();
        c.prepare(*session);
        EXPECT_EQ(describe(editing->contextMenu(music)), c.expected);
    }
}

TEST_F(LaneContextMenu, AnEmptyLaneOffersNothingThatNeedsNotes)
{
    // Notes are taken out directly in the model, which leaves no undo step behind.
    notes(bass).clear();
    const std::vector<MenuEntry> menu = editing->contextMenu(bass);
    for (int id : {menu_command::quantize, menu_command::selectAll, menu_command::fitToRange})
        EXPECT_FALSE(find(menu, id)->enabled) << id;
}

TEST_F(LaneContextMenu, ContextClickOnEmptySpaceOffersAddNoteWhichAddsOnTheGridAndPlaysIt)
{
    // The last music note ends at beat 7, so beat 9.3 is empty space and the click leaves an
    // anchor there.
    contextClick(at(9.3, 62));
    const std::vector<MenuEntry> menu = editing->contextMenu(music);
    ASSERT_GE(menu.size(), 4u);
    // Add Note comes right after Undo and Redo and takes over the separator that Cut has
    // otherwise.
    EXPECT_EQ(ids(menu)[2], menu_command::addNote);
    EXPECT_TRUE(menu[2].separatorBefore);
    EXPECT_FALSE(menu[3].separatorBefore); // Cut follows without one
    // Only the lane the click happened in offers it.
    EXPECT_EQ(find(editing->contextMenu(vocals), menu_command::addNote), nullptr);

    const std::size_t steps = session->undoStack.size();
    const std::size_t count = notes().size();
    const int changesBefore = changes;
    editing->runMenuCommand(music, menu_command::addNote);
    ASSERT_EQ(notes().size(), count + 1);
    EXPECT_EQ(session->undoStack.size(), steps + 1);
    // Starts from the beat of the clicked pixel rather than from 9.3, since the conversion to a
    // float x loses some precision. The note starts at the beginning of its grid cell: with cells
    // of 0.25 beats, 9.3 would give 9.25.
    const double beat = nurvo::edit::floorToGrid(session->beatAtX(at(9.3, 62).x), session->newNoteLength());
    bool found = false;
    for (const auto& n : notes())
        found = found || (n.pitch == 62 && std::abs(n.start - beat) < 1e-9);
    EXPECT_TRUE(found);
    // One audition, of the clicked pitch at velocity 100.
    EXPECT_EQ(auditions, (std::vector<std::pair<int, int>>{{62, 100}}));
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(LaneContextMenu, AStaleOrOutOfRangeAnchorAddsNothing)
{
    contextClick(at(9.3, 62));
    const std::size_t count = notes().size();
    editing->runMenuCommand(vocals, menu_command::addNote); // another lane than the anchor's
    // The anchor's lane is still right, so only the pitch can be the reason for refusing. 109 and
    // 20 test the upper and the lower side of the allowed range, and both the menu and the command
    // have to check it.
    editing->menuPitch = 109;
    EXPECT_EQ(find(editing->contextMenu(music), menu_command::addNote), nullptr);
    editing->runMenuCommand(music, menu_command::addNote);
    editing->menuPitch = 20;
    editing->runMenuCommand(music, menu_command::addNote);
    EXPECT_EQ(notes().size(), count);
    EXPECT_TRUE(auditions.empty());
}

TEST_F(LaneContextMenu, ContextClickOnANoteHidesAddNoteAndCutCarriesTheSeparator)
{
    // Beat 2.5 at pitch 61 is the middle of note 1. The right click selects that note, which is
    // why Cut is enabled below.
    contextClick(at(2.5, 61));
    const std::vector<MenuEntry> menu = editing->contextMenu(music);
    EXPECT_EQ(find(menu, menu_command::addNote), nullptr);
    EXPECT_EQ(menu[2].id, menu_command::cut);
    EXPECT_TRUE(menu[2].separatorBefore);
    EXPECT_TRUE(menu[2].enabled);
}

TEST_F(LaneContextMenu, UndoAndRedoEntriesNameTheirSteps)
{
    EXPECT_EQ(LaneEditing::menuLabel("Undo", ""), "Undo");
    EXPECT_EQ(LaneEditing::menuLabel("Undo", "Move"), "Undo Move");
    std::vector<MenuEntry> menu = editing->contextMenu(music);
    EXPECT_EQ(menu[0].text, "Undo");
    EXPECT_FALSE(menu[0].enabled);

    // Drags note 1 by two beats, from 2.5 to 4.5, to leave one undo step with a label.
    press(at(2.5, 61));
    zvui::PointerEvent event;
    event.button = 1;
    editing->lanePointer(music, PointerPhase::Drag, event, at(3.5, 61));
    editing->lanePointer(music, PointerPhase::Drag, event, at(4.5, 61));
    editing->lanePointer(music, PointerPhase::Up, event, at(4.5, 61));
    ASSERT_FALSE(session->undoStack.empty());
    // The menu is a copy built from the state at the time of the call, so it has to be built again
    // after each change.
    menu = editing->contextMenu(music);
    EXPECT_EQ(menu[0].text, "Undo " + session->undoStack.back().label);
    EXPECT_EQ(session->undoStack.back().label, "Move");
    EXPECT_TRUE(menu[0].enabled);

    const std::size_t steps = session->undoStack.size();
    // Leftover digits must not survive a menu command; the undo below has to clear them.
    editing->digits = "6";
    editing->runMenuCommand(music, menu_command::undo);
    EXPECT_TRUE(editing->digits.empty());
    EXPECT_EQ(session->undoStack.size(), steps - 1);
    menu = editing->contextMenu(music);
    EXPECT_EQ(menu[1].text, "Redo Move");
    EXPECT_TRUE(menu[1].enabled);
    editing->runMenuCommand(music, menu_command::redo);
    EXPECT_EQ(session->undoStack.size(), steps);
}

TEST_F(LaneContextMenu, MoveEntriesNameTheOtherLanes)
{
    const auto moves = [this](int lane)
    {
        std::vector<std::string> texts;
        // Ids 11 to 13 are 11 plus the target lane, so Bass (2) is 13. The lane that owns the menu
        // is missing from its own list.
        for (const MenuEntry& item : editing->contextMenu(lane))
            if (item.id >= 11 && item.id <= 13)
                texts.push_back(std::to_string(item.id) + " " + item.text);
        return texts;
    };
    EXPECT_EQ(moves(vocals), (std::vector<std::string>{"12 Move to Music", "13 Move to Bass"}));
    EXPECT_EQ(moves(music), (std::vector<std::string>{"11 Move to Vocals", "13 Move to Bass"}));
    EXPECT_EQ(moves(bass), (std::vector<std::string>{"11 Move to Vocals", "12 Move to Music"}));
}

TEST_F(LaneContextMenu, ShowAllLanesAppearsOnlyWithSomeLanesHiddenOrWhenOn)
{
    const auto entry = [this] { return find(editing->contextMenu(music), menu_command::showAllLanes); };
    EXPECT_EQ(entry(), nullptr); // nothing hidden
    // Bass now has no notes and is marked silent, which makes it a hidden lane and brings up the
    // entry.
    session->lanes[bass].silent = true;
    notes(bass).clear();
    ASSERT_NE(entry(), nullptr);
    EXPECT_FALSE(entry()->ticked);
    EXPECT_EQ(editing->contextMenu(music).back().id, menu_command::showAllLanes);

    editing->runMenuCommand(music, menu_command::showAllLanes);
    EXPECT_TRUE(session->showAllLanes);
    ASSERT_NE(entry(), nullptr);
    EXPECT_TRUE(entry()->ticked);
    editing->runMenuCommand(music, menu_command::showAllLanes);
    EXPECT_FALSE(session->showAllLanes);

    // Every lane hidden: nothing to show.
    for (int lane = 0; lane < 3; ++lane)
    {
        session->lanes[static_cast<std::size_t>(lane)].silent = true;
        notes(lane).clear();
    }
    EXPECT_EQ(entry(), nullptr);
}

TEST_F(LaneContextMenu, ActivateOnlyWhenEverySelectedNoteIsInactive)
{
    selectMusicNote(0);
    session->selectNote(music, 1);
    // Sets the flags directly, so both notes are selected whatever the second selectNote did to
    // the first.
    notes()[0].selected = notes()[1].selected = true;
    struct Case
    {
        bool firstActive, secondActive;
        const char* text;
    };
    // A mixed selection counts as active: a single active note is enough for the text to be
    // Deactivate.
    for (const Case c :
         {Case{false, false, "Activate"}, Case{false, true, "Deactivate"}, Case{true, true, "Deactivate"}})
    {
        notes()[0].active = c.firstActive;
        notes()[1].active = c.secondActive;
        EXPECT_EQ(find(editing->contextMenu(music), menu_command::toggleActive)->text, c.text);
    }
}

TEST_F(LaneContextMenu, DrawModeIsTickedAndToggledWithoutAStep)
{
    EXPECT_FALSE(find(editing->contextMenu(music), menu_command::drawMode)->ticked);
    editing->runMenuCommand(music, menu_command::drawMode);
    EXPECT_TRUE(session->drawMode);
    EXPECT_TRUE(find(editing->contextMenu(music), menu_command::drawMode)->ticked);
    // Draw mode is a setting and not an edit, so undo must not see it.
    EXPECT_TRUE(session->undoStack.empty());
}

TEST_F(LaneContextMenu, EachEditCommandIsOneUndoStepOnTheMenuLane)
{
    struct Case
    {
        int id;
        std::function<bool(LaneContextMenu&)> done;
    };
    // Each case starts with the four music notes and note 1 selected. Removing one gives 3 and
    // duplicating one gives 5; a move leaves 3 here and brings the target lane from 4 to 5. The
    // velocity ids count up from firstVelocity through 32, 64, 80, 100 and 127, so + 2 is 80.
    const Case cases[] = {
        {menu_command::cut, [](LaneContextMenu& t) { return t.notes().size() == 3; }},
        {menu_command::duplicate, [](LaneContextMenu& t) { return t.notes().size() == 5; }},
        {menu_command::remove, [](LaneContextMenu& t) { return t.notes().size() == 3; }},
        {menu_command::toggleActive, [](LaneContextMenu& t) { return !t.notes()[1].active; }},
        {menu_command::chop, [](LaneContextMenu& t) { return t.notes().size() > 4 && !t.session->held; }},
        {menu_command::moveToFirstLane + bass,
         [](LaneContextMenu& t) { return t.notes().size() == 3 && t.notes(bass).size() == 5; }},
        {menu_command::moveToFirstLane + vocals,
         [](LaneContextMenu& t) { return t.notes().size() == 3 && t.notes(vocals).size() == 5; }},
        {menu_command::firstVelocity, [](LaneContextMenu& t) { return t.notes()[1].velocity == 32; }},
        {menu_command::firstVelocity + 2, [](LaneContextMenu& t) { return t.notes()[1].velocity == 80; }},
        {menu_command::firstVelocity + 4, [](LaneContextMenu& t) { return t.notes()[1].velocity == 127; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        SetUp();
        selectMusicNote(1);
        // The command acts on the menu's lane even when another lane is active.
        session->setActiveLane(vocals);
        // The commands need note 1 selected. Where switching to vocals dropped the selection, it
        // is made again, which also makes music the active lane.
        const bool keepsSelection = session->lanes[music].notes[1].selected;
        if (!keepsSelection)
            selectMusicNote(1);
        const int changesBefore = changes;
        editing->runMenuCommand(music, c.id);
        // The move commands, ids 11 to 13, are left out of the check on the active lane.
        if (c.id < menu_command::moveToFirstLane || c.id > menu_command::moveToFirstLane + 2)
        {
            EXPECT_EQ(session->activeLane, music);
        }
        EXPECT_TRUE(c.done(*this)) << nurvo::edit::testing::describe(notes());
        // The session is new in each case, so this counts the steps of this one command.
        EXPECT_EQ(session->undoStack.size(), 1u);
        EXPECT_FALSE(session->stepOpen);
        EXPECT_EQ(changes, changesBefore + 1);
    }
}

TEST_F(LaneContextMenu, QuantizeTakesTheHostGridWhenSetAndResetRestoresTheLane)
{
    // Moves the notes off the grid without an undo step, so the single step counted below belongs
    // to Quantize.
    for (auto& n : notes())
        n.start += 0.3;
    quantizeGrid = 1.0;
    editing->runMenuCommand(music, menu_command::quantize);
    // With a host grid of 1.0, a start of 0.3 goes to the nearest whole beat, 0.0.
    EXPECT_NEAR(notes()[0].start, 0.0, 1e-9);
    EXPECT_EQ(session->undoStack.size(), 1u);
    EXPECT_TRUE(find(editing->contextMenu(music), menu_command::resetLane)->enabled);
    editing->runMenuCommand(music, menu_command::resetLane);
    EXPECT_FALSE(session->lanes[music].edited);
    EXPECT_FALSE(find(editing->contextMenu(music), menu_command::resetLane)->enabled);
}

TEST_F(LaneContextMenu, UnknownIdsChangeNothingButStillReportAndTheGateStopsEverything)
{
    selectMusicNote(1);
    // 0 is the id of the Velocity item, which only opens a submenu, so choosing it is not even
    // reported as a change.
    editing->runMenuCommand(music, 0);
    EXPECT_EQ(changes, 0);
    editing->runMenuCommand(music, 999);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(session->undoStack.empty());

    allowed = false;
    editing->runMenuCommand(music, menu_command::remove);
    editing->runMenuCommand(music, menu_command::drawMode);
    EXPECT_EQ(notes().size(), 4u);
    EXPECT_FALSE(session->drawMode);
    EXPECT_EQ(changes, 1);
    // The menu itself is still built: it only reads the model.
    EXPECT_FALSE(editing->contextMenu(music).empty());
}

TEST_F(LaneContextMenu, HoverHintsFollowThePlaceAndTheLayout)
{
    const float start = x(2.0);
    const float end = x(3.0);
    // Note 1 covers beats 2 to 3 at pitch 61. Its middle is clear of both edge zones, while two
    // pixels from an end is inside one.
    const float middle = (start + end) / 2.0f;
    const std::string note =
        "Drag to move. Drag an edge to change the length. Alt-drag up or down for velocity. "
        "Double-click to delete.";
    struct Case
    {
        const char* name;
        zvui::Point p;
        std::string hint;
    };
    const Case cases[] = {
        {"keys", {10.0f, y(61)}, "Click a key to hear it and select its notes."},
        {"label column", {826.0f, y(61)}, ""},
        {"note middle", {middle, y(61)}, note},
        {"near the start", {start + 2.0f, y(61)}, "Drag to change the length."},
        {"near the end", {end - 2.0f, y(61)}, "Drag to change the length."},
        {"empty space", {x(9.3), y(62)}, "Double-click to add a note. Drag to select. Right-click for more."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editing->hintAt(music, c.p), c.hint) << c.name;

    // On the other modifier layout the velocity drag uses Cmd, and the text has to name that key.
    editing->primaryIsCtrl = false;
    EXPECT_EQ(editing->hintAt(music, {middle, y(61)}),
              "Drag to move. Drag an edge to change the length. Cmd-drag "
              "up or down for velocity. Double-click to delete.");
    session->setDrawMode(true);
    EXPECT_EQ(editing->hintAt(music, {middle, y(61)}),
              "Click or drag to draw notes. Click a note to delete it.");
    // Draw mode changes the hint over notes but not the one over the keys.
    EXPECT_EQ(editing->hintAt(music, {10.0f, y(61)}), "Click a key to hear it and select its notes.");
    EXPECT_EQ(editing->rulerHint(), "Drag to scroll and zoom. Double-click to fit.");
}

TEST_F(LaneContextMenu, HintsAreEmptyDuringDragsAndBehindTheGate)
{
    const zvui::Point empty{x(9.3), y(62)};
    struct Case
    {
        const char* name;
        std::function<void(LaneContextMenu&)> prepare;
    };
    // The first three cases set the drag state directly instead of playing a gesture; the gate
    // case shows that a refused host silences the hints too.
    const Case cases[] = {
        {"lane gesture", [](LaneContextMenu& t) { t.editing->mode = LaneEditing::DragMode::Move; }},
        {"ruler drag", [](LaneContextMenu& t) { t.editing->rulerDragging = true; }},
        {"audio drag", [](LaneContextMenu& t) { t.editing->audioDragging = true; }},
        {"gate", [](LaneContextMenu& t) { t.allowed = false; }},
    };
    for (const Case& c : cases)
    {
        SetUp();
        c.prepare(*this);
        EXPECT_EQ(editing->hintAt(music, empty), "") << c.name;
        EXPECT_EQ(editing->rulerHint(), "") << c.name;
    }
    // Leaves the closed gate of the last case behind, since the press below would be refused
    // otherwise.
    SetUp();
    press(empty); // a real press starts a marquee
    EXPECT_EQ(editing->hintAt(music, empty), "");
}

} // namespace
} // namespace nurvo::ui
