#include "plugin/ui/timeline/Timeline.h"

#include <gtest/gtest.h>

namespace nurvo::edit
{
namespace
{

nurvo::Lane laneWith(int part, std::initializer_list<int> pitches)
{
    nurvo::Lane lane;
    lane.part = part;
    for (int pitch : pitches)
    {
        nurvo::Note note;
        note.pitch = pitch;
        lane.notes.push_back(note);
    }
    return lane;
}

TEST(Timeline, BeatsAndBars)
{
    EXPECT_EQ(audioBeats(8.0, 120.0), 16.0);
    EXPECT_EQ(audioBeats(8.0, 0.0), 16.0);
    EXPECT_EQ(audioBeats(-1.0, 90.0), 0.0);
    EXPECT_EQ(barCount(8.0, 120.0, 0.0), 4);
    EXPECT_EQ(barCount(8.0, 120.0, 1.0), 5);
    EXPECT_EQ(barCount(8.0000001, 120.0, 0.0), 4); // within the tolerance
    EXPECT_EQ(barCount(0.0, 120.0, -3.0), 1);
}

TEST(Timeline, PitchRanges)
{
    struct Case
    {
        nurvo::Lane lane;
        int low;
        int high;
    };
    const Case cases[] = {
        {laneWith(0, {}), 60, 76},
        {laneWith(1, {}), 50, 84},
        {laneWith(2, {}), 27, 50},
        {laneWith(0, {60}), 52, 68},      // widened to 16 around the note
        {laneWith(1, {60, 61}), 49, 73},  // 24 for the Music lane, the odd row above
        {laneWith(2, {22}), 21, 37},      // shifted up to start at 21
        {laneWith(0, {107}), 92, 108},    // shifted down to end at 108
        {laneWith(0, {40, 90}), 38, 92},  // wide enough already
    };
    for (const Case& c : cases)
    {
        const auto [low, high] = pitchRange(c.lane);
        EXPECT_EQ(low, c.low) << c.lane.part;
        EXPECT_EQ(high, c.high) << c.lane.part;
    }
}

TEST(Timeline, BarLabelSteps)
{
    struct Case
    {
        int bars;
        float width;
        int step;
    };
    const Case cases[] = {
        {8, 800.0f, 1},   // 100 units a bar
        {20, 800.0f, 1},  // exactly 40
        {21, 800.0f, 2},
        {100, 800.0f, 8}, // 8 units a bar, 64 between numbers
        {0, 800.0f, 1},   // no bars count as one
        {-5, 30.0f, 2},
        {1000, 800.0f, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nurvo::ui::barLabelStep(c.bars, c.width), c.step) << c.bars << " bars in " << c.width;
}

} // namespace
} // namespace nurvo::edit
