/*
 * Checks how an EditSession takes in analysis snapshots, what it saves and restores, and how
 * snapshot notes and fingerprints behave. An adoption test typically adopts a fixture snapshot,
 * edits a lane, then adopts a changed snapshot and compares lanes, undo steps and markers. Edited
 * lanes are expected to keep their notes and unedited ones to take the new notes, as long as the
 * source is the same. The second snapshot has to differ in something the fingerprint covers, since
 * one equal to the last adopted is refused. The fixture gives each lane four notes, which the
 * expected sizes build on.
 */
#include "plugin/edit/EditSession.h"
#include "plugin/edit/SnapshotNotes.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::edit
{
namespace
{

using testing::readySnapshot;
using testing::sameNotes;
using testing::snapshotNote;

// Replaces lane 1's first note so that the lane counts as edited.
void editMusicLane(EditSession& session)
{
    // A snapshot must have been adopted before, so that lane 1 has a note 0. The click selects it
    // and makes the lane active, which transpose needs; the pair adds one undo step.
    session.clickNote(1, 0, false);
    session.transpose(1);
    // A failing ASSERT here only leaves this helper; the calling test still runs on.
    ASSERT_TRUE(session.lanes[1].edited);
}

TEST(EditSessionAdoption, IgnoresSnapshotsThatAreNotReadyOrAlreadyAdopted)
{
    EditSession session;
    for (SessionStatus status : {SessionStatus::Empty, SessionStatus::Reading, SessionStatus::Analysing,
                                 SessionStatus::Failed})
    {
        SessionSnapshot snapshot = readySnapshot();
        snapshot.status = status;
        // Taken anew for each status, so a refused snapshot has to leave the revision exactly as
        // it was.
        const auto revision = session.revision;
        EXPECT_FALSE(session.adoptSnapshot(snapshot));
        EXPECT_EQ(session.revision, revision);
        EXPECT_FALSE(session.hasSession);
    }
    const SessionSnapshot ready = readySnapshot();
    EXPECT_TRUE(session.adoptSnapshot(ready));
    const auto revision = session.revision;
    // The same content a second time is refused, and the unchanged revision shows that nothing was
    // rebuilt.
    EXPECT_FALSE(session.adoptSnapshot(ready));
    EXPECT_EQ(session.revision, revision);
    EXPECT_TRUE(session.saved()->valid);
    EXPECT_EQ(session.totalBeats, 16.0);
    EXPECT_EQ(session.viewLength, 16.0);
}

TEST(EditSessionAdoption, RedecodingTheSameFileKeepsEditedLanesAndReplacesTheOthers)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot());
    // A parameter step holds no notes. It is recorded before the note edit so that the test can
    // tell which of the two steps outlives the adoption.
    session.recordParameterStep("Sensitivity", {{"sensitivity", 0.5f, 0.7f}});
    editMusicLane(session);
    const Notes edited = session.lanes[1].notes;
    ASSERT_EQ(session.undoStack.size(), 2U);

    SessionSnapshot redecoded = readySnapshot();
    // The extra note changes the fingerprint, without which the snapshot would be refused. It also
    // makes new lanes recognisable: five notes instead of four.
    for (auto& lane : redecoded.lanes)
        lane.notes.push_back(snapshotNote(12.0, 2.0, 70));
    ASSERT_TRUE(session.adoptSnapshot(redecoded));

    EXPECT_TRUE(sameNotes(session.lanes[1].notes, edited));
    EXPECT_TRUE(session.lanes[1].edited);
    // The model follows the new analysis even where the edited notes stay, so here the lane has
    // four notes against five in its model.
    EXPECT_EQ(session.lanes[1].model.size(), 5U);
    for (std::size_t lane : {0U, 2U})
    {
        EXPECT_FALSE(session.lanes[lane].edited);
        EXPECT_EQ(session.lanes[lane].notes.size(), 5U);
        EXPECT_TRUE(sameNotes(session.lanes[lane].notes, session.lanes[lane].model));
    }
    // The transpose step is gone and the parameter step remains, now at index 0.
    ASSERT_EQ(session.undoStack.size(), 1U);
    EXPECT_EQ(session.undoStack[0].label, "Sensitivity");
    EXPECT_EQ(session.activeLane, 1); // same source: the active lane stays
}

