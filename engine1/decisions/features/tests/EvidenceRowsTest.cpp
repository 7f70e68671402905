/*
 * Paints single cells into otherwise blank maps and checks which of them evidenceRows reads into
 * the 25 columns of a note. Values placed just inside and just outside a window pin its edges, so
 * widening or shifting a window by one frame changes an expected number. The remaining cases cover
 * the choice of list, octave shifts that leave the keyboard, and notes that start after the last
 * frame.
 */
#include "engine1/decisions/features/EvidenceRows.h"

#include "engine1/decisions/tests/support/FeatureFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace nurvo::engine1
{
namespace
{

using fixtures::blankMaps;
using fixtures::cell;

// Converts seconds to the nearest map frame at 256 samples per frame: 0.5 s is 43.07 and gives 43,
// 1.0 s is 86.13 and gives 86.
std::int32_t frameAt(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 22050.0 / 256.0));
}

TEST(EvidenceRows, OneRowPerNoteOfTheFirstListOnly)
{
    const auto maps = blankMaps(100);
    const std::array<std::vector<Note>, 4> levels{
        std::vector<Note>{{0.1, 0.2, 60}, {0.3, 0.5, 64}}, std::vector<Note>{{0.1, 0.2, 61}}, {}, {}};
    // The second list holds a note too, yet the count stays at the two notes of the first.
    EXPECT_EQ(evidenceRows(maps, levels).size(), 2u);
    const std::array<std::vector<Note>, 12> streams{};
    EXPECT_TRUE(evidenceRows(maps, streams).empty());
    EXPECT_TRUE(evidenceRows(maps, {}).empty());
}

TEST(EvidenceRows, ColumnsOfTheNoteAndItsOctaveNeighbours)
{
    auto maps = blankMaps(200);
    const Note note{0.5, 1.0, 60};
    const std::int32_t g = frameAt(note.start), b = frameAt(note.end);
    const std::int32_t key = 60 - 21, up = 72 - 21;
    cell(maps.attackLogit, g, key) = 1.5f;
    cell(maps.attackLogit, g - 2, key) = 3.0f; // the window's peak, two frames early
    cell(maps.attackLogit, g - 3, key) = 9.0f; // outside the window
    // Six of the twelve frames from the onset are held, so the mean in column 1 is 0.5. Counting
    // frame g + 12 as well would give 7/13.
    for (std::int32_t f = g; f < g + 12; ++f)
        cell(maps.held, f, key) = f < g + 6 ? 1.0f : 0.0f;
    cell(maps.held, g + 12, key) = 1.0f; // outside the sustain window
    cell(maps.end, b + 2, key) = 0.7f;
    cell(maps.end, b + 3, key) = 0.9f; // outside the end window
    cell(maps.attackLogit, g + 1, up) = -1.0f;

    const auto rows = evidenceRows(maps, std::array<std::vector<Note>, 1>{std::vector<Note>{note}});
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 25u);
    EXPECT_EQ(row[0], 3.0);
    EXPECT_EQ(row[1], 0.5);
    // The map stores floats, and 0.7f widened to double is not the double 0.7, so the expectation
    // needs the same widening for exact equality.
    EXPECT_EQ(row[2], static_cast<double>(0.7f));
    EXPECT_EQ(row[3], 1.5);
    EXPECT_EQ(row[4], -1.0); // +12: the largest logit of the window
    EXPECT_EQ(row[7], -6.0); // +12 at the onset frame itself
    for (std::size_t i = 20; i < 25; ++i)
        EXPECT_EQ(row[i], 1.0);
}

TEST(EvidenceRows, ShiftsOffTheKeyboardStayZero)
{
    const auto maps = blankMaps(100);
    const auto rows = evidenceRows(maps, std::array<std::vector<Note>, 1>{std::vector<Note>{{0.2, 0.4, 21}}});
    const auto& row = rows.at(0);
    // Pitch 21 is the lowest key, so 12 or 24 semitones down there is no cell to read. Those
    // columns hold 0 and not the blank logit of -6, which column 0 shows for the note itself.
    for (std::size_t column : {8u, 9u, 10u, 11u, 16u, 17u, 18u, 19u, 22u, 24u})
        EXPECT_EQ(row[column], 0.0) << column;
    for (std::size_t column : {20u, 21u, 23u})
        EXPECT_EQ(row[column], 1.0) << column;
    EXPECT_EQ(row[0], -6.0);
}

TEST(EvidenceRows, AStartAfterTheLastFrameReadsTheLastFrame)
{
    auto maps = blankMaps(100);
    const std::int32_t key = 69 - 21;
    // A start of 3.0 s would be frame 258, but the map ends at frame 99. The onset is held at 99,
    // and its window shrinks to frames 97 to 99.
    cell(maps.attackLogit, 96, key) = 5.0f; // just outside the three frames that are left
    cell(maps.attackLogit, 97, key) = 1.0f;
    cell(maps.attackLogit, 99, key) = 0.5f;
    cell(maps.held, 99, key) = 0.25f;
    cell(maps.end, 98, key) = 0.125f;
    const auto rows = evidenceRows(maps, std::array<std::vector<Note>, 1>{std::vector<Note>{{3.0, 3.5, 69}}});
    const auto& row = rows.at(0);
    EXPECT_EQ(row[0], 1.0);
    // Only one frame of the sustain window remains, so the mean is that frame's value and is not
    // diluted by missing frames.
    EXPECT_EQ(row[1], 0.25);
    EXPECT_EQ(row[2], 0.125);
    EXPECT_EQ(row[3], 0.5);
}

} // namespace
} // namespace nurvo::engine1
