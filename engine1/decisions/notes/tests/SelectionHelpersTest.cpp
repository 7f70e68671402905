/*
 * Checks the selection helpers against results worked out by hand, including empty input, short
 * rows, windows past the map's ends and scores too large for a plain exponential.
 */
#include "engine1/decisions/notes/SelectionHelpers.h"

#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

TEST(SelectionHelpers, MedianOfOddEvenAndEmptyLists)
{
    EXPECT_EQ(median({3, 1, 2}), 2.0);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median({}), 0.0);
}

TEST(SelectionHelpers, ColumnStatsAppendMeansThenPopulationDeviations)
{
    // The existing 9 must survive, as the function appends; three columns without rows add three
    // zero means and three zero deviations.
    std::vector<double> out{9.0};
    appendColumnStats(out, {}, 3);
    EXPECT_EQ(out, (std::vector<double>{9, 0, 0, 0, 0, 0, 0}));

    out.clear();
    // The rows are longer than the two columns asked for, so the 99s are ignored.
    appendColumnStats(out, {{1, 10, 99}, {3, 30, 99}}, 2);
    EXPECT_EQ(out, (std::vector<double>{2, 20, 1, 10}));

    // A short row fails at its first missing column; the means before it stay.
    out.clear();
    EXPECT_THROW(appendColumnStats(out, {{1, 10, 5}, {3, 30}}, 3), std::out_of_range);
    EXPECT_EQ(out, (std::vector<double>{2, 20}));
}

TEST(SelectionHelpers, FrameWindowClipsToTheMap)
{
    std::vector<float> map(100 * 88);
    // Each value names its frame, and the other columns stay zero, so a wrong frame or column
    // shows up.
    for (std::size_t frame = 0; frame < 100; ++frame)
        map[frame * 88 + 5] = static_cast<float>(frame) + 0.5f;
    EXPECT_EQ(frameWindow(map, 5, -6, 1), (std::vector<double>{0.5}));
    EXPECT_EQ(frameWindow(map, 5, 95, 105), (std::vector<double>{95.5, 96.5, 97.5, 98.5, 99.5}));
    EXPECT_TRUE(frameWindow(map, 5, 100, 120).empty());
    // An end before the start gives an empty window, not an error.
    EXPECT_TRUE(frameWindow(map, 5, 10, 3).empty());
    EXPECT_EQ(frameWindow(map, 6, 0, 2), (std::vector<double>{0.0, 0.0}));
}

TEST(SelectionHelpers, SoftmaxDoesNotOverflow)
{
    EXPECT_EQ(softmax({0, 0}), (std::vector<double>{0.5, 0.5}));
    const auto large = softmax({1000, 0});
    ASSERT_EQ(large.size(), 2u);
    EXPECT_DOUBLE_EQ(large[0], 1.0);
    // exp(1000) alone would be infinite and the quotient not a number; after subtracting the
    // maximum, the exponents are 0 and -1000.
    EXPECT_DOUBLE_EQ(large[1], std::exp(-1000.0));
    EXPECT_TRUE(softmax({}).empty());
}

TEST(SelectionHelpers, MatchedIndicesOfAListAgainstItselfAnOctaveDown)
{
    // 72 at 1.0 has 60 at 1.02 below it; 74 at 2.0 has 62 only 0.06 s away; the two 67s share one 55.
    const std::vector<Note> notes{{1.0, 1.5, 72}, {1.02, 1.5, 60}, {2.0, 2.5, 74},  {2.06, 2.5, 62},
                                  {3.0, 3.5, 67}, {3.01, 3.5, 67}, {3.008, 3.5, 55}};
    // Position 5 wins the shared 55 because it is 2 ms away and position 4 is 8 ms away; 74 and 62
    // exceed the 50 ms limit.
    EXPECT_EQ(matchedIndices(notes, notes, -12), (IndexSet{0, 5}));
}

} // namespace
} // namespace nurvo::engine1