TEST(EditSessionAdoption, ATempoChangeKeepsEditedNotesAtTheirTimeInSeconds)
{
    // Eight seconds at 120 bpm are 16 beats, at 60 bpm only 8. Beat 8 lies at 4 seconds in the old
    // tempo, which is beat 4 in the new one, so starts, lengths and the marker are halved. Halving
    // is exact in binary, hence the plain equality checks.
    EditSession session;
    session.adoptSnapshot(readySnapshot("take.wav", 8.0, 120.0));
    session.addNote(1, 8.0, 72);
    // Index 4 is the added note, behind the lane's own four. The length is written straight into
    // the list; the lane already counts as edited through addNote.
    session.lanes[1].notes[4].length = 2.0; // an edited note 2 beats long
    session.setInsertMarker(8.0);
    ASSERT_EQ(session.lanes[1].notes[4].start, 8.0);

    ASSERT_TRUE(session.adoptSnapshot(readySnapshot("take.wav", 8.0, 60.0)));
    const Note& moved = session.lanes[1].notes[4];
    EXPECT_EQ(moved.start, 4.0);
    EXPECT_EQ(moved.length, 1.0);
    EXPECT_EQ(moved.pitch, 72);
    EXPECT_EQ(session.insertMarker, 4.0);
    EXPECT_EQ(session.bpm, 60.0);
    EXPECT_EQ(session.totalBeats, 8.0);
    // The view is expected to cover the whole shorter timeline again.
    EXPECT_EQ(session.viewStart, 0.0);
    EXPECT_EQ(session.viewLength, 8.0);
}

TEST(EditSessionAdoption, ALeadInChangeShiftsEditedLanesOnly)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot());
    editMusicLane(session);
    const Notes edited = session.lanes[1].notes;

    SessionSnapshot withLead = readySnapshot();
    withLead.leadBeats = 4.0;
    // The snapshot's own notes already include the lead-in. An unedited lane takes them as they
    // are, so lane 0 starts at 4; shifting it as well would give 8.
    for (auto& lane : withLead.lanes)
        for (auto& n : lane.notes)
            n.start += 4.0;
    ASSERT_TRUE(session.adoptSnapshot(withLead));
    for (std::size_t i = 0; i < edited.size(); ++i)
        EXPECT_EQ(session.lanes[1].notes[i].start, edited[i].start + 4.0);
    EXPECT_EQ(session.lanes[0].notes[0].start, 4.0);

    // Back to no lead-in with notes before it: a start that would be negative becomes 0.
    session.lanes[1].notes[0].start = 1.0;
    // Writing to the notes directly does not set the flag, so the test states it itself. Going
    // from 4 beats of lead-in to none moves the start from 1 to -3, which is then limited to 0.
    session.lanes[1].edited = true;
    SessionSnapshot noLead = readySnapshot();
    // Adopted although it matches the test's first snapshot: the comparison is with the one
    // adopted last, whose lead-in differs.
    ASSERT_TRUE(session.adoptSnapshot(noLead));
    EXPECT_EQ(session.lanes[1].notes[0].start, 0.0);
}

TEST(EditSessionAdoption, AnotherSourceReplacesEveryEditAndClearsTheMarkers)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot());
    editMusicLane(session);
    session.setRange(1.0, 3.0);
    session.setDrawMode(true);

    SessionSnapshot other = readySnapshot();
    // The smallest possible change of the duration, with the file name kept, already makes it
    // another source; the comparison has no tolerance.
    other.seconds = std::nextafter(other.seconds, 100.0);
    ASSERT_TRUE(session.adoptSnapshot(other));
    EXPECT_FALSE(session.lanes[1].edited);
    EXPECT_TRUE(sameNotes(session.lanes[1].notes, session.lanes[1].model));
    // -1 stands for no active lane, and likewise for an unset range or marker.
    EXPECT_EQ(session.activeLane, -1);
    EXPECT_EQ(session.rangeStart, -1.0);
    EXPECT_EQ(session.rangeEnd, -1.0);
    EXPECT_EQ(session.insertMarker, -1.0);
    EXPECT_FALSE(session.drawMode);
    EXPECT_TRUE(session.undoStack.empty());
}

