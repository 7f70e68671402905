#include "engine1/decisions/features/TiedFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// Evidence rows whose groups hold 0.1 x (group + 1) + 0.01 x column and whose presence flags are all set.
std::vector<std::vector<double>> presentRows(std::size_t count)
{
    std::vector<std::vector<double>> rows(count, std::vector<double>(25, 1.0));
    for (auto& row : rows)
        for (std::size_t group = 0; group < 5; ++group)
            for (std::size_t column = 0; column < 4; ++column)
                row[4 * group + column] =
                    0.1 * static_cast<double>(group + 1) + 0.01 * static_cast<double>(column);
    return rows;
}

// Where the group of offset number k (0 to 4 in the order 0, s, -s, K, -K) starts.
std::size_t groupStart(std::size_t k)
{
    return 21 + 46 * k;
}

TEST(ColumnQuantileStats, StatisticByStatisticThenColumnByColumn)
{
    const std::vector<std::vector<double>> rows{{1, 10}, {2, 20}, {3, 30}, {4, 40}};
    const auto stats = columnQuantileStats(rows, 2);
    ASSERT_EQ(stats.size(), 8u);
    EXPECT_EQ(stats[0], 2.5);
    EXPECT_EQ(stats[1], 25.0);
    EXPECT_DOUBLE_EQ(stats[2], std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(stats[3], std::sqrt(125.0));
    EXPECT_DOUBLE_EQ(stats[4], 1.3); // 0.1-quantile: position 0.3
    EXPECT_DOUBLE_EQ(stats[5], 13.0);
    EXPECT_DOUBLE_EQ(stats[6], 3.7); // 0.9-quantile: position 2.7, taken from the upper neighbour
    EXPECT_DOUBLE_EQ(stats[7], 37.0);
    EXPECT_EQ(columnQuantileStats({}, 3), std::vector<double>(12, 0.0));
    EXPECT_THROW(columnQuantileStats({{1.0}}, 2), std::out_of_range);
}

TEST(TiedFeatures, PartnersAndChordSizesOfNotesStartingTogether)
{
    const std::vector<Note> notes{{1.0, 1.5, 60}, {1.0, 1.4, 72}, {1.02, 1.5, 64}, {1.04, 1.3, 67}};
    const auto f = tiedFeatures(notes, presentRows(4), 12);
    ASSERT_EQ(f.size(), 251u);
    EXPECT_EQ(f[0], 4.0);
    EXPECT_EQ(f[1], 1.04 - 1.0);
    EXPECT_EQ(f[2], 4.0);
    EXPECT_EQ(f[3], 12.0);
    EXPECT_EQ(f[4], 0.25); // only 60 has its +12 (72) starting with it
    // Row columns: length, together, distance to the median pitch (65.5), interval to the previous note.
    EXPECT_EQ(f[5 + 1], 4.0);     // mean of together
    EXPECT_EQ(f[5 + 4 + 1], 0.0); // its deviation
    EXPECT_EQ(f[5 + 2], (5.5 + 6.5 + 1.5 + 1.5) / 4.0);
    EXPECT_EQ(f[5 + 3], (0.0 + 12.0 + 8.0 + 3.0) / 4.0); // the first note's interval is 0
    // Offset group 0: everything present, a - b = 0, and the last value a0 - a3.
    const std::size_t g0 = groupStart(0);
    EXPECT_EQ(f[g0], 1.0);
    EXPECT_EQ(f[g0 + 1], 0.75); // three lonely notes
    EXPECT_DOUBLE_EQ(f[g0 + 2], 0.1);
    for (std::size_t column = 6; column < 10; ++column)
        EXPECT_EQ(f[g0 + 2 + column], 0.0) << column;
    EXPECT_DOUBLE_EQ(f[g0 + 2 + 10], 0.1 - 0.13);
    // Offset group s = +12 reads shift-table group 1: a0 = 0.2, a0 - b0 = 0.1.
    const std::size_t g1 = groupStart(1);
    EXPECT_DOUBLE_EQ(f[g1 + 2], 0.2);
    EXPECT_DOUBLE_EQ(f[g1 + 2 + 6], 0.1);
    // -s = -12 is group 2, K = 24 group 3, -K = -24 group 4.
    EXPECT_DOUBLE_EQ(f[groupStart(2) + 2], 0.3);
    EXPECT_DOUBLE_EQ(f[groupStart(3) + 2], 0.4);
    EXPECT_DOUBLE_EQ(f[groupStart(4) + 2], 0.5);
}

TEST(TiedFeatures, OffsetOrderForAShiftOfMinus24)
{
    const std::vector<Note> notes{{1.0, 1.5, 60}, {2.0, 2.5, 62}, {3.0, 3.5, 64}, {4.0, 4.5, 65}};
    const auto f = tiedFeatures(notes, presentRows(4), -24);
    EXPECT_EQ(f[3], 24.0);
    // 0, -24, 24, -12, 12: shift-table groups 0, 4, 3, 2, 1.
    EXPECT_DOUBLE_EQ(f[groupStart(0) + 2], 0.1);
    EXPECT_DOUBLE_EQ(f[groupStart(1) + 2], 0.5);
    EXPECT_DOUBLE_EQ(f[groupStart(2) + 2], 0.4);
    EXPECT_DOUBLE_EQ(f[groupStart(3) + 2], 0.3);
    EXPECT_DOUBLE_EQ(f[groupStart(4) + 2], 0.2);
}

TEST(TiedFeatures, AbsentShiftsAddNoRowsAndLogitsStayFinite)
{
    const std::vector<Note> notes{{1.0, 1.5, 60}, {2.0, 2.5, 62}, {3.0, 3.5, 64}, {4.0, 4.5, 65}};
    auto rows = presentRows(4);
    for (auto& row : rows)
    {
        row[24] = 0.0; // -24 never on the keyboard
        row[1] = 0.0;  // held 0 and end 1 for the note as found
        row[2] = 1.0;
    }
    rows[3][21] = std::nan(""); // a NaN flag counts as present
    rows[0][21] = rows[1][21] = rows[2][21] = 0.0;
    const auto f = tiedFeatures(notes, rows, 12);
    const std::size_t minus24 = groupStart(4);
    for (std::size_t i = minus24; i < minus24 + 46; ++i)
        EXPECT_EQ(f[i], 0.0) << i;
    EXPECT_EQ(f[groupStart(1)], 0.25);
    // Logits of a1 = 0 and a2 = 1 in the offset-0 group: ln(1e-7 / 0.9999999) and its negative.
    const std::size_t g0 = groupStart(0);
    EXPECT_NEAR(f[g0 + 2 + 4], -16.1181, 1e-4);
    EXPECT_NEAR(f[g0 + 2 + 5], 16.1181, 1e-4);
    EXPECT_THROW(tiedFeatures(notes, presentRows(3), 12), std::out_of_range);
}

} // namespace
} // namespace nurvo::engine1
