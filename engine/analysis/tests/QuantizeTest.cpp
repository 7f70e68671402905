/*
 * Tests quantize, which moves note starts to a tempo grid in place and keeps the list sorted. The
 * cases cover rounding, the grid step of the modes, duplicates on one line, overlaps within a
 * pitch, and input that must be left alone or refused. Times are in seconds, so each expected
 * value follows from the tempo and the mode.
 */
#include "engine/analysis/Quantize.h"

#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nurvo
{
namespace
{

TEST(Quantize, SnapsStartsToTheNearestLineAndKeepsLengths)
{
    struct Case
    {
        double start;
        double end;
        double snappedStart;
        double snappedEnd;
    };
    // At 120 BPM mode 3 has a step of 0.125 s. 0.30 is 2.4 steps and goes down to 0.25, while
    // 0.1875 is exactly 1.5 steps and goes up. The end moves along with the start. The last note,
    // 5 ms long, is stretched to 10 ms.
    for (const auto& c : std::vector<Case>{{0.30, 0.50, 0.25, 0.45},
                                           {0.32, 0.42, 0.375, 0.475},
                                           {0.1875, 0.2875, 0.25, 0.35},
                                           {0.0624, 0.1624, 0.0, 0.1},
                                           {0.5, 0.505, 0.5, 0.51}})
    {
        std::vector<NoteEvent> notes = {{c.start, c.end, 60, 0.5f}};
        quantize(notes, 120.0, 3);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_DOUBLE_EQ(notes[0].start, c.snappedStart) << c.start;
        EXPECT_NEAR(notes[0].end, c.snappedEnd, 1e-12) << c.start;
    }
}

TEST(Quantize, GridStepsOfEveryMode)
{
    struct Case
    {
        double bpm;
        int mode;
        double step;
    };
    // A beat lasts 60 / bpm seconds. Modes 1, 2 and 4 take a whole, a half and an eighth of it,
    // mode 5 a third and mode 6 a sixth: at 100 BPM, 0.6 / 6 = 0.1. A start at 3.4 steps must land
    // on step 3.
    for (const auto& c : std::vector<Case>{
             {120, 1, 0.5}, {120, 2, 0.25}, {120, 4, 0.0625}, {90, 5, 60.0 / 90.0 / 3.0}, {100, 6, 0.1}})
    {
        std::vector<NoteEvent> notes = {{c.step * 3.4, c.step * 10, 60, 0.5f}};
        quantize(notes, c.bpm, c.mode);
        EXPECT_NEAR(notes[0].start, c.step * 3, 1e-12) << c.mode;
    }
}

TEST(Quantize, KeepsTheStrongestOfOneLineAndTrimsOverlaps)
{
    // 0.24 and 0.26 both snap to 0.25. At pitch 60 the value 0.9 beats 0.5, and its length of 0.04
    // gives the end 0.29. Pitch 62 survives despite its low value, since only equal pitches
    // compete.
    std::vector<NoteEvent> duplicates = {{0.24, 0.5, 60, 0.5f}, {0.26, 0.3, 60, 0.9f}, {0.24, 0.4, 62, 0.1f}};
    quantize(duplicates, 120.0, 3);
    ASSERT_EQ(duplicates.size(), 2u);
    EXPECT_EQ(duplicates[0].value, 0.9f);
    EXPECT_NEAR(duplicates[0].end, 0.29, 1e-12);
    EXPECT_EQ(duplicates[1].pitch, 62);

    // With equal values the note listed first stays, though the other one is longer.
    std::vector<NoteEvent> equal = {{0.26, 0.3, 60, 0.5f}, {0.24, 0.5, 60, 0.5f}};
    quantize(equal, 120.0, 3);
    ASSERT_EQ(equal.size(), 1u);
    EXPECT_NEAR(equal[0].end, 0.29, 1e-12);

    // The long note is cut at 0.375, where the next note of pitch 60 starts. Pitch 61 causes no
    // cut.
    std::vector<NoteEvent> overlapping = {{0.375, 0.5, 60, 0.5f}, {0.375, 0.5, 61, 0.5f}, {0.25, 1.25, 60, 0.5f}};
    quantize(overlapping, 120.0, 3);
    ASSERT_EQ(overlapping.size(), 3u);
    EXPECT_EQ(overlapping[0].start, 0.25);
    EXPECT_EQ(overlapping[0].end, 0.375);
    EXPECT_EQ(overlapping[1].pitch, 60);
    EXPECT_EQ(overlapping[2].pitch, 61);
}

TEST(Quantize, OrdersByStartThenPitch)
{
    std::vector<NoteEvent> notes = {{1.0, 1.1, 50, 0.5f}, {0.0, 0.1, 70, 0.5f}, {0.0, 0.1, 40, 0.5f}};
    quantize(notes, 120.0, 2);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].pitch, 40);
    EXPECT_EQ(notes[1].pitch, 70);
    EXPECT_EQ(notes[2].pitch, 50);
}

TEST(Quantize, OffAndEmptyNeverFailButABadTempoDoes)
{
    std::vector<NoteEvent> notes = {{0.3, 0.2, 60, 0.5f}, {0.1, 0.2, 50, 0.5f}};
    const auto before = notes;
    // Mode 0 returns before looking at the tempo or the notes: zero BPM, an end before its start
    // and unsorted order all pass through.
    quantize(notes, 0.0, 0);
    EXPECT_EQ(notes[0].start, before[0].start);
    EXPECT_EQ(notes[1].pitch, 50);

    std::vector<NoteEvent> none;
    // An empty list is accepted before the tempo is checked.
    EXPECT_NO_THROW(quantize(none, -1.0, 3));

    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN()})
    {
        std::vector<NoteEvent> one = {{0.3, 0.5, 60, 0.5f}};
        try
        {
            quantize(one, bpm, 3);
            ADD_FAILURE() << "quantized at " << bpm;
        }
        catch (const Error& error)
        {
            EXPECT_STREQ(error.what(), "nurvo::quantize: bpm must be positive");
        }
        // The tempo is checked before a note is changed, so a refused call leaves the list as it
        // was.
        EXPECT_EQ(one[0].start, 0.3);
    }
}

} // namespace
} // namespace nurvo
