#include "plugin/edit/Clipboard.h"
#include "plugin/edit/EditSession.h"
#include "plugin/edit/NoteCommands.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace nurvo::edit
{
namespace
{

using testing::keepsInvariants;
using testing::readySnapshot;
using testing::sameNotes;
using testing::snapshotNote;

EditSession& adopted(EditSession& session, double seconds = 8.0)
{
    session.adoptSnapshot(readySnapshot("take.wav", seconds));
    return session;
}

int selectedCount(const Notes& notes)
{
    int count = 0;
    for (const Note& n : notes)
        count += n.selected ? 1 : 0;
    return count;
}

TEST(EditSessionSelection, ClickingAnotherLaneMovesTheFocus)
{
    EditSession session;
    adopted(session).clickNote(0, 1, false);
    session.clickNote(0, 2, true);
    session.clickNote(0, 1, false); // already selected: the multiple selection stays for a drag
    EXPECT_EQ(selectedCount(session.lanes[0].notes), 2);

    session.setInsertMarker(2.0);
    session.clickNote(1, 0, false);
    EXPECT_EQ(session.activeLane, 1);
    EXPECT_EQ(selectedCount(session.lanes[0].notes), 0);
    EXPECT_EQ(session.insertMarker, -1.0);
    EXPECT_TRUE(session.lanes[1].notes[0].selected);
}

TEST(EditSessionSelection, RangesMarkersAndNextNote)
{
    EditSession session;
    adopted(session).setActiveLane(0);
    session.setRange(5.0, 3.0);
    EXPECT_EQ(session.rangeStart, 3.0);
    EXPECT_EQ(session.rangeEnd, 5.0);
    session.setRange(4.0, 4.0);
    EXPECT_EQ(session.rangeStart, -1.0);
    EXPECT_EQ(session.insertMarker, 4.0);
    session.setRange(-3.0, 100.0);
    EXPECT_EQ(session.rangeStart, 0.0);
    EXPECT_EQ(session.rangeEnd, session.totalBeats);

    EditSession fresh;
    adopted(fresh).setActiveLane(0);
    fresh.moveInsertMarker(1); // unset: the first grid line after beat 0
    EXPECT_EQ(fresh.insertMarker, fresh.gridStep());
    fresh.moveInsertMarkerToNoteEdge(1);
    EXPECT_EQ(fresh.insertMarker, 1.0); // the end of the first note
    fresh.insertMarkerToEnd();
    EXPECT_EQ(fresh.insertMarker, 16.0);

    fresh.setInsertMarker(2.0);
    fresh.selectNext(1, false); // a note starting exactly at the marker counts
    EXPECT_TRUE(fresh.lanes[0].notes[1].selected);
    fresh.selectNext(1, true);
    EXPECT_EQ(selectedCount(fresh.lanes[0].notes), 2);
    fresh.selectNext(-1, false);
    EXPECT_TRUE(fresh.lanes[0].notes[0].selected);
    EXPECT_EQ(selectedCount(fresh.lanes[0].notes), 1);

    fresh.extendRangeTo(6.0);
    fresh.extendRangeStep(1);
    EXPECT_EQ(fresh.rangeStart, 2.0);
    EXPECT_EQ(fresh.rangeEnd, 6.0 + fresh.gridStep());
    fresh.toggleRangeSelection(); // notes starting in 2..6.25 become the selection
    EXPECT_EQ(selectedCount(fresh.lanes[0].notes), 3);
    EXPECT_EQ(fresh.insertMarker, 2.0);
    EXPECT_EQ(fresh.rangeStart, -1.0);
}

TEST(EditSessionClipboard, SharedAcrossLanesAndSessions)
{
    EditSession first;
    EditSession second;
    adopted(first);
    adopted(second);

    clipboard().replace({testing::note(0, 1, 30)});
    first.setActiveLane(0);
    first.copy(); // nothing selected, no range: the clipboard stays
    ASSERT_EQ(clipboard().contents().size(), 1U);
    EXPECT_EQ(clipboard().contents()[0].pitch, 30);

    first.setRange(2.0, 6.0);
    first.copy(); // the notes starting in the range, without selecting them in the lane
    EXPECT_EQ(selectedCount(first.lanes[0].notes), 0);
    ASSERT_EQ(clipboard().contents().size(), 2U);
    EXPECT_FALSE(clipboardEmpty());

    second.setActiveLane(2);
    second.setInsertMarker(9.0);
    second.paste();
    ASSERT_EQ(second.lanes[2].notes.size(), 6U);
    EXPECT_EQ(second.undoStack.back().label, "Paste");
    int pasted = 0;
    for (const Note& n : second.lanes[2].notes)
        if (n.selected)
        {
            EXPECT_TRUE(n.pitch == 49 || n.pitch == 50);
            EXPECT_EQ(n.start, n.pitch == 49 ? 9.0 : 11.0);
            ++pasted;
        }
    EXPECT_EQ(pasted, 2);

    // Without marker and range the notes keep the times they had.
    EditSession third;
    adopted(third).setActiveLane(1);
    third.paste();
    EXPECT_EQ(third.lanes[1].notes.size(), 6U);
    EXPECT_TRUE(third.lanes[1].notes[1].selected); // pitch 49 at beat 2 sorts before the lane's own note there
    EXPECT_EQ(third.lanes[1].notes[1].start, 2.0);
}

TEST(EditSessionEditing, DuplicatingARangeMovesTheWholeRangeAndStaysOnTheTimeline)
{
    EditSession session;
    adopted(session, 4.0).setActiveLane(0); // an 8-beat timeline, notes at 0, 2, 4, 6
    session.setRange(2.0, 4.0);
    session.duplicate();
    EXPECT_EQ(session.lanes[0].notes.size(), 5U);
    EXPECT_EQ(session.rangeStart, 4.0);
    EXPECT_EQ(session.rangeEnd, 6.0);
    EXPECT_EQ(session.rangeAnchor, 4.0);
    EXPECT_EQ(session.rangeHead, 6.0);

    session.duplicate(); // again: the copies just made, which are selected
    EXPECT_EQ(session.lanes[0].notes.size(), 6U);
    EXPECT_EQ(selectedCount(session.lanes[0].notes), 1);
    EXPECT_EQ(session.rangeStart, 6.0);
    EXPECT_EQ(session.rangeEnd, 8.0);

    // Extending after a duplicate grows from where the range now is.
    session.extendRangeTo(7.0);
    EXPECT_EQ(session.rangeStart, 6.0);
    EXPECT_EQ(session.rangeEnd, 7.0);

    session.setRange(6.0, 8.0);
    session.duplicate(); // past the end of the timeline: the range closes at its end
    EXPECT_EQ(session.rangeStart, -1.0);
    EXPECT_EQ(session.insertMarker, 8.0);
    EXPECT_EQ(session.rangeAnchor, 8.0);
    EXPECT_EQ(session.rangeHead, 8.0);
}

TEST(EditSessionEditing, DrawingATrail)
{
    EditSession session;
    adopted(session).clickNote(1, 0, false);
    session.setDrawMode(true);
    session.beginGesture(1);
    const double length = session.newNoteLength();
    session.drawNote(8.0, 70);
    EXPECT_EQ(selectedCount(session.lanes[1].notes), 1); // the first note deselects the lane
    session.drawNote(8.0 + length / 2, 70);             // over the note just drawn
    session.drawNote(8.0 + length, 70);
    session.drawNote(9.0, 10); // outside the keys
    session.drawNote(0.5, 60); // over an existing note of that pitch (0..1)
    session.endGesture();
    EXPECT_EQ(session.lanes[1].notes.size(), 6U);
    EXPECT_EQ(selectedCount(session.lanes[1].notes), 2);
    ASSERT_EQ(session.undoStack.size(), 1U);
    EXPECT_EQ(session.undoStack[0].label, "Draw Notes");
}

TEST(EditSessionEditing, HeldChopIsOneStep)
{
    EditSession session;
    adopted(session).selectNote(0, 0);
    session.selectInRect(0.0, 2.5, 21, 108, false); // notes at 0 and 2
    session.chop();
    EXPECT_TRUE(session.held);
    EXPECT_EQ(session.gestureSelectedLength(), 1.0);
    session.chopParts(3);
    session.chopParts(4);
    session.endGesture();
    ASSERT_EQ(session.undoStack.size(), 1U);
    EXPECT_EQ(session.undoStack[0].label, "Chop");
    ASSERT_EQ(session.lanes[0].notes.size(), 10U);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(session.lanes[0].notes[static_cast<std::size_t>(i)].start, 0.25 * i);
        EXPECT_EQ(session.lanes[0].notes[static_cast<std::size_t>(i)].length, 0.25);
    }

    EditSession plain;
    adopted(plain).setActiveLane(0);
    plain.chop(); // no selection, no range, no marker
    EXPECT_TRUE(plain.undoStack.empty());
    plain.setInsertMarker(0.5);
    plain.chop();
    ASSERT_EQ(plain.undoStack.size(), 1U);
    EXPECT_EQ(plain.undoStack[0].label, "Split");
    EXPECT_EQ(plain.lanes[0].notes.size(), 5U);
}

// A note moved to a lane whose rows showed other pitches shows there at once; the rows it needed are added
// to those shown, or, where the lane cannot hold them all, the moved notes' rows are shown.
TEST(EditSessionEditing, MovedNotesShowInTheirNewLane)
{
    const auto visible = [](const EditSession& s, int lane, int pitch)
    {
        const auto rows = s.visibleRows(lane);
        return std::find(rows.begin(), rows.end(), pitch) != rows.end();
    };
    for (const int from : {2, 0})
    {
        SCOPED_TRACE(from);
        EditSession session;
        adopted(session);
        const int to = 2 - from;
        const int pitch = session.lanes[static_cast<std::size_t>(from)].notes[3].pitch;
        ASSERT_FALSE(visible(session, to, pitch)) << "the fixture's lanes show apart pitches";
        const auto shownBefore = session.visibleRows(to);
        session.setActiveLane(from);
        session.selectNote(from, 3);
        session.moveToLane(to);
        EXPECT_TRUE(visible(session, to, pitch));
        for (const int old : shownBefore)
            EXPECT_TRUE(visible(session, to, old)) << "row " << old << " went away";
    }

    // A lane too low for the moved notes and its own rows at once shows the moved notes.
    EditSession narrow;
    adopted(narrow);
    narrow.setLaneHeights(110.0f, 204.0f, 30.0f);
    narrow.setActiveLane(0);
    narrow.selectAll();
    narrow.moveToLane(2);
    for (const Note& note : narrow.lanes[2].notes)
        if (note.selected)
            EXPECT_TRUE(visible(narrow, 2, note.pitch)) << note.pitch;

    // A lane folded to its scale shows every key once a moved note lies off the scale, even one between
    // moved notes on it.
    EditSession folded;
    adopted(folded);
    folded.setKey(Key{0, false});
    folded.setActiveLane(2);
    folded.toggleFoldToScale();
    ASSERT_EQ(folded.rows[2].mode, 2);
    Notes& moving = folded.lanes[0].notes;
    ASSERT_GE(moving.size(), 3U);
    for (Note& note : moving)
        note.selected = false;
    const int pitches[] = {60, 61, 64};
    for (std::size_t i = 0; i < 3; ++i)
    {
        moving[i].pitch = pitches[i];
        moving[i].selected = true;
    }
    folded.setActiveLane(0);
    folded.moveToLane(2);
    for (const int pitch : pitches)
        EXPECT_TRUE(visible(folded, 2, pitch)) << pitch;
}

TEST(EditSessionEditing, OperationsThatNeedSomethingDoNothingWithoutIt)
{
    EditSession session;
    session.addVelocity(4); // no session
    adopted(session);
    session.transpose(3); // no active lane
    session.setActiveLane(0);
    session.fitToRange(); // no range
    clipboard().replace({});
    session.moveToLane(0);
    EXPECT_TRUE(session.undoStack.empty());

    session.setRange(8.0, 12.0);
    session.selectNote(0, 0);
    session.fitToRange(); // the selected note stretched over the range
    EXPECT_EQ(session.undoStack.back().label, "Fit to Time Range");
    EXPECT_EQ(session.lanes[0].notes.back().start, 8.0);
    EXPECT_EQ(session.lanes[0].notes.back().length, 4.0);

    session.toggleActive();
    EXPECT_EQ(session.undoStack.back().label, "Deactivate");
    session.toggleActive();
    EXPECT_EQ(session.undoStack.back().label, "Activate");
}

// Random session operations keep every lane sorted and in range, and undoing every step gives the start back.
TEST(EditSessionEditing, RandomOperationsUndoBackToTheStart)
{
    const auto seed = static_cast<unsigned>(std::random_device{}());
    std::printf("random session sequence seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> beat(0.0, 16.0);
    std::uniform_int_distribution<int> small(-6, 6);
    std::uniform_int_distribution<int> operation(0, 19);

    EditSession session;
    adopted(session);
    const EditLanes start = session.lanes;
    for (int i = 0; i < 150; ++i)
    {
        const int lane = std::abs(small(random)) % 3;
        switch (operation(random))
        {
        case 0: session.addNote(lane, beat(random), 40 + small(random) * 5); break;
        case 1: session.selectInRect(beat(random), beat(random), 30, 90, false); break;
        case 2: session.clickNote(lane, std::abs(small(random)), small(random) > 0); break;
        case 3: session.transpose(small(random) * 7); break;
        case 4: session.moveStep(small(random)); break;
        case 5: session.lengthStep(small(random)); break;
        case 6: session.addVelocity(small(random) * 30); break;
        case 7: session.quantize(0.5); break;
        case 8: session.join(); break;
        case 9: session.chop(); session.chopParts(std::abs(small(random))); break;
        case 10: session.setRange(beat(random), beat(random)); break;
        case 11: session.duplicate(); break;
        case 12: session.copy(); session.setInsertMarker(beat(random)); session.paste(); break;
        case 13: session.removeSelection(); break;
        case 14: session.moveToLane(lane); break;
        case 15:
            session.beginGesture(lane);
            session.dragMove(beat(random) - 8.0, small(random), small(random) > 0);
            session.dragLength(small(random) > 0, small(random) * 0.25);
            break;
        case 16: session.endGesture(); break;
        case 17: session.toggleActive(); break;
        case 18: session.resetLane(lane); break;
        case 19: session.fitToRange(); break;
        default: break;
        }
        for (const Lane& l : session.lanes)
            ASSERT_TRUE(keepsInvariants(l.notes, 1e-300)) << "at step " << i;
    }
    session.endGesture();
    ASSERT_LE(session.undoStack.size(), EditSession::undoLimit);
    while (session.undo())
    {
    }
    for (std::size_t i = 0; i < 3; ++i)
    {
        Notes notes = session.lanes[i].notes;
        cmd::deselectAll(notes);
        EXPECT_TRUE(sameNotes(notes, start[i].notes)) << "lane " << i;
        EXPECT_FALSE(session.lanes[i].edited);
    }
}

} // namespace
} // namespace nurvo::edit