TEST(EditSessionAdoption, SilentLanesHaveAnEmptyModelAndKeepOnlyTheirEdits)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot());
    editMusicLane(session);
    SessionSnapshot silent = readySnapshot();
    // Only the status changes; the snapshot still carries notes for these lanes. The empty model
    // therefore comes from the status, not from missing notes.
    silent.lanes[1].status = LaneStatus::Silent;
    silent.lanes[2].status = LaneStatus::Silent;
    ASSERT_TRUE(session.adoptSnapshot(silent));
    EXPECT_TRUE(session.lanes[1].model.empty());
    // The edited lane keeps its four notes although its model is empty; lane 2, without edits,
    // ends up empty.
    EXPECT_EQ(session.lanes[1].notes.size(), 4U);
    EXPECT_TRUE(session.lanes[2].silent);
    EXPECT_TRUE(session.lanes[2].notes.empty());
}

// A drag still open when a re-decoding arrives is committed, so its lane counts as edited and keeps the drag.
TEST(EditSessionAdoption, AnOpenGestureIsCommittedBeforeTheNewNotesAreChosen)
{
    EditSession session;
    session.adoptSnapshot(readySnapshot());
    session.clickNote(2, 0, false);
    session.beginGesture(2);
    session.dragMove(1.0, 0, false);
    // An open drag has not marked the lane yet. Without a commit first, adoption would take the
    // lane for unedited and replace the dragged notes.
    ASSERT_FALSE(session.lanes[2].edited);

    SessionSnapshot redecoded = readySnapshot();
    redecoded.lanes[2].notes.push_back(snapshotNote(14.0, 1.0, 50));
    ASSERT_TRUE(session.adoptSnapshot(redecoded));
    EXPECT_FALSE(session.stepOpen);
    EXPECT_EQ(session.gestureLane, -1);
    EXPECT_TRUE(session.lanes[2].edited);
    // Four notes, not five: the note added at beat 14 stays out of the lane because the drag
    // counts as an edit.
    ASSERT_EQ(session.lanes[2].notes.size(), 4U);
    EXPECT_EQ(session.lanes[2].notes[0].start, 1.0);
    EXPECT_TRUE(session.saved()->lanes[2].edited);

    session.dragMove(3.0, 0, false); // the gesture is over: late updates do nothing
    EXPECT_EQ(session.lanes[2].notes[0].start, 1.0);
}

TEST(EditSessionAdoption, SnapshotNotesConvert)
{
    // Each note tests other limits, and they are given out of order. Sorting by start puts the
    // third one at index 1 and the second at index 2.
    const std::vector<nurvo::Note> source{snapshotNote(-1.0, 0.0, 15, 0.5f), snapshotNote(2.0, 1.0, 120, 0.0f),
                                          snapshotNote(1.0, 1.0, 60, 1.0f)};
    const Notes converted = toEditNotes(source);
    ASSERT_EQ(converted.size(), 3U);
    EXPECT_EQ(converted[0].start, 0.0);
    EXPECT_EQ(converted[0].length, minNoteLength);
    EXPECT_EQ(converted[0].pitch, 21);
    // 0.5 * 127 is 63.5, and lroundf rounds halves away from zero.
    EXPECT_EQ(converted[0].velocity, 64);
    EXPECT_EQ(converted[1].velocity, 127);
    EXPECT_EQ(converted[2].pitch, 108);
    EXPECT_EQ(converted[2].velocity, 1);

    Notes selected = converted;
    selected[1].selected = true;
    const auto back = toNotes(selected);
    EXPECT_TRUE(back[1].selected);
    // The rounded step comes back, about 0.504, rather than the 0.5 that went in.
    EXPECT_FLOAT_EQ(back[0].velocity, 64.0f / 127.0f);
}

