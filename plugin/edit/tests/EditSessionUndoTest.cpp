/*
 * Checks how an EditSession records, undoes and redoes steps, starting from a session filled by a
 * ready snapshot. An edit that changes something puts the earlier state on undoStack and empties
 * redoStack; undo and redo then pass the step between the two stacks. A drag runs from
 * beginGesture through its drag calls to endGesture and leaves one step at most. Calls with no net
 * effect must leave both stacks as they were.
 */
#include "plugin/edit/EditSession.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nurvo::edit
{
namespace
{

using testing::readySnapshot;
using testing::sameNotes;

// Hands back the session it was given, so a test can chain its first selection onto the adoption.
// The note indexes used in the tests depend on what readySnapshot puts in each lane.
EditSession& adopted(EditSession& session)
{
    session.adoptSnapshot(readySnapshot());
    return session;
}

TEST(EditSessionUndo, TwoHundredAndOneStepsGiveExactlyTwoHundredUndos)
{
    EditSession session;
    adopted(session).selectNote(1, 0);
    const Notes original = session.lanes[1].notes;
    // The alternating amounts keep every call a real change even at a velocity ceiling of 127: -1
    // gives 126 and +2 is clamped back to 127. A steady +1 would stall there and stop making
    // steps.
    for (int i = 0; i < 201; ++i)
        session.addVelocity(i % 2 == 0 ? -1 : 2);
    EXPECT_EQ(session.undoStack.size(), 200U);

    int undone = 0;
    // undo returns false once the stack is empty, which ends the loop.
    while (session.undo())
        ++undone;
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(session.redoStack.size(), 200U);
    // The oldest step fell off: the first velocity change stays.
    EXPECT_EQ(session.lanes[1].notes[0].velocity, original[0].velocity - 1);

    int redone = 0;
    while (session.redo())
        ++redone;
    EXPECT_EQ(redone, 200);
    EXPECT_EQ(session.undoStack.size(), 200U);
}

TEST(EditSessionUndo, AGestureUpdatedFiftyTimesCommitsOneStep)
{
    EditSession session;
    adopted(session).clickNote(0, 1, false);
    const Lane before = session.lanes[0];
    session.beginGesture(0);
    // Each dragMove gives the whole offset from the start of the gesture, not an increment. The
    // last call, i = 50, therefore decides the result: 5.0 beats and 50 % 3 = 2 semitones.
    for (int i = 1; i <= 50; ++i)
        session.dragMove(0.1 * i, i % 3, false);
    session.endGesture();

    ASSERT_EQ(session.undoStack.size(), 1U);
    const auto& step = session.undoStack.back();
    EXPECT_EQ(step.label, "Move");
    // A step holds a lane's state from before the edit, and only for lanes the edit touched; the
    // other entries stay empty.
    ASSERT_TRUE(step.lanes[0].has_value());
    EXPECT_FALSE(step.lanes[1] || step.lanes[2]);
    EXPECT_TRUE(sameNotes(step.lanes[0]->notes, before.notes));
    EXPECT_DOUBLE_EQ(session.lanes[0].notes.back().start, 2.0 + 5.0); // sorted after the note at 6
    EXPECT_EQ(session.lanes[0].notes.back().pitch, before.notes[1].pitch + 2);
    EXPECT_TRUE(session.lanes[0].edited);

    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(sameNotes(session.lanes[0].notes, before.notes));
    // The edited flag is restored with the notes, so undoing the only edit leaves the lane
    // unedited again.
    EXPECT_FALSE(session.lanes[0].edited);
}

TEST(EditSessionUndo, ADragBackToTheStartRecordsNothing)
{
    EditSession session;
    adopted(session).clickNote(0, 1, false);
    session.beginGesture(0);
    session.dragMove(2.0, 1, false);
    // Returning to offset zero puts the note back where it began. The gesture as a whole then
    // changed nothing, so endGesture adds no step even though an earlier dragMove did move the
    // note.
    session.dragMove(0.0, 0, false);
    session.endGesture();
    EXPECT_TRUE(session.undoStack.empty());
    EXPECT_FALSE(session.lanes[0].edited);
}

// A key command that arrives while a drag is open commits the drag first, so both are undoable.
TEST(EditSessionUndo, AKeyCommandMidGestureCommitsTheOpenStep)
{
    EditSession session;
    adopted(session).clickNote(0, 0, false);
    const Notes before = session.lanes[0].notes;
    session.beginGesture(0);
    session.dragMove(1.0, 0, false);
    // transpose has to close the open gesture before it makes its own change. Otherwise both edits
    // would fall into one step, or the drag would be lost.
    session.transpose(2);

    ASSERT_EQ(session.undoStack.size(), 2U);
    EXPECT_EQ(session.undoStack[0].label, "Move");
    EXPECT_EQ(session.undoStack[1].label, "Transpose");
    session.dragMove(3.0, 0, false); // the drag was ended by the command
    session.endGesture();
    EXPECT_EQ(session.undoStack.size(), 2U);

    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(sameNotes(session.lanes[0].notes, before));

    // Undo in the middle of a drag undoes that drag.
    session.beginGesture(0);
    session.dragVelocity(10);
    // No endGesture came first: undo itself closes the open step and takes it back, so stepOpen
    // must be false afterwards.
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(sameNotes(session.lanes[0].notes, before));
    EXPECT_FALSE(session.stepOpen);
}

TEST(EditSessionUndo, SelectionMarkersAndZoomMakeNoStepAndKeepRedo)
{
    EditSession session;
    adopted(session).selectNote(0, 0);
    session.addVelocity(5);
    session.undo();
    ASSERT_EQ(session.redoStack.size(), 1U);
    session.selectAll();
    session.setInsertMarker(3.0);
    session.setRange(1.0, 2.0);
    session.zoomTime(1);
    session.scrollRows(0, 3);
    // A gesture without any drag call is also no edit, so closing it must not empty the redo
    // stack.
    session.beginGesture(0);
    session.endGesture();
    EXPECT_TRUE(session.undoStack.empty());
    EXPECT_EQ(session.redoStack.size(), 1U);

    session.addVelocity(1);
    EXPECT_TRUE(session.redoStack.empty());
}

TEST(EditSessionUndo, ParameterSteps)
{
    EditSession session;
    std::vector<std::pair<std::string, float>> applied;
    session.applyParameter = [&](const std::string& id, float value) { applied.emplace_back(id, value); };

    session.recordParameterStep("Nothing", {{"hold", 0.5f, 0.5f}});
    EXPECT_TRUE(session.undoStack.empty());

    adopted(session).selectNote(0, 0);
    session.addVelocity(3);
    session.undo();
    ASSERT_EQ(session.redoStack.size(), 1U);
    // An entry is an id, its old value and its new value. With old and new equal there is nothing
    // to record, and the redo step made above must survive.
    session.recordParameterStep("Nothing", {{"hold", 0.5f, 0.5f}});
    EXPECT_EQ(session.redoStack.size(), 1U);

    // Of the three entries "hold" is unchanged and is dropped, so the step stores two.
    session.recordParameterStep("Settings", {{"sensitivity", 0.2f, 0.4f}, {"hold", 0.5f, 0.5f}, {"minLength", 0.1f, 0.3f}});
    EXPECT_TRUE(session.redoStack.empty());
    ASSERT_EQ(session.undoStack.size(), 1U);
    EXPECT_EQ(session.undoStack[0].params.size(), 2U);
    // A parameter step belongs to no lane, which is marked by -1.
    EXPECT_EQ(session.undoStack[0].lane, -1);

    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.redo());
    // Undo applies the old values from last to first, redo the new values from first to last.
    // Recording a step does not call applyParameter, so these four calls are the whole list.
    const std::vector<std::pair<std::string, float>> expected{
        {"minLength", 0.1f}, {"sensitivity", 0.2f}, {"sensitivity", 0.4f}, {"minLength", 0.3f}};
    EXPECT_EQ(applied, expected);

    // Without a callback the step still moves from one stack to the other; just no value is
    // applied.
    session.applyParameter = nullptr;
    EXPECT_TRUE(session.undo());
    EXPECT_EQ(session.redoStack.size(), 1U);
}

TEST(EditSessionUndo, ResetLane)
{
    EditSession session;
    // A lane without edits has nothing to reset, so no step is made.
    adopted(session).resetLane(2);
    EXPECT_TRUE(session.undoStack.empty());

    session.selectNote(2, 1);
    session.transpose(-3);
    session.resetLane(2);
    ASSERT_EQ(session.undoStack.size(), 2U);
    EXPECT_EQ(session.undoStack.back().label, "Reset Lane");
    EXPECT_FALSE(session.lanes[2].edited);
    EXPECT_TRUE(sameNotes(session.lanes[2].notes, session.lanes[2].model));

    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(session.lanes[2].edited);
    EXPECT_EQ(session.lanes[2].notes[1].pitch, session.lanes[2].model[1].pitch - 3);
    EXPECT_TRUE(session.lanes[2].notes[1].selected); // the selection comes back too
}

TEST(EditSessionUndo, MoveToLaneIsOneStepOverTwoLanes)
{
    EditSession session;
    adopted(session).selectNote(0, 2);
    const Lane vocals = session.lanes[0];
    const Lane bass = session.lanes[2];
    session.moveToLane(2);
    ASSERT_EQ(session.undoStack.size(), 1U);
    EXPECT_EQ(session.undoStack[0].label, "Move to Bass");
    EXPECT_EQ(session.activeLane, 2);
    EXPECT_EQ(session.lanes[0].notes.size(), 3U);
    EXPECT_EQ(session.lanes[2].notes.size(), 5U);

    // Switching to a third lane first shows that undo brings back the active lane from before the
    // move, and does not simply keep the current one.
    session.setActiveLane(1);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.activeLane, 0);
    EXPECT_TRUE(sameNotes(session.lanes[0].notes, vocals.notes));
    EXPECT_TRUE(sameNotes(session.lanes[2].notes, bass.notes));

    session.moveToLane(0); // already active
    session.deselectAll();
    session.moveToLane(1); // nothing selected
    EXPECT_TRUE(session.undoStack.empty());
}

} // namespace
} // namespace nurvo::edit
