/*
 * Plays pointer, wheel and magnify input into a LaneEditing over a real EditSession and checks the
 * notes, the selection, the view and the undo stack that result. A gesture runs through down, drag
 * and up: the press or the first real movement settles the mode, later drags follow it, and the
 * release closes it as at most one undo step. The fixture turns beats and pitches into pixels with
 * the geometry the strips draw with, so a test can aim at a note by its musical position. Host
 * callbacks are recorded, and a flag can close the editing gate that the input has to pass.
 */
#include "plugin/edit/EditSession.h"
#include "plugin/edit/Grid.h"
#include "plugin/edit/tests/support/EditFixtures.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/TimeWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace nurvo::ui
{
namespace
{

using nurvo::edit::EditSession;
using nurvo::edit::Note;
using nurvo::edit::Notes;
using nurvo::edit::testing::readySnapshot;
using Mode = LaneEditing::DragMode;

constexpr int music = 1; // notes at beats 0, 2, 4, 6, one beat long, pitches 60..63

// Written at the call site with designated initializers, such as {.alt = true, .clicks = 2}. Those
// must keep the order of the fields here, so reordering the fields breaks the tests that name two
// of them. The defaults describe a plain single left click.
struct Keys
{
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    uint8_t button = 1;
    uint8_t clicks = 1;
};

zvui::PointerEvent eventWith(const Keys& keys)
{
    zvui::PointerEvent event;
    event.shift = keys.shift;
    event.ctrl = keys.ctrl;
    event.alt = keys.alt;
    event.command = keys.command;
    event.button = keys.button;
    event.clickCount = keys.clicks;
    return event;
}

// A real editing model behind one LaneEditing, with every host callback recorded.
struct LanePointerEditing : ::testing::Test
{
    // Declared before editing, so that it outlives the LaneEditing built on it.
    EditSession session;
    std::unique_ptr<LaneEditing> editing;
    int changes = 0;
    std::vector<std::pair<int, int>> auditions; // pitch, velocity
    std::vector<std::pair<double, bool>> seeks;
    int menus = 0;
    bool allowed = true;

    void SetUp() override
    {
        session.adoptSnapshot(readySnapshot("take.wav", 8.0));
        LaneEditing::Host host;
        host.changed = [this] { ++changes; };
        host.audition = [this](int, int pitch, int velocity) { auditions.emplace_back(pitch, velocity); };
        host.seek = [this](double beat, bool commit) { seeks.emplace_back(beat, commit); };
        host.showMenu = [this](int, zvui::Point) { ++menus; };
        host.editingAllowed = [this] { return allowed; };
        editing = std::make_unique<LaneEditing>(session, std::move(host));
        for (int lane = 0; lane < 3; ++lane)
            editing->laneBounds[static_cast<std::size_t>(lane)] = {
                0.0f, 0.0f, 826.0f, session.laneHeights[static_cast<std::size_t>(lane)]};
        // The points from y() would lie above the lane if these pitches were scrolled out at the
        // top, and the tests would then miss the notes.
        for (int pitch = 60; pitch <= 63; ++pitch)
            ASSERT_GE(session.yOfPitch(music, pitch), 0.0f) << pitch;
    }

    Notes& notes() { return session.lanes[music].notes; }

    // Beats reach the lane through the same window the strips draw from.
    float x(double beat) const
    {
        // Read anew on each call, so the result follows every setView, zoom or scroll a test
        // makes. With a view of 0 to 16 beats, 800 px make 50 px per beat, and beat 8 is at 26 + 8
        // * 50 = 426.
        SessionSnapshot snapshot = readySnapshot("take.wav", 8.0);
        session.fillView(snapshot);
        const TimeWindow window = barGridFor(snapshot);
        return static_cast<float>(26.0 + (beat - window.start) * 800.0 / window.length);
    }
    float y(int pitch) const
    {
        return session.yOfPitch(music, pitch) + session.rowHeight(music) / 2.0f + 1.0f;
    }
    zvui::Point at(double beat, int pitch) const { return {x(beat), y(pitch)}; }

    bool down(zvui::Point p, Keys keys = {})
    {
        return editing->lanePointer(music, PointerPhase::Down, eventWith(keys), p);
    }
    bool drag(zvui::Point p, Keys keys = {})
    {
        return editing->lanePointer(music, PointerPhase::Drag, eventWith(keys), p);
    }
    bool up(zvui::Point p, Keys keys = {})
    {
        return editing->lanePointer(music, PointerPhase::Up, eventWith(keys), p);
    }
    // Goes through the halfway point first, as a real drag would. That first movement is what
    // settles the mode or the locked axis, so it has to point the same way as the whole drag.
    void gesture(zvui::Point from, zvui::Point to, Keys keys = {})
    {
        down(from, keys);
        drag({(from.x + to.x) / 2.0f, (from.y + to.y) / 2.0f}, keys);
        drag(to, keys);
        up(to, keys);
    }

    // The results are indices into the current notes, so they are comparable only while no note
    // has been added, removed or reordered.
    std::vector<int> selected()
    {
        std::vector<int> indices;
        for (std::size_t i = 0; i < notes().size(); ++i)
            if (notes()[i].selected)
                indices.push_back(static_cast<int>(i));
        return indices;
    }
    std::string topLabel() const { return session.undoStack.empty() ? "" : session.undoStack.back().label; }
};

TEST_F(LanePointerEditing, DrawModeDrawsAlongTheDragAsOneStepAndSkipsCoveredPlaces)
{
    editing->setDrawMode(true);
    const double cell = session.newNoteLength();
    const Notes before = notes();
    // The press draws in the cell at 8.0 and the drags in the next two cells, the last one at
    // pitch 62. That makes three notes, three auditions and one undo step.
    down(at(8.0, 61));
    drag(at(8.0 + cell * 1.5, 61));
    drag(at(8.0 + cell * 2.5, 62));
    drag(at(8.0 + cell * 2.6, 62)); // the same cell again: nothing new
    up(at(8.0 + cell * 2.6, 62));
    ASSERT_EQ(notes().size(), before.size() + 3);
    EXPECT_EQ(session.undoStack.size(), 1u);
    EXPECT_EQ(topLabel(), "Draw Notes");
    EXPECT_EQ(auditions.size(), 3u);
    EXPECT_FALSE(session.stepOpen);

    // Drawing over the first note of pitch 60 adds nothing and plays nothing.
    auditions.clear();
    down(at(0.5, 60));
    up(at(0.5, 60));
    // Three notes drawn and one deleted leave two more than before.
    EXPECT_EQ(notes().size(), before.size() + 2); // that press in draw mode deletes the note it hits
    EXPECT_TRUE(auditions.empty());

    // The first undo brings back the deleted note, the second takes away the whole drawn stroke.
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(nurvo::edit::testing::sameNotes(notes(), before));
}

TEST_F(LanePointerEditing, DrawingKeepsThePressPitchWithTheKeepPitchModifier)
{
    editing->setDrawMode(true);
    const double cell = session.newNoteLength();
    const Keys alt{.alt = true};
    down(at(8.0, 61), alt);
    // The pointer goes up to pitch 63, but with Alt held the second note is still drawn at 61.
    drag(at(8.0 + cell * 1.5, 63), alt);
    up(at(8.0 + cell * 1.5, 63), alt);
    int of61 = 0;
    for (const Note& n : notes())
        of61 += n.pitch == 61 && n.start >= 8.0 ? 1 : 0;
    EXPECT_EQ(of61, 2);
}

TEST_F(LanePointerEditing, ClickSelectsAndAMarqueeSelectsAndSetsTheRangeWithoutAStep)
{
    down(at(2.5, 61));
    up(at(2.5, 61));
    EXPECT_EQ(selected(), std::vector<int>({1}));

    down(at(1.5, 63));
    EXPECT_TRUE(selected().empty()); // a press on empty space without Shift deselects
    // Between beats 1.5 and 5.5 lie note 1 (2 to 3) and note 2 (4 to 5). Note 0 ends at 1 and note
    // 3 starts at 6, so both stay out.
    drag(at(5.5, 60));
    EXPECT_EQ(session.marqueeLane, music);
    EXPECT_EQ(selected(), std::vector<int>({1, 2}));
    EXPECT_NEAR(session.rangeStart, nurvo::edit::roundToGrid(1.5, session.gridStep()), 1e-9);
    EXPECT_NEAR(session.rangeEnd, nurvo::edit::roundToGrid(5.5, session.gridStep()), 1e-9);
    up(at(5.5, 60));
    EXPECT_EQ(session.marqueeLane, -1);
    EXPECT_TRUE(session.undoStack.empty());

    // Shift adds to what was selected before the marquee.
    down(at(0.5, 60));
    up(at(0.5, 60));
    // This frame touches note 3 alone; note 0 stays selected from the click before it.
    gesture(at(5.5, 63), at(6.5, 60), {.shift = true});
    EXPECT_EQ(selected(), std::vector<int>({0, 3}));
}

TEST_F(LanePointerEditing, MovesAndCopiesAreOneStepEach)
{
    struct Case
    {
        const char* name;
        Keys keys;
        double beats; // pointer movement
        int rows;
        double expectedOffset; // < -99: the grid-rounded movement
        int expectedSemitones;
        const char* label;
        std::size_t count;
    };
    const double g = session.gridStep();
    // 2.4 steps round to 2, so the snapped case ends at 2 * g and the fine case at the full 2.4 *
    // g. On a whole number of steps the two could not be told apart.
    const double off = g * 2.4; // not a whole number of grid steps
    // Without a modifier the movement snaps to the grid, with Alt it does not. Ctrl leaves the
    // original and drags a copy, hence five notes. With Shift the larger movement wins: two beats
    // sideways against one row up keeps the pitch.
    const Case cases[] = {
        {"snapped", {}, off, 0, std::round(off / g) * g, 0, "Move", 4},
        {"fine", {.alt = true}, off, 0, off, 0, "Move", 4},
        {"pitch", {}, 0.0, 2, 0.0, 2, "Move", 4},
        {"copy", {.ctrl = true}, 4.0, 0, 4.0, 0, "Copy Notes", 5},
        {"time lock", {.shift = true}, 2.0, 1, 2.0, 0, "Move", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A Shift press on a note that is still selected would take it out of the selection
        // instead of starting a drag.
        session.deselectAll();
        const std::size_t steps = session.undoStack.size();
        const Note original = notes()[1];
        // Press in the middle of note 1 (beat 2.5, pitch 61) and drag.
        const zvui::Point from = at(2.5, 61);
        zvui::Point to = {x(2.5 + c.beats), y(61 + c.rows)};
        gesture(from, to, c.keys);
        EXPECT_EQ(session.undoStack.size(), steps + 1);
        EXPECT_EQ(topLabel(), c.label);
        ASSERT_EQ(notes().size(), c.count);
        bool found = false;
        for (const Note& n : notes())
            found = found || (n.selected && std::abs(n.start - (original.start + c.expectedOffset)) < 1e-6 &&
                              n.pitch == original.pitch + c.expectedSemitones);
        EXPECT_TRUE(found) << nurvo::edit::testing::describe(notes());
        // Undoing each case returns the lane to the four notes the next case starts from, and
        // checks that a single step covers the whole gesture.
        session.undo();
        EXPECT_EQ(notes().size(), 4u);
        EXPECT_NEAR(notes()[1].start, original.start, 1e-9);
    }
}

TEST_F(LanePointerEditing, ThePitchLockIsDecidedByTheFirstMovementAndKept)
{
    const Keys shift{.shift = true};
    down(at(2.5, 61), shift);
    // Four pixels straight up or down are enough to end the 3 px dead zone and to fix the
    // direction.
    drag({x(2.5), y(61) + 4.0f}, shift); // mostly vertical: pitch lock
    drag(at(5.0, 63), shift);            // a big sideways move later stays ignored
    up(at(5.0, 63), shift);
    const auto sel = selected();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(notes()[static_cast<std::size_t>(sel[0])].pitch, 63);
    EXPECT_NEAR(notes()[static_cast<std::size_t>(sel[0])].start, 2.0, 1e-9);
}

TEST_F(LanePointerEditing, AShortDragOnASelectedNoteCollapsesTheSelectionUnlessShiftIsHeld)
{
    session.selectAll();
    down(at(2.5, 61));
    // Up to the threshold the gesture still counts as a click, so the selection shrinks to the
    // pressed note, no note moves and no undo step is left.
    drag({x(2.5) + 2.0f, y(61)}); // under 3 px
    up({x(2.5) + 2.0f, y(61)});
    EXPECT_EQ(selected(), std::vector<int>({1}));
    EXPECT_NEAR(notes()[1].start, 2.0, 1e-12);
    EXPECT_TRUE(session.undoStack.empty());

    session.selectAll();
    down(at(2.5, 61), {.shift = true}); // the toggle takes the note out: no gesture at all
    up(at(2.5, 61), {.shift = true});
    EXPECT_EQ(selected(), std::vector<int>({0, 2, 3}));
}

TEST_F(LanePointerEditing, EdgeZonesDecideBetweenResizeAndMove)
{
    const double pixelsPerBeat = session.pixelsPerBeat();
    struct Case
    {
        double widthPixels;
        float offsetPixels; // from the note's start, negative: from its end
        Mode expected;
    };
    // The cases fit an edge zone of a third of the note's width on narrow notes. At 10 px the
    // limit is 3.33, so 3.2 resizes and 3.5 moves; at 15 px it is 5, between 4.9 and 5.1.
    const Case cases[] = {
        {10.0, 3.2f, Mode::ResizeStart}, {10.0, 3.5f, Mode::Move}, {10.0, -3.2f, Mode::ResizeEnd},
        {15.0, 4.9f, Mode::ResizeStart}, {15.0, 5.1f, Mode::Move}, {40.0, -4.9f, Mode::ResizeEnd},
        {40.0, 20.0f, Mode::Move},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.widthPixels << " px at " << c.offsetPixels);
        // Replaces the lane's notes with a single one of the wanted width; the beats come from
        // dividing the pixels by the current zoom.
        notes() = {nurvo::edit::testing::note(8.0, c.widthPixels / pixelsPerBeat, 61)};
        const float xs = x(8.0);
        const float xe = x(8.0 + c.widthPixels / pixelsPerBeat);
        const float px = c.offsetPixels >= 0.0f ? xs + c.offsetPixels : xe + c.offsetPixels;
        down({px, y(61)});
        EXPECT_EQ(editing->mode, c.expected);
        // The cursor has to promise what the press does, so both are checked at the same point.
        EXPECT_EQ(editing->laneCursor(music, {px, y(61)}),
                  c.expected == Mode::Move ? zvui::CursorKind::Default : zvui::CursorKind::ResizeHorizontal);
        up({px, y(61)});
    }
}

TEST_F(LanePointerEditing, ResizingEitherEndIsOneLengthStep)
{
    const double g = session.gridStep();
    // End edge: one beat longer.
    gesture({x(3.0) - 1.0f, y(61)}, {x(4.0) - 1.0f, y(61)});
    EXPECT_NEAR(notes()[1].start, 2.0, 1e-9);
    EXPECT_NEAR(notes()[1].length, 2.0, 1e-9);
    EXPECT_EQ(topLabel(), "Length");
    // Start edge: the start moves right by a grid-rounded amount, the end stays.
    const double shift = std::round(0.5 / g) * g;
    gesture({x(2.0) + 1.0f, y(61)}, {x(2.5) + 1.0f, y(61)});
    // The note now covers beats 2 to 4. What the start gains the length loses, so the end stays at
    // 4.
    EXPECT_NEAR(notes()[1].start, 2.0 + shift, 1e-9);
    EXPECT_NEAR(notes()[1].start + notes()[1].length, 4.0, 1e-9);
    EXPECT_EQ(session.undoStack.size(), 2u);
    session.undo();
    session.undo();
    EXPECT_NEAR(notes()[1].length, 1.0, 1e-9);
}

TEST_F(LanePointerEditing, HoldingESplitsEveryNoteTheDragCrossesInOneStep)
{
    // Stands for the held E key, which turns presses and drags into cuts.
    editing->holdE = true;
    down(at(2.5, 61));
    drag(at(2.6, 61)); // a note is cut once per gesture, however slowly the pointer crosses it
    drag(at(2.8, 61));
    drag(at(4.5, 62));
    up(at(4.5, 62));
    // Note 1 is cut by the press and note 2 when the pointer reaches pitch 62, so four notes
    // become six.
    EXPECT_EQ(notes().size(), 6u);
    EXPECT_EQ(session.undoStack.size(), 1u);
    EXPECT_EQ(topLabel(), "Split");
    session.undo();
    EXPECT_EQ(notes().size(), 4u);

    // With the grid modifier the cut lands on the grid.
    const double g = session.gridStep();
    // 1.3 steps after beat 2 is nearest to the first grid line after it.
    const double beat = 2.0 + g * 1.3;
    down(at(beat, 61), {.ctrl = true});
    up(at(beat, 61), {.ctrl = true});
    ASSERT_EQ(notes().size(), 5u);
    // Index 2 is the right half of the cut note: note 0 and the left half come before it.
    EXPECT_NEAR(notes()[2].start, nurvo::edit::roundToGrid(beat, g), 1e-9);
}

TEST_F(LanePointerEditing, VelocityDragFollowsTheDominantDirection)
{
    const int velocity = notes()[1].velocity;
    const Keys alt{.alt = true};
    down(at(2.5, 61), alt);
    drag({x(2.5) + 1.0f, y(61) - 10.0f}, alt); // mostly up: velocity
    EXPECT_EQ(editing->mode, Mode::Velocity);
    drag({x(2.5) + 30.0f, y(61) - 20.0f}, alt); // stays velocity; sideways does not move
    // One pixel up is one velocity step, counted from the press: 20 px add 20, with 127 as the
    // upper limit.
    EXPECT_EQ(notes()[1].velocity, std::min(velocity + 20, 127));
    EXPECT_NEAR(notes()[1].start, 2.0, 1e-12);
    EXPECT_EQ(session.readoutText, "Vel " + std::to_string(notes()[1].velocity));
    EXPECT_EQ(session.readoutLane, music);
    EXPECT_GE(session.readoutX, 26.0f);
    EXPECT_GE(session.readoutY, 1.0f);
    up({x(2.5) + 30.0f, y(61) - 20.0f}, alt);
    // The readout belongs to the drag, and lane -1 means that none is shown.
    EXPECT_EQ(session.readoutLane, -1);
    EXPECT_EQ(session.undoStack.size(), 1u);
    EXPECT_EQ(topLabel(), "Velocity");

    // Mostly horizontal with the same modifier moves the note (fine, so off the grid).
    gesture(at(2.5, 61), {x(3.0), y(61) + 1.0f}, alt);
    // Alt also switches off the snapping, so the start follows the pixel position and the
    // tolerance is wider than for grid values.
    EXPECT_NEAR(notes()[1].start, 2.5, 1e-4);
    EXPECT_EQ(topLabel(), "Move");
}

TEST_F(LanePointerEditing, TheVelocityReadoutStaysInsideTheNoteArea)
{
    const Keys alt{.alt = true};
    struct Case
    {
        double beat;
        int pitch;
        float dy;
        bool leftOfPointer;
        bool belowPointer;
    };
    const Case cases[] = {
        {2.5, 61, -8.0f, false, false}, // room on the right and above
        {15.6, 61, -8.0f, true, false}, // at the right edge it flips to the left
        {2.5, 63, -8.0f, false, true},  // at the top it goes below the pointer
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.beat << " / " << c.pitch);
        // One beat long around the press point, so the press hits the middle of the note and not
        // an edge zone.
        notes() = {nurvo::edit::testing::note(c.beat - 0.5, 1.0, c.pitch)};
        session.setView(0.0, 16.0);
        // Put the note's row at the top when asked for.
        for (int step = 0; step < 100 && c.belowPointer && session.yOfPitch(music, c.pitch) > 0.0f; ++step)
            session.scrollRows(music, -1);
        ASSERT_GE(session.yOfPitch(music, c.pitch), 0.0f);
        const zvui::Point from = at(c.beat, c.pitch);
        down(from, alt);
        const zvui::Point to = {from.x, from.y + c.dy};
        drag(to, alt);
        ASSERT_EQ(session.readoutLane, music);
        EXPECT_EQ(session.readoutX < to.x, c.leftOfPointer);
        EXPECT_EQ(session.readoutY > to.y, c.belowPointer);
        EXPECT_LE(session.readoutX + session.readoutWidth, 826.0f + 1e-3f);
        EXPECT_GE(session.readoutY, 1.0f);
        up(to, alt);
    }
}

TEST_F(LanePointerEditing, HoverRemembersThePointerAndOtherLanesCannotEndAGesture)
{
    // Hovering is reported as not handled, yet the position is kept.
    EXPECT_FALSE(editing->lanePointer(music, PointerPhase::Hover, {}, {300.0f, 20.0f}));
    EXPECT_EQ(editing->lastPointerLane, music);
    EXPECT_EQ(editing->lastPointer, (zvui::Point{300.0f, 20.0f}));

    down(at(2.5, 61));
    // The gesture belongs to the lane that was pressed. A drag from another lane is refused, and a
    // release there is accepted without closing the open step.
    EXPECT_FALSE(editing->lanePointer(0, PointerPhase::Drag, {}, at(4.5, 61)));
    EXPECT_TRUE(editing->lanePointer(0, PointerPhase::Up, {}, at(4.5, 61)));
    EXPECT_TRUE(session.stepOpen);     // still this lane's gesture
    gesture(at(2.5, 61), at(4.5, 61)); // the next press commits it first
    EXPECT_FALSE(session.stepOpen);
    EXPECT_NEAR(notes()[2].start, 4.0, 1e-9);
}

TEST_F(LanePointerEditing, DoubleClicksAddOnTheGridOrDelete)
{
    const double cell = session.newNoteLength();
    // 0.6 of a cell tells rounding down from rounding to the nearest line: the note has to start
    // at 8.0 and not one cell later.
    const double beat = 8.0 + cell * 0.6;
    down(at(beat, 61), {.clicks = 2});
    up(at(beat, 61));
    ASSERT_EQ(notes().size(), 5u);
    EXPECT_NEAR(notes().back().start, 8.0, 1e-9);
    EXPECT_EQ(topLabel(), "Add Note");
    EXPECT_EQ(auditions.back().first, 61);

    down(at(beat + 4.0, 61), {.alt = true, .clicks = 2});
    // With Alt the note starts where the pointer is instead of on the grid.
    EXPECT_NEAR(notes().back().start, beat + 4.0, 1e-4);

    down(at(2.5, 61), {.clicks = 2});
    // The second double click made six notes, and deleting note 1 leaves five again.
    EXPECT_EQ(notes().size(), 5u);
    EXPECT_EQ(topLabel(), "Delete");
}

TEST_F(LanePointerEditing, ContextClicksSelectTheNoteOrRememberThePlace)
{
    down(at(2.5, 61), {.button = 2});
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(selected(), std::vector<int>({1}));
    // A click on a note leaves no anchor, so the menu has no place to offer for a new note.
    EXPECT_EQ(editing->menuLane, -1);

    down(at(9.3, 62), {.button = 2});
    EXPECT_EQ(editing->menuLane, music);
    EXPECT_EQ(editing->menuPitch, 62);
    EXPECT_NEAR(editing->menuBeat, nurvo::edit::floorToGrid(9.3, session.newNoteLength()), 1e-9);

    // On the other layout Ctrl without Command is a context click too.
    editing->primaryIsCtrl = false;
    down(at(9.3, 62), {.ctrl = true});
    EXPECT_EQ(menus, 3);
    // The context click must not start a gesture, even though it came with the left button.
    EXPECT_EQ(editing->mode, Mode::None);
}

TEST_F(LanePointerEditing, PianoKeysSelectThePitchAndAPressCommitsAHeldChop)
{
    // x = 10 is left of the note area, which begins at 26, so the press lands on a piano key. It
    // selects the notes of that pitch, here note 2, and plays it at velocity 100.
    down({10.0f, y(62)});
    EXPECT_EQ(selected(), std::vector<int>({2}));
    EXPECT_EQ(auditions.back(), std::make_pair(62, 100));

    // A chop stays held, without being final, until the next press commits it. This press is on
    // empty space and would not leave a step of its own.
    session.chop();
    ASSERT_TRUE(session.held);
    down(at(9.0, 60));
    EXPECT_FALSE(session.held);
    EXPECT_EQ(topLabel(), "Chop");
}

TEST_F(LanePointerEditing, ModifierLayouts)
{
    const GestureModifiers windows = editing->resolveModifiers({.ctrl = true});
    EXPECT_TRUE(windows.copy && windows.gridSplit && windows.wheelZoomTime);
    EXPECT_FALSE(windows.fine || windows.context);
    const GestureModifiers windowsAlt = editing->resolveModifiers({.alt = true});
    EXPECT_TRUE(windowsAlt.fine && windowsAlt.velocityDrag && windowsAlt.keepPitch &&
                windowsAlt.wheelZoomRows);

    editing->primaryIsCtrl = false;
    // Compared with the first layout, fine and velocityDrag go from Alt to Command and copy goes
    // from Ctrl to Alt. keepPitch and wheelZoomRows stay on Alt.
    const GestureModifiers mac = editing->resolveModifiers({.command = true});
    EXPECT_TRUE(mac.fine && mac.velocityDrag && mac.gridSplit && mac.wheelZoomTime);
    EXPECT_FALSE(mac.copy || mac.context);
    const GestureModifiers macAlt = editing->resolveModifiers({.alt = true});
    EXPECT_TRUE(macAlt.copy && macAlt.keepPitch && macAlt.wheelZoomRows);
    EXPECT_FALSE(macAlt.fine);
    EXPECT_TRUE(editing->resolveModifiers({.ctrl = true}).context);
    EXPECT_FALSE(editing->resolveModifiers({.ctrl = true, .command = true}).context);
    const GestureModifiers shift = editing->resolveModifiers({.shift = true});
    EXPECT_TRUE(shift.axisLock && shift.toggle && shift.wheelScrollTime);
}

TEST_F(LanePointerEditing, NothingPassesTheGate)
{
    allowed = false;
    EXPECT_FALSE(down(at(2.5, 61)));
    EXPECT_FALSE(editing->laneWheel(music, {}, at(2.5, 61)));
    EXPECT_FALSE(editing->rulerPointer(PointerPhase::Down, {}, {100.0f, 5.0f}));
    EXPECT_FALSE(editing->audioPointer(PointerPhase::Down, {}, {100.0f, 5.0f}));
    EXPECT_FALSE(editing->magnify({100.0f, 100.0f}, 2.0f));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(changes, 0);

    allowed = true;
    // The gate is open again, so what stops this press is the check for finite coordinates.
    EXPECT_FALSE(down({NAN, 10.0f}));
    zvui::WheelEvent broken;
    broken.deltaY = INFINITY;
    // Ctrl makes this a zoom, where an infinite delta would spoil the view length; it must stay
    // exactly as it was.
    broken.ctrl = 1;
    const double length = session.viewLength;
    EXPECT_FALSE(editing->laneWheel(music, broken, at(2.5, 61)));
    EXPECT_EQ(session.viewLength, length);
}

TEST_F(LanePointerEditing, ResetInteractionCommitsTheOpenGestureAndClearsTheMarquee)
{
    down(at(2.5, 61));
    drag(at(4.5, 61));
    editing->resetInteraction();
    EXPECT_FALSE(session.stepOpen);
    EXPECT_EQ(session.undoStack.size(), 1u);
    EXPECT_EQ(editing->mode, Mode::None);
    // The mode is already None, so a late release must neither move the note nor add a second
    // step.
    up(at(4.5, 61)); // the release of the aborted gesture does nothing
    EXPECT_EQ(session.undoStack.size(), 1u);

    down(at(9.0, 63));
    drag(at(11.0, 60));
    ASSERT_EQ(session.marqueeLane, music);
    editing->resetInteraction();
    EXPECT_EQ(session.marqueeLane, -1);
}

// Builds a wheel event from the same modifier set as the pointer helpers; button and clicks are
// ignored. smooth marks deltas that are to be accumulated.
zvui::WheelEvent wheel(float dx, float dy, Keys keys = {}, bool smooth = false)
{
    zvui::WheelEvent event;
    event.deltaX = dx;
    event.deltaY = dy;
    event.shift = keys.shift;
    event.ctrl = keys.ctrl;
    event.alt = keys.alt;
    event.command = keys.command;
    event.isSmooth = smooth ? 1 : 0;
    return event;
}

TEST_F(LanePointerEditing, WheelZoomsAndScrolls)
{
    session.setView(4.0, 8.0);
    const zvui::Point p = {x(6.0), y(61)};
    // A delta of a third halves the view from 8 to 4 beats, and beat 6 stays under the pointer.
    EXPECT_TRUE(editing->laneWheel(music, wheel(0.0f, 1.0f / 3.0f, {.ctrl = true}), p));
    EXPECT_NEAR(session.viewLength, 4.0, 1e-9);
    EXPECT_NEAR(session.beatAtX(p.x), 6.0, 1e-4);

    struct Case
    {
        const char* name;
        zvui::WheelEvent event;
        double expectedStart; // from a view of 4..12
    };
    // Half a unit scrolls by two of the eight visible beats. A positive vertical delta with Shift
    // goes back to 2 and a positive sideways delta forward to 6. Without Shift the larger delta
    // decides, so the 0.1 in the last case does not count.
    const Case cases[] = {
        {"shift scrolls time", wheel(0.0f, 0.5f, {.shift = true}), 2.0},
        {"shift with a sideways delta", wheel(0.5f, 0.0f, {.shift = true}), 6.0},
        {"sideways", wheel(0.5f, 0.1f), 6.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        session.setView(4.0, 8.0);
        editing->laneWheel(music, c.event, p);
        EXPECT_NEAR(session.viewStart, c.expectedStart, 1e-9);
    }
    // x = 830 is past the right edge of the lane at 826.
    EXPECT_FALSE(editing->laneWheel(music, wheel(0.0f, 1.0f), {830.0f, y(61)}));
}

TEST_F(LanePointerEditing, WheelRowsStepTwelveOverTheKeysAndAccumulateInTheNotes)
{
    auto& row = session.rows[music];
    // Clamping may change the 40, so the row actually reached is returned and used as the starting
    // point.
    const auto place = [&]
    {
        row.firstRow = 40;
        session.clampRows(music);
        return row.firstRow;
    };
    struct Case
    {
        const char* name;
        std::vector<float> deltas;
        bool overKeys;
        bool smooth;
        int expectedRows; // scrolled up
    };
    // Over the keys the size of the delta does not matter: one event is always 12 rows, an octave.
    // Over the notes 0.25 gives 2 rows, and a small step still gives at least one. Smooth deltas
    // are added up first: at that rate three times 0.05 is 1.2 rows, of which one is scrolled.
    const Case cases[] = {
        {"keys, tiny", {0.01f}, true, false, 12},
        {"keys, down", {-2.0f}, true, false, -12},
        {"notes, one notch", {0.25f}, false, false, 2},
        {"notes, small step counts one", {0.05f}, false, false, 1},
        {"notes, smooth deltas accumulate", {0.05f, 0.05f, 0.05f}, false, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fraction left over from one case must not count towards the next.
        editing->wheelRemainder = 0.0f;
        const int first = place();
        for (float delta : c.deltas)
            editing->laneWheel(music, wheel(0.0f, delta, {}, c.smooth), {c.overKeys ? 10.0f : x(3.0), y(61)});
        EXPECT_EQ(first - row.firstRow, c.expectedRows);
    }
    place();
    const int count = row.rowCount;
    editing->laneWheel(music, wheel(0.0f, 1.0f / 3.0f, {.alt = true}), {x(3.0), y(61)});
    EXPECT_NEAR(row.rowCount, count / 2.0, 1.0) << "alt zooms the rows";
}

TEST_F(LanePointerEditing, RulerDragZoomsAroundThePressAndDoubleClickFits)
{
    session.setView(0.0, 16.0);
    const zvui::PointerEvent press;
    const zvui::Point from = {x(8.0), 5.0f};
    editing->rulerPointer(PointerPhase::Down, press, from);
    // 40 px down halves the view from 16 to 8 beats around the pressed beat.
    editing->rulerPointer(PointerPhase::Drag, press, {from.x, 45.0f});
    EXPECT_NEAR(session.viewLength, 8.0, 1e-9);
    EXPECT_NEAR(session.beatAtX(from.x), 8.0, 1e-6);
    editing->rulerPointer(PointerPhase::Drag, press, {from.x, 500.0f});
    // The zoom stops at 4 beats, or at the whole length if that is shorter.
    EXPECT_NEAR(session.viewLength, std::min(4.0, session.totalBeats), 1e-9);
    editing->rulerPointer(PointerPhase::Drag, press, {from.x - 100.0f, 5.0f}); // drags the content left
    // Back at the height of the press the length is 16 again, even after the limit was hit: the
    // zoom is worked out from the distance to the press and not added up drag by drag.
    EXPECT_NEAR(session.viewLength, 16.0, 1e-9);
    EXPECT_TRUE(editing->rulerPointer(PointerPhase::Up, press, {from.x - 100.0f, 5.0f}));
    // After the release a drag belongs to no gesture and is refused.
    EXPECT_FALSE(editing->rulerPointer(PointerPhase::Drag, press, {from.x, 45.0f}));

    session.clickNote(music, 2, false);
    zvui::PointerEvent twice;
    twice.clickCount = 2;
    editing->rulerPointer(PointerPhase::Down, twice, from);
    // Note 2 covers beats 4 to 5, so the fitted view has to contain both and be at most 4 beats
    // long.
    EXPECT_LE(session.viewStart, 4.0);
    EXPECT_GE(session.viewStart + session.viewLength, 5.0);
    EXPECT_LE(session.viewLength, 4.0 + 1e-9);
}

TEST_F(LanePointerEditing, AudioStripSeeksAndCommitsOnlyFinalPositions)
{
    session.setView(0.0, 16.0);
    const zvui::PointerEvent left;
    EXPECT_TRUE(editing->audioPointer(PointerPhase::Down, left, {x(3.0), 5.0f}));
    EXPECT_TRUE(editing->audioPointer(PointerPhase::Drag, left, {x(5.0), 5.0f}));
    EXPECT_TRUE(editing->audioPointer(PointerPhase::Drag, left, {900.0f, 5.0f}));
    EXPECT_TRUE(editing->audioPointer(PointerPhase::Up, left, {900.0f, 5.0f}));
    ASSERT_EQ(seeks.size(), 4u);
    // At 50 px per beat, beat 3 is exactly 176 px, so the pairs can be compared without a
    // tolerance. The flag is true for a position that is final: the press and the release after a
    // drag, but not the drags between them.
    EXPECT_EQ(seeks[0], std::make_pair(3.0, true));
    EXPECT_EQ(seeks[1], std::make_pair(5.0, false));
    // x = 900 is past the right edge, so the position is held at the end of the view, beat 16.
    EXPECT_EQ(seeks[3], std::make_pair(16.0, true));

    EXPECT_TRUE(editing->audioPointer(PointerPhase::Down, left, {x(3.0), 5.0f}));
    EXPECT_TRUE(editing->audioPointer(PointerPhase::Up, left, {x(3.0), 5.0f}));
    EXPECT_FALSE(seeks.back().second); // a click without drag already committed on the press

    zvui::PointerEvent right;
    right.button = 2;
    EXPECT_FALSE(editing->audioPointer(PointerPhase::Down, right, {x(3.0), 5.0f}));
    EXPECT_FALSE(editing->audioPointer(PointerPhase::Down, left, {10.0f, 5.0f}));
    // Four calls from the drag and two from the click; the right button and the press over the
    // keys add none.
    EXPECT_EQ(seeks.size(), 6u);
}

TEST_F(LanePointerEditing, MagnifyOnlyInsideTheLaneBand)
{
    session.setView(0.0, 16.0);
    // The three refused calls are too high up, too far right, and a factor of zero.
    EXPECT_FALSE(editing->magnify({100.0f, 30.0f}, 2.0f));
    EXPECT_FALSE(editing->magnify({900.0f, 100.0f}, 2.0f));
    EXPECT_FALSE(editing->magnify({100.0f, 100.0f}, 0.0f));
    EXPECT_TRUE(editing->magnify({x(4.0), 100.0f}, 2.0f));
    // A factor of 2 halves the visible length from 16 to 8 beats.
    EXPECT_NEAR(session.viewLength, 8.0, 1e-9);
    EXPECT_NEAR(session.beatAtX(x(4.0)), 4.0, 1e-6);
}

} // namespace
} // namespace nurvo::ui
