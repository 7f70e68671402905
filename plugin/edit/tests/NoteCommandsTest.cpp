/*
 * Tests the commands that change a list of notes, and the sort that keeps the list in order. A
 * table runs single commands on small lists and compares both the returned flag and the resulting
 * notes; separate tests cover return values, selection helpers and limits. Two randomised tests
 * then look for what the table misses: one applies long command sequences and checks the list
 * after each command, the other compares sortIntoNoteOrder with a stable sort.
 */
#include "plugin/edit/NoteCommands.h"

#include "plugin/edit/NoteOrder.h"

#include "plugin/edit/tests/support/EditFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace nurvo::edit
{
namespace
{

using testing::keepsInvariants;
using testing::note;
using testing::sameNotes;
using testing::selectedNote;

// One row of the table. The command runs on a copy of before, so the rows do not affect each
// other.
struct CommandCase
{
    // Becomes part of the test name, so it must be unique and made of letters and digits.
    const char* name;
    Notes before;
    std::function<bool(Notes&)> command;
    // The value the command must return: whether it changed the notes. A command that is clamped
    // to no movement has to return false, as for a note at pitch 108 copied upwards from beat 0.
    bool changed;
    Notes after;
};

class NoteCommandTable : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(NoteCommandTable, GivesTheExpectedNotesAndReport)
{
    const CommandCase& c = GetParam();
    Notes notes = c.before;
    EXPECT_EQ(c.command(notes), c.changed);
    EXPECT_TRUE(sameNotes(notes, c.after));
}

// Kept at namespace scope so that the lambdas in the table, which capture nothing, can use it.
const double nan = std::numeric_limits<double>::quiet_NaN();

const CommandCase commandCases[] = {
    {"VelocityClampsBothEnds", {selectedNote(0, 1, 60, 120), selectedNote(1, 1, 60, 5), note(2, 1, 60, 50)},
     [](Notes& n) { return cmd::addVelocity(n, 10); }, true,
     {selectedNote(0, 1, 60, 127), selectedNote(1, 1, 60, 15), note(2, 1, 60, 50)}},
    {"VelocityBelowOneSetsOne", {selectedNote(0, 1, 60, 80)}, [](Notes& n) { return cmd::setVelocity(n, 0); }, true,
     {selectedNote(0, 1, 60, 1)}},
    {"TransposeUpLimitedForTheGroup", {selectedNote(0, 1, 100), selectedNote(1, 1, 105)},
     [](Notes& n) { return cmd::transpose(n, 10); }, true, {selectedNote(0, 1, 103), selectedNote(1, 1, 108)}},
    {"TransposeDownLimitedForTheGroup", {selectedNote(0, 1, 30), selectedNote(1, 1, 40)},
     [](Notes& n) { return cmd::transpose(n, -100); }, true, {selectedNote(0, 1, 21), selectedNote(1, 1, 31)}},
    {"MoveBeforeZeroStopsTheGroupAtZero", {note(0, 1, 50), selectedNote(1, 1, 60), selectedNote(3, 1, 62)},
     [](Notes& n) { return cmd::move(n, -5, 2); }, true,
     {note(0, 1, 50), selectedNote(0, 1, 62), selectedNote(2, 1, 64)}},
    {"MoveByNothingReportsFalse", {selectedNote(1, 1, 60)}, [](Notes& n) { return cmd::move(n, 0, 0); }, false,
     {selectedNote(1, 1, 60)}},
    {"CopyMoveSelectsOnlyTheCopies", {selectedNote(0, 1, 60), note(1, 1, 61)},
     [](Notes& n) { return cmd::copyMove(n, 2, 1); }, true, {note(0, 1, 60), note(1, 1, 61), selectedNote(2, 1, 61)}},
    {"CopyMoveClampedToNothingAddsNothing", {selectedNote(0, 1, 108)},
     [](Notes& n) { return cmd::copyMove(n, -1, 3); }, false, {selectedNote(0, 1, 108)}},
    {"ResizeStartLargePositiveKeepsTheEnd", {selectedNote(1, 2, 60)},
     [](Notes& n) { return cmd::resizeStart(n, 10); }, true, {selectedNote(3 - minNoteLength, minNoteLength, 60)}},
    {"ResizeStartLargeNegativeStartsAtZero", {selectedNote(1, 2, 60)},
     [](Notes& n) { return cmd::resizeStart(n, -10); }, true, {selectedNote(0, 3, 60)}},
    {"ResizeStartOfAShortPieceNearZeroStaysAtZero", {selectedNote(0, 0.02, 60)},
     [](Notes& n) { return cmd::resizeStart(n, 1); }, false, {selectedNote(0, 0.02, 60)}},
    {"ResizeEndKeepsTheMinimum", {selectedNote(1, 2, 60)}, [](Notes& n) { return cmd::resizeEnd(n, -5); }, true,
     {selectedNote(1, minNoteLength, 60)}},
    {"ToggleActiveMixedSwitchesOff", {selectedNote(0, 1, 60), note(1, 1, 61, 100, true, false)},
     [](Notes& n) { return cmd::toggleActive(n); }, true,
     {note(0, 1, 60, 100, true, false), note(1, 1, 61, 100, true, false)}},
    {"ToggleActiveAllOffSwitchesOn", {note(0, 1, 60, 100, true, false), note(1, 1, 61, 100, true, false)},
     [](Notes& n) { return cmd::toggleActive(n); }, true, {selectedNote(0, 1, 60), selectedNote(1, 1, 61)}},
    {"ToggleActiveWithoutSelection", {note(0, 1, 60)}, [](Notes& n) { return cmd::toggleActive(n); }, false,
     {note(0, 1, 60)}},
    {"FitToRangeDoublesIntoFourToEight", {selectedNote(0, 1, 60), selectedNote(1, 1, 62), note(9, 1, 40)},
     [](Notes& n) { return cmd::fitToRange(n, 4, 8); }, true,
     {selectedNote(4, 2, 60), selectedNote(6, 2, 62), note(9, 1, 40)}},
    {"FitToRangeEmptyRange", {selectedNote(0, 1, 60)}, [](Notes& n) { return cmd::fitToRange(n, 4, 4); }, false,
     {selectedNote(0, 1, 60)}},
    {"DuplicateByZeroStillGrows", {selectedNote(0, 1, 60)}, [](Notes& n) { return cmd::duplicate(n, 0); }, true,
     {note(0, 1, 60), selectedNote(0, 1, 60)}},
    {"DuplicateWithoutSelection", {note(0, 1, 60)}, [](Notes& n) { return cmd::duplicate(n, 1); }, false,
     {note(0, 1, 60)}},
    {"PasteAtEightShiftsBySix", {selectedNote(0, 1, 50)},
     [](Notes& n) { return cmd::paste(n, {note(2, 1, 60), note(3, 1, 120)}, 8); }, true,
     {note(0, 1, 50), selectedNote(8, 1, 60), selectedNote(9, 1, 108)}},
    {"PasteAtNanKeepsTheClipTimes", {}, [](Notes& n) { return cmd::paste(n, {note(2, 1, 60)}, nan); }, true,
     {selectedNote(2, 1, 60)}},
    {"PasteEmptyClip", {note(0, 1, 60)}, [](Notes& n) { return cmd::paste(n, {}, 1); }, false, {note(0, 1, 60)}},
    {"DeleteSelected", {selectedNote(0, 1, 60), note(1, 1, 60)}, [](Notes& n) { return cmd::deleteSelected(n); },
     true, {note(1, 1, 60)}},
    {"DeleteStartingInKeepsTheEnd", {note(1, 1, 60), note(2, 1, 60), note(4, 1, 60)},
     [](Notes& n) { return cmd::deleteStartingIn(n, 2, 4); }, true, {note(1, 1, 60), note(4, 1, 60)}},
    {"SplitAtInsideEveryNote", {note(0, 2, 60), selectedNote(0.5, 1, 62), note(3, 1, 64)},
     [](Notes& n) { return cmd::splitAt(n, 1, false); }, true,
     {note(0, 1, 60), selectedNote(0.5, 0.5, 62), note(1, 1, 60), selectedNote(1, 0.5, 62), note(3, 1, 64)}},
    {"SplitAtSelectedOnly", {note(0, 2, 60), selectedNote(0, 2, 62)},
     [](Notes& n) { return cmd::splitAt(n, 1, true); }, true,
     {note(0, 2, 60), selectedNote(0, 1, 62), selectedNote(1, 1, 62)}},
    {"SplitAtWithinToleranceOfTheStart", {note(1, 2, 60)}, [](Notes& n) { return cmd::splitAt(n, 1 + 1e-10, false); },
     false, {note(1, 2, 60)}},
    {"SplitNoteAtItsEnd", {note(1, 2, 60)}, [](Notes& n) { return cmd::splitNote(n, 0, 3 - 1e-10); }, false,
     {note(1, 2, 60)}},
    {"SplitNotePiecesGoAfterEqualNotes", {note(0, 2, 60, 90), note(1, 1, 60, 80)},
     [](Notes& n) { return cmd::splitNote(n, 0, 1); }, true,
     {note(0, 1, 60, 90), note(1, 1, 60, 80), note(1, 1, 60, 90)}},
    {"SplitNoteIndexOutside", {note(0, 2, 60)}, [](Notes& n) { return cmd::splitNote(n, 3, 1); }, false,
     {note(0, 2, 60)}},
    {"ChopOnGridCutsAtTheLinesInside", {selectedNote(0.5, 2.7, 60), note(0, 4, 40)},
     [](Notes& n) { return cmd::chopOnGrid(n, 1); }, true,
     {note(0, 4, 40), selectedNote(0.5, 0.5, 60), selectedNote(1, 1, 60), selectedNote(2, 1, 60),
      selectedNote(3, 0.2, 60)}},
    {"ChopOnGridZero", {selectedNote(0, 4, 60)}, [](Notes& n) { return cmd::chopOnGrid(n, 0); }, false,
     {selectedNote(0, 4, 60)}},
    {"ChopOnGridNegative", {selectedNote(0, 4, 60)}, [](Notes& n) { return cmd::chopOnGrid(n, -1); }, false,
     {selectedNote(0, 4, 60)}},
    {"ChopInOnePartMeansTwo", {selectedNote(0, 2, 60)}, [](Notes& n) { return cmd::chopInParts(n, 1); }, true,
     {selectedNote(0, 1, 60), selectedNote(1, 1, 60)}},
    {"JoinSamePitchAcrossAGap", {selectedNote(0, 1, 60, 70), selectedNote(3, 1, 60, 90), selectedNote(1, 1, 64)},
     [](Notes& n) { return cmd::join(n); }, true, {selectedNote(0, 4, 60, 70), selectedNote(1, 1, 64)}},
    {"JoinSingleNotePerPitch", {selectedNote(0, 1, 60), selectedNote(0, 1, 62)},
     [](Notes& n) { return cmd::join(n); }, false, {selectedNote(0, 1, 60), selectedNote(0, 1, 62)}},
    {"QuantizeAllWithoutSelectionKeepsTheLouder", {note(0.1, 0.5, 60, 50), note(0.2, 0.5, 60, 90), note(0.9, 1, 62)},
     [](Notes& n) { return cmd::quantize(n, 1); }, true, {note(0, 0.5, 60, 90), note(1, 1, 62)}},
    {"QuantizeEqualVelocityKeepsTheFirst", {note(0.1, 0.5, 60, 80), note(0.2, 0.7, 60, 80)},
     [](Notes& n) { return cmd::quantize(n, 1); }, true, {note(0, 0.5, 60, 80)}},
    {"QuantizeCutsASnappedNoteAtTheNext", {selectedNote(0.9, 2, 60), note(1.5, 1, 60)},
     [](Notes& n) { return cmd::quantize(n, 1); }, true, {selectedNote(1, 0.5, 60), note(1.5, 1, 60)}},
    {"QuantizeLeavesTwoUnsnappedOverlaps", {note(0.1, 2, 60), note(0.5, 1, 60), selectedNote(4.2, 1, 60)},
     [](Notes& n) { return cmd::quantize(n, 1); }, true, {note(0.1, 2, 60), note(0.5, 1, 60), selectedNote(4, 1, 60)}},
    {"QuantizeGridZero", {note(0.1, 1, 60)}, [](Notes& n) { return cmd::quantize(n, 0); }, false, {note(0.1, 1, 60)}},
};

// The lambda names each test after its case, so a failure shows the case's name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Commands, NoteCommandTable, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoteCommands, ChopInPartsLimitsToSixtyFour)
{
    Notes notes{selectedNote(0, 64, 60)};
    // 100 parts are cut down to 64. The 64 pieces share 64 beats, so requiring almost a full beat
    // from each also proves that they are equally long.
    EXPECT_TRUE(cmd::chopInParts(notes, 100));
    EXPECT_EQ(notes.size(), 64U);
    EXPECT_TRUE(keepsInvariants(notes, 1.0 - 1e-9));
}

TEST(NoteCommands, MutateIgnoresSelectionOnlyChanges)
{
    Notes notes{note(0, 1, 60), note(1, 1, 61)};
    // mutate reports whether the notes themselves changed. A new selection is applied but does not
    // count, so callers can tell an edit from mere selecting.
    EXPECT_FALSE(cmd::mutate(notes, [&] { cmd::selectAll(notes); }));
    EXPECT_TRUE(notes[0].selected);
}

TEST(NoteCommands, InsertNoteNormalisesAndGoesAfterEqualNotes)
{
    Notes notes{note(1, 1, 60, 10), note(1, 1, 60, 20), note(2, 1, 60)};
    // The new note has the same start and pitch as the first two, and goes behind them to index 2.
    // Only the velocity tells the three apart.
    EXPECT_EQ(cmd::insertNote(notes, note(1, 1, 60, 30)), 2U);
    EXPECT_EQ(notes[2].velocity, 30);

    Notes normalised;
    // Every field is brought into range: start -2 to 0, length 0.01 to the minimum, pitch 120 to
    // 108, velocity 0 to 1.
    cmd::insertNote(normalised, note(-2, 0.01, 120, 0));
    EXPECT_TRUE(sameNotes(normalised, {note(0, minNoteLength, 108, 1)}));
    // A start that is not a number becomes 0 and such a length becomes the minimum. Pitch 15 is
    // raised to 21, so at equal starts this note sorts before the one at 108.
    cmd::insertNote(normalised, note(nan, nan, 15, 300));
    EXPECT_TRUE(sameNotes(normalised, {note(0, minNoteLength, 21, 127), note(0, minNoteLength, 108, 1)}));
    // The list holds two notes, so index 2 is just past the end; nothing is erased and the result
    // is false.
    EXPECT_FALSE(cmd::eraseAt(normalised, 2));
    EXPECT_TRUE(cmd::eraseAt(normalised, 0));
}

TEST(NoteSelection, HelpersTable)
{
    Notes notes{note(0, 1, 60), note(1, 1, 62), note(2, 1, 60), note(4, 1, 64)};
    // With the last argument false the pitch's notes become the selection; with true they are
    // toggled as a group.
    cmd::selectPitch(notes, 60, false);
    EXPECT_TRUE(notes[0].selected && !notes[1].selected && notes[2].selected);
    cmd::selectPitch(notes, 60, true); // all of that pitch selected: deselects them
    EXPECT_FALSE(cmd::anySelected(notes));
    notes[0].selected = true;
    cmd::selectPitch(notes, 60, true); // partly selected: selects all of them
    EXPECT_TRUE(notes[0].selected && notes[2].selected);

    double start = 0;
    double end = 0;
    // The selected notes cover 0 to 1 and 2 to 3. The extent runs from the earliest start to the
    // latest end, gaps included.
    EXPECT_TRUE(cmd::selectionExtent(notes, start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    cmd::deselectAll(notes);
    // With nothing selected both values are overwritten with an inverted extent, not left at 0 and
    // 3. A caller has to look at the result before using them.
    EXPECT_FALSE(cmd::selectionExtent(notes, start, end));
    EXPECT_EQ(start, std::numeric_limits<double>::max());
    EXPECT_EQ(end, -std::numeric_limits<double>::max());

    // The start of the range is included and its end is not: the note at beat 4 stays unselected.
    cmd::selectStartingIn(notes, 1, 4);
    EXPECT_TRUE(!notes[0].selected && notes[1].selected && notes[2].selected && !notes[3].selected);
    // An index outside the list selects nothing but still clears the old selection.
    cmd::selectOnly(notes, 99);
    EXPECT_FALSE(cmd::anySelected(notes));
    // Selecting only note 3 and then inverting leaves the first three notes selected, which the
    // rectangle below has to replace.
    cmd::toggleSelected(notes, 3);
    cmd::invertSelection(notes);
    EXPECT_TRUE(notes[0].selected && !notes[3].selected);

    // Touching the rectangle's time edge counts; the base keeps its own bits.
    const std::vector<bool> base{false, false, false, true};
    // The two times come in reverse order, as they do when a rectangle is drawn to the left. Note
    // 2 lies inside; note 3 is selected only because the base says so.
    cmd::selectInRect(notes, 3, 2, 59, 61, &base);
    EXPECT_TRUE(!notes[0].selected && !notes[1].selected && notes[2].selected && notes[3].selected);
    // The rectangle is a single point at beat 1. Note 0 ends exactly there and counts as touched.
    // Without a base the earlier selection is dropped, note 3 included.
    cmd::selectInRect(notes, 1, 1, 60, 60, nullptr);
    EXPECT_TRUE(notes[0].selected && !notes[2].selected && !notes[3].selected);

    EXPECT_FALSE(cmd::allSelectedInactive(notes));
    notes[0].active = false;
    EXPECT_TRUE(cmd::allSelectedInactive(notes));
    const Notes clip = cmd::copySelected(notes);
    // The copied notes are not selected, although their originals are; paste selects what it
    // inserts.
    ASSERT_EQ(clip.size(), 1U);
    EXPECT_FALSE(clip[0].selected);
}

// Commands in a random order on a random lane: after every one the list is sorted, pitches and velocities are
// in range and starts are not negative. Without the cutting commands and quantize no note gets shorter than the
// minimum length; with them lengths stay above zero.
void runRandomSequence(bool withCutting)
{
    // The seed differs on each run and is printed, so a failing sequence can be run again by
    // putting that number here. The same seed repeats the sequence only with the same compiler and
    // standard library, because the distributions and the order in which arguments are evaluated
    // may differ elsewhere.
    const auto seed = static_cast<unsigned>(std::random_device{}());
    std::printf("random command sequence (cutting %d) seed %u\n", withCutting ? 1 : 0, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> beat(-4.0, 40.0);
    std::uniform_int_distribution<int> pitch(0, 130);
    std::uniform_int_distribution<int> step(-40, 40);
    std::uniform_int_distribution<int> commandIndex(0, 22);
    // keepsInvariants takes the shortest length it accepts. The tiny value with cutting means no
    // more than above zero.
    const double minimum = withCutting ? 1e-300 : minNoteLength;

    Notes notes;
    // Many of these values are out of range on purpose: starts down to -4, pitches from 0 to 130,
    // velocities from -160 to 160. insertNote has to bring them into range before the first
    // command runs.
    for (int i = 0; i < 40; ++i)
        cmd::insertNote(notes, note(beat(random), beat(random) / 8.0, pitch(random), step(random) * 4));
    const Notes clip{note(3, 1, 30), note(4, 2, 100)};

    for (int i = 0; i < 2000; ++i)
    {
        const int which = commandIndex(random);
        // These numbers must match the switch below: the two splits, the two chops and quantize.
        // If a case is renumbered or another command that can shorten notes below the minimum is
        // added, this line has to change too.
        const bool cutting = which == 13 || which == 14 || which == 15 || which == 16 || which == 19;
        if (cutting && !withCutting)
            continue;
        // Draws 0 to 3 only pick a new selection and reach the default case below. Without them
        // the commands that work on selected notes would soon keep meeting the same ones.
        if (which < 4)
            cmd::selectInRect(notes, beat(random), beat(random), pitch(random), pitch(random), nullptr);
        switch (which)
        {
        case 4: cmd::addVelocity(notes, step(random) * 3); break;
        case 5: cmd::setVelocity(notes, step(random) * 4); break;
        case 6: cmd::transpose(notes, step(random)); break;
        case 7: cmd::move(notes, beat(random) / 4.0, step(random) / 4); break;
        case 8: cmd::copyMove(notes, beat(random) / 4.0, step(random) / 4); break;
        case 9: cmd::resizeStart(notes, beat(random) / 4.0); break;
        case 10: cmd::resizeEnd(notes, beat(random) / 4.0); break;
        case 11: cmd::toggleActive(notes); break;
        case 12: cmd::deleteStartingIn(notes, beat(random), beat(random)); break;
        case 13: cmd::splitAt(notes, beat(random), step(random) > 0); break;
        // The index can go up to 40 and so may lie beyond the end of the list; splitNote must then
        // leave the notes alone.
        case 14: cmd::splitNote(notes, static_cast<std::size_t>(std::abs(step(random))), beat(random)); break;
        case 15: cmd::chopOnGrid(notes, std::abs(beat(random)) / 16.0); break;
        // The count runs from -5 to 5, so numbers too small to be a real division are tried as
        // well.
        case 16: cmd::chopInParts(notes, step(random) / 8); break;
        case 17: cmd::join(notes); break;
        case 18: cmd::fitToRange(notes, std::abs(beat(random)), std::abs(beat(random))); break;
        case 19: cmd::quantize(notes, std::abs(beat(random)) / 16.0); break;
        case 20: cmd::duplicate(notes, std::abs(beat(random)) / 4.0); break;
        case 21: cmd::paste(notes, clip, beat(random)); break;
        case 22: cmd::deleteSelected(notes); break;
        default: break;
        }
        // Checked after each command, so the message names the one that broke the list.
        // ASSERT_TRUE leaves this function at the first failure, which is also why it must return
        // void.
        ASSERT_TRUE(keepsInvariants(notes, minimum)) << "after command " << which << " at step " << i;
        // Copying, pasting and chopping can make the list grow quickly. Cutting it back to its
        // first 200 notes limits the running time and keeps it sorted, since the front part of a
        // sorted list is sorted.
        if (notes.size() > 3000)
            notes.resize(200);
        // Deleting can empty the list, and most commands would then have nothing to work on for
        // the remaining rounds.
        if (notes.empty())
            cmd::insertNote(notes, note(beat(random), 1, pitch(random)));
    }
}

// The fast paths of the note order give exactly what a stable sort gives, equal notes included (told apart by
// their velocity), for the shapes the commands leave and for lists of no shape at all.
TEST(NoteOrder, MatchesAStableSort)
{
    const auto seed = static_cast<unsigned>(std::random_device{}());
    std::printf("note order seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // 13 starts and 5 pitches make 65 combinations for 60 notes, so equal notes turn up often and
    // the stability of the sort is really put to the test.
    std::uniform_int_distribution<int> coarse(0, 12);
    std::uniform_int_distribution<int> pitch(58, 62);
    for (int round = 0; round < 400; ++round)
    {
        Notes sorted;
        // The velocities 1 to 60 serve as tags that show which of two equal notes came first.
        for (int i = 0; i < 60; ++i)
            sorted.push_back(note(coarse(random) * 0.5, 1.0, pitch(random), i + 1));
        std::stable_sort(sorted.begin(), sorted.end(), noteLess);
        Notes shaped = sorted;
        // The four shapes take turns, so each one is tried 100 times in 400 rounds.
        switch (round % 4)
        {
        case 0: // copies appended
            // The copies come from the sorted front and share one pitch, so the appended part is
            // itself in order: two sorted runs to be merged. Their tags start at 100 and cannot
            // clash with 1 to 60.
            for (int i = 0; i < 20; ++i)
                shaped.push_back(note(sorted[static_cast<std::size_t>(i)].start + 1.0, 1.0, 60, 100 + i));
            break;
        case 1: // a few swaps near each other
            for (int i = 0; i < 10; ++i)
            {
                // The index is at most 12 * 4 = 48, so at + 1 stays inside the 60 notes.
                const auto at = static_cast<std::size_t>(coarse(random) * 4);
                std::swap(shaped[at], shaped[at + 1]);
            }
            break;
        case 2: // pitches shuffled among equal starts
            // The starts stay in ascending order; only the order of pitches within each start is
            // disturbed.
            for (Note& n : shaped)
                n.pitch = pitch(random);
            break;
        default: // no shape
            std::shuffle(shaped.begin(), shaped.end(), random);
            break;
        }
        // The expected order must come from the shaped list and not from sorted, because reshaping
        // can change which of two equal notes comes first.
        Notes expected = shaped;
        std::stable_sort(expected.begin(), expected.end(), noteLess);
        sortIntoNoteOrder(shaped);
        ASSERT_TRUE(sameNotes(shaped, expected)) << "round " << round;
    }
}

TEST(NoteCommands, RandomSequenceKeepsTheInvariants)
{
    // A failure in the first run leaves only the helper function, so the run with cutting still
    // takes place.
    runRandomSequence(false);
    runRandomSequence(true);
}

} // namespace
} // namespace nurvo::edit