TEST(EditSessionAdoption, FingerprintFollowsTheResultOnly)
{
    SessionSnapshot a = readySnapshot();
    SessionSnapshot b = a;
    // Wave data, serial and part are not hashed, so changing them must not make a result look new.
    b.waveMax = {0.5f};
    b.serial = 7;
    b.lanes[0].part = 2;
    EXPECT_EQ(fingerprint(a), fingerprint(b));
    b.lanes[0].notes[0].velocity = 0.1f;
    EXPECT_NE(fingerprint(a), fingerprint(b));
    // Undoes the velocity change, so that the mode alone accounts for the next difference.
    b = a;
    b.single = true;
    EXPECT_NE(fingerprint(a), fingerprint(b));
}

TEST(EditSessionSaved, PublishedBeforeAnyAdoption)
{
    EditSession session;
    // One toggle turns snap off, so the saved record must show the current grid even while it is
    // not valid for lack of a session.
    session.toggleSnap();
    const auto saved = session.saved();
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->valid);
    EXPECT_TRUE(saved->lanes[0].notes.empty());
    EXPECT_FALSE(saved->grid.snap);
    EXPECT_EQ(saved->bpm, 120.0);
}

TEST(EditSessionSaved, PublishThenRestoreIntoAFreshSessionGivesIdenticalLanes)
{
    EditSession session;
    // 10 seconds at 96 bpm give the 16 beats expected after the restore.
    session.adoptSnapshot(readySnapshot("vox.wav", 10.0, 96.0));
    editMusicLane(session);
    // Lane 0 is edited by a deletion and lane 1 by a transposition, while lane 2 only gets a
    // selection and must stay unedited.
    session.clickNote(0, 1, false);
    session.deleteNote(0, 1);
    session.clickNote(2, 2, false); // a selection is not saved
    session.setShowAllLanes(true);
    const auto saved = session.saved();
    for (const Lane& lane : saved->lanes)
        for (const Note& n : lane.notes)
            EXPECT_FALSE(n.selected);

    EditSession fresh;
    fresh.restore(*saved);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(sameNotes(fresh.lanes[i].notes, saved->lanes[i].notes)) << i;
        EXPECT_TRUE(sameNotes(fresh.lanes[i].model, saved->lanes[i].model)) << i;
        EXPECT_EQ(fresh.lanes[i].edited, saved->lanes[i].edited) << i;
    }
    EXPECT_TRUE(fresh.lanes[0].edited && fresh.lanes[1].edited && !fresh.lanes[2].edited);
    EXPECT_EQ(fresh.bpm, 96.0);
    EXPECT_EQ(fresh.fileName, "vox.wav");
    EXPECT_TRUE(fresh.showAllLanes);
    EXPECT_EQ(fresh.totalBeats, 16.0);

    // The restored session must publish the same notes in turn, so saving and restoring again
    // loses nothing.
    const auto again = fresh.saved();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sameNotes(again->lanes[i].notes, saved->lanes[i].notes));

    // The analysis these lanes came from, handed over again, is ignored: the restored edits stay.
    SessionSnapshot original = readySnapshot("vox.wav", 10.0, 96.0);
    EXPECT_FALSE(fresh.adoptSnapshot(original));
    EXPECT_TRUE(fresh.lanes[1].edited);
}

TEST(EditSessionSaved, RestoreNormalisesTempoAndLeadIn)
{
    Saved record;
    record.valid = true;
    record.bpm = 0.0;
    record.leadBeats = -2.0;
    record.seconds = 4.0;
    // Given out of order on purpose: the note at beat 2 moves to index 1, where the test expects
    // it unselected.
    record.lanes[0].notes = {testing::note(2, 1, 60, 90, true), testing::note(1, 1, 60)};
    EditSession session;
    session.restore(record);
    // A tempo of 0 cannot convert seconds to beats, so the default of 120 takes its place; the
    // negative lead-in becomes 0.
    EXPECT_EQ(session.bpm, 120.0);
    EXPECT_EQ(session.leadBeats, 0.0);
    EXPECT_EQ(session.lanes[0].notes[0].start, 1.0); // sorted
    EXPECT_FALSE(session.lanes[0].notes[1].selected);
    EXPECT_TRUE(session.hasSession);
}

} // namespace
} // namespace nurvo::edit
