/*
 * Checks the interval stage's note helpers and vector normalization on small inputs, mostly by
 * exact equality, with values placed right at the limits.
 */
#include "engine1/decisions/notes/IntervalNotes.h"

#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{
namespace
{

TEST(IntervalNotes, OpeningCutoffFollowsTheEarliestStart)
{
    EXPECT_EQ(openingCutoff({}), 0.600000001);
    // The earliest start is listed second, so reading just the first note would fail. A start of
    // 0.2 gives the same cutoff as the empty list, while 1.0 moves it to 0.1 s past that start.
    EXPECT_EQ(openingCutoff({{3.0, 3.5, 60}, {0.2, 0.5, 62}}), 0.600000001);
    EXPECT_EQ(openingCutoff({{3.0, 3.5, 60}, {1.0, 1.5, 62}}), 1.1 + 1e-9);
}

TEST(IntervalNotes, CollisionsAreSamePitchNearOnsetsOrRealOverlaps)
{
    // Only 50 ms long, so the notes starting 0.1 s away do not overlap it and the onset distance
    // alone decides those cases.
    const std::vector<Note> list{{1.0, 1.05, 60}};
    struct Case
    {
        const char* what;
        Note note;
        bool expected;
    };
    for (const auto& c :
         {Case{"starts exactly 0.1 s later", {1.1, 1.3, 60}, true},
          Case{"starts 0.1 s earlier", {0.9, 0.95, 60}, true},
          Case{"starts 0.101 s later", {1.101, 1.3, 60}, false},
          Case{"touches at the end, far enough", {0.5, 1.0, 60}, false},
          Case{"overlaps by 1 ms", {0.5, 1.001, 60}, true}, Case{"another pitch", {1.0, 1.05, 61}, false}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(collides(list, c.note), c.expected);
    }
}

TEST(IntervalNotes, DifferenceCancelsOneEqualNotePerNote)
{
    const Note x{1.0, 1.5, 60}, y{0.5, 0.7, 62}, z{1.0, 1.5, 61};
    // The single x removes the first of the two; the note ending at 1.5000001 equals none and
    // removes nothing.
    EXPECT_EQ(noteDifference({x, y, x, z}, {x, {1.0, 1.5000001, 60}}), (std::vector<Note>{y, x, z}));
    EXPECT_EQ(noteDifference({x}, {}), (std::vector<Note>{x}));
    EXPECT_TRUE(noteDifference({}, {x}).empty());
}

TEST(IntervalNotes, NormalizeDividesByTheNormOrTheFloor)
{
    std::vector<double> v{3.0, 4.0};
    normalizeL2(v, 1e-8);
    EXPECT_EQ(v, (std::vector<double>{0.6, 0.8}));
    std::vector<double> zeros{0.0, 0.0, 0.0};
    normalizeL2(zeros, 1e-9);
    // The floor replaces the zero norm, which would otherwise give 0 / 0.
    EXPECT_EQ(zeros, (std::vector<double>{0.0, 0.0, 0.0}));
    std::vector<double> tiny{1e-10};
    normalizeL2(tiny, 1e-9);
    // The norm 1e-10 is below the floor, so the divisor is 1e-9 and the result 0.1 instead of 1.
    EXPECT_DOUBLE_EQ(tiny[0], 0.1);
}

} // namespace
} // namespace nurvo::engine1
