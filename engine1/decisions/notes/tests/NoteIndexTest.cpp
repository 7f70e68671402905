#include "engine1/decisions/notes/NoteIndex.h"

#include "engine1/decisions/notes/NoteLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace nurvo::engine1
{
namespace
{

// Notes on a 5 ms grid, so that queries land exactly on the tolerances' edges, in no particular order.
std::vector<Note> gridNotes(std::mt19937& random, std::size_t count)
{
    std::uniform_int_distribution<int> step(0, 400), length(1, 80), pitch(58, 62);
    std::vector<Note> notes;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double start = 0.005 * step(random);
        notes.push_back({start, start + 0.005 * length(random), pitch(random)});
    }
    return notes;
}

// Every answer of the indexes equals that of a scan of the whole list with the same comparison.
TEST(NoteIndex, AnswersAsAScanOfTheWholeList)
{
    std::mt19937 random(2718);
    std::uniform_int_distribution<int> step(-10, 410), pitch(57, 63), milliseconds(0, 60);
    const std::vector<double> tolerances{0.05, sameOnsetSeconds, clashOnsetSeconds, 0.0};
    for (int trial = 0; trial < 20; ++trial)
    {
        const auto notes = gridNotes(random, 60);
        const PitchIndex index(notes);
        const StartOrder order(notes);
        for (int query = 0; query < 200; ++query)
        {
            const double start = 0.005 * step(random);
            const Note q{start, start + 0.1, pitch(random)};
            const double tolerance = tolerances[static_cast<std::size_t>(query) % tolerances.size()];
            const int ms = milliseconds(random);
            bool starts = false, clashes = false, onset = false;
            std::size_t near = 0;
            for (const Note& x : notes)
            {
                const double d = std::abs(x.start - q.start);
                near += d <= tolerance ? 1 : 0;
                if (x.pitch != q.pitch)
                    continue;
                starts = starts || d <= tolerance;
                clashes = clashes || d <= tolerance || (q.end > x.start && x.end > q.start);
                onset = onset || onsetsWithin(x, q, ms);
            }
            EXPECT_EQ(index.startsWithin(q.pitch, q.start, tolerance), starts) << trial << " " << query;
            EXPECT_EQ(index.clashes(q, tolerance), clashes) << trial << " " << query;
            EXPECT_EQ(index.onsetWithin(q.pitch, q, ms), onset) << trial << " " << query;
            std::size_t visitedNear = 0;
            order.visitNear(q.start, tolerance,
                            [&](const Note& x)
                            { visitedNear += std::abs(x.start - q.start) <= tolerance ? 1 : 0; });
            EXPECT_EQ(visitedNear, near) << trial << " " << query;
        }
    }
}

TEST(NoteIndex, OnsetsCompareOnTheWholeMillisecondGrid)
{
    const PitchIndex index({{1.0, 1.2, 60}});
    // 1.0505 s rounds to 1050 ms (ties to even), 1.0515 s to 1052 ms.
    EXPECT_TRUE(index.onsetWithin(60, {1.0505, 1.2, 60}, 50));
    EXPECT_FALSE(index.onsetWithin(60, {1.0515, 1.2, 60}, 50));
    EXPECT_FALSE(index.onsetWithin(61, {1.0, 1.2, 61}, 50));
    // In seconds, 1.05 - 1.0 lies just above 0.05: the hair-above threshold takes it.
    EXPECT_FALSE(index.startsWithin(60, 1.05, 0.05));
    EXPECT_TRUE(index.startsWithin(60, 1.05, sameOnsetSeconds));
}

} // namespace
} // namespace nurvo::engine1
