/*
 * Covers the note-list helpers (ordering, transposing, removal, conflicts and statistics) and the
 * initial state of the Selection record. The inputs are mostly out of time order or right at a
 * limit, so that a dropped sort or a shifted bound changes a result. Comparisons are exact except
 * where interpolation can round.
 */
#include "engine1/decisions/notes/NoteLists.h"

#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

using testing_notes::notesAt;

TEST(NoteLists, SortsByStartThenEndThenPitchAndTransposesWithoutChecks)
{
    // Each sort key decides once: 0.5 goes first by start, the two notes ending at 1.5 precede 64
    // by end, and 62 precedes 67 by pitch.
    const std::vector<Note> notes{{1.0, 2.0, 64}, {1.0, 1.5, 67}, {0.5, 3.0, 60}, {1.0, 1.5, 62}};
    EXPECT_EQ(sorted(notes),
              (std::vector<Note>{{0.5, 3.0, 60}, {1.0, 1.5, 62}, {1.0, 1.5, 67}, {1.0, 2.0, 64}}));
    // The input order stays, and 114 is kept although the keyboard ends at 108.
    EXPECT_EQ(transposed(notes, 50),
              (std::vector<Note>{{1.0, 2.0, 114}, {1.0, 1.5, 117}, {0.5, 3.0, 110}, {1.0, 1.5, 112}}));
    EXPECT_EQ(pitchSet(notes), (PitchSet{60, 62, 64, 67}));
}

TEST(NoteLists, CanShiftNeedsFourNotesInsideThePianoRange)
{
    // The other pitches are 40, 50 and 60, so the argument sets the top of the range and 40 the
    // bottom.
    const auto four = [](std::int32_t highest) {
        return std::vector<Note>{{0, 1, 40}, {1, 2, 50}, {2, 3, 60}, {3, 4, highest}};
    };
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::int32_t shift;
        bool expected;
    };
    // The limits are inclusive: 96 + 12 and 84 + 24 both give 108, and 45 - 24 gives 21, while 97
    // + 12 = 109 and 44 - 24 = 20 fall outside. Shift 0 passes even without the four notes.
    for (const auto& c :
         {Case{"no shift, empty list", {}, 0, true},
          Case{"three notes allow no shift", {{0, 1, 60}, {1, 2, 62}, {2, 3, 64}}, 12, false},
          Case{"highest 96 allows +12", four(96), 12, true}, Case{"highest 97 does not", four(97), 12, false},
          Case{"lowest 45 allows -24", transposed(four(80), 5), -24, true},
          Case{"lowest 44 does not", transposed(four(80), 4), -24, false},
          Case{"+24 needs every pitch at most 84", four(84), 24, true},
          Case{"85 is too high for +24", four(85), 24, false}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(canShift(c.notes, c.shift), c.expected);
    }
}

TEST(NoteLists, RemoveIndicesKeepsTheOrderOfTheRest)
{
    const auto notes = notesAt({3.0, 1.0, 2.0, 0.5}, 60);
    EXPECT_EQ(removeIndices(notes, {}), notes);
    EXPECT_EQ(removeIndices(notes, {0, 1, 2, 3}), std::vector<Note>{});
    // Positions refer to the list as passed in, not to one shrinking during removal: 1 and 3 drop
    // the starts 1.0 and 0.5.
    EXPECT_EQ(removeIndices(notes, {1, 3}), notesAt({3.0, 2.0}, 60));
}

TEST(NoteLists, ConflictsWithinOneHundredTwentyMillisecondsOrOnOverlapWithTolerance)
{
    struct Case
    {
        const char* what;
        Note listed, c;
        bool expected;
    };
    // The first case sits on the inclusive onset limit. The two notes starting at 0.5 are far
    // outside it, so only the 35 ms overlap tolerance separates an end at 0.966 (34 ms before 1.0)
    // from one at 0.964 (36 ms).
    for (const auto& c : {Case{"120 ms later", {1.0, 1.05, 60}, {1.120, 1.4, 60}, true},
                          Case{"121 ms later, 36 ms after its end", {1.0, 1.05, 60}, {1.121, 1.4, 60}, false},
                          Case{"121 ms later, 14 ms after its end", {1.0, 1.107, 60}, {1.121, 1.4, 60}, true},
                          Case{"another pitch at the same onset", {1.0, 1.05, 60}, {1.0, 1.05, 61}, false},
                          Case{"ends 34 ms before it starts", {1.0, 1.05, 60}, {0.5, 0.966, 60}, true},
                          Case{"ends 36 ms before it starts", {1.0, 1.05, 60}, {0.5, 0.964, 60}, false},
                          Case{"inside a long note", {1.0, 3.0, 60}, {2.0, 2.5, 60}, true}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(conflictsWith({c.listed}, c.c), c.expected);
    }
    EXPECT_FALSE(conflictsWith({}, {1.0, 1.1, 60}));
}

TEST(NoteLists, StatisticsOfTimesAndValues)
{
    EXPECT_EQ(medianTime(notesAt({3, 1, 2}, 60), false), 2.0);
    EXPECT_EQ(medianTime(notesAt({1, 2, 3, 4}, 60), false), 2.5);
    EXPECT_EQ(medianTime({{0, 5, 60}, {0, 1, 60}}, true), 3.0);
    // Unlike the statistics below, which return 0 for an empty list, this one throws.
    EXPECT_THROW(medianTime({}, false), std::out_of_range);

    // The quantile lies at position 0.9 x 3 = 2.7 of the sorted values, so 0.7 of the way from 3
    // to 4.
    EXPECT_DOUBLE_EQ(quantileOf({4, 1, 3, 2}, 0.9), 3.7);
    EXPECT_EQ(quantileOf({4, 1, 3, 2}, 0.0), 1.0);
    EXPECT_EQ(quantileOf({4, 1, 3, 2}, 1.0), 4.0);
    EXPECT_EQ(quantileOf({7}, 0.5), 7.0);
    EXPECT_EQ(quantileOf({}, 0.5), 0.0);

    EXPECT_EQ(meanOf({1, 2, 6}), 3.0);
    EXPECT_EQ(meanOf({}), 0.0);
    // The squared distances from the mean 5 add up to 32; 32 / 8 = 4 gives 2, whereas dividing by
    // 7 would give about 2.14.
    EXPECT_EQ(deviationOf({2, 4, 4, 4, 5, 5, 7, 9}), 2.0); // population, not sample
    EXPECT_EQ(deviationOf({}), 0.0);
}

TEST(SelectionRecord, StartsEmpty)
{
    const Selection selection;
    EXPECT_TRUE(selection.home.empty() && selection.link.empty() && selection.raw.empty());
    for (const auto& stream : selection.stream)
        EXPECT_TRUE(stream.empty());
    for (const auto& front : selection.front)
        EXPECT_TRUE(front.empty());
    // The vectors start empty by themselves, but these integers are zero only because the member
    // has an initializer.
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_TRUE(selection.featureRows.empty());
    EXPECT_EQ(streamTable[3].map, "lower");
    EXPECT_TRUE(streamTable[3].sorted && streamTable[4].sorted && !streamTable[0].sorted);
}

} // namespace
} // namespace nurvo::engine1
