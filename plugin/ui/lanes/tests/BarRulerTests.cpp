/*
 * Checks how a bar ruler is placed, how a session becomes a time window, and what the ruler then
 * labels and paints. Most tests follow one path: place the ruler, hand it a timeline, then read
 * its label lists or record a paint and look records up by operation, colour or text. Placement
 * comes first because label positions and font sizes follow from the placed width and scale. The
 * expected numbers rest on a 1000-unit strip whose note area starts at 26 and is 800 units wide.
 * Repaints are observed through the generation counter, not by painting.
 */
#include "plugin/ui/lanes/BarRuler.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// Both edges are scaled and rounded, and the size is their difference; rounding the height by
// itself would let neighbouring strips overlap or part. In the third case 550 x 1.25 rounds to 688
// and 588 x 1.25 is 735, so the height is 47 although 38 x 1.25 is 47.5. Zero, negative and NaN
// scales are stored as 1.
TEST(FaceView, PlacementRoundsEachEdgeAndRefusesBadScales)
{
    struct Case
    {
        zvui::Rect design;
        float scale;
        zvui::Rect bounds;
        float storedScale;
    };
    const Case cases[] = {
        {{0.0f, 528.0f, 1000.0f, 22.0f}, 1.0f, {0.0f, 528.0f, 1000.0f, 22.0f}, 1.0f},
        // 528 x 1.25 = 660, 550 x 1.25 = 687.5 -> 688: the strip below starts at the same pixel.
        {{0.0f, 528.0f, 1000.0f, 22.0f}, 1.25f, {0.0f, 660.0f, 1250.0f, 28.0f}, 1.25f},
        {{0.0f, 550.0f, 1000.0f, 38.0f}, 1.25f, {0.0f, 688.0f, 1250.0f, 47.0f}, 1.25f},
        {{10.0f, 20.0f, 30.0f, 40.0f}, 0.0f, {10.0f, 20.0f, 30.0f, 40.0f}, 1.0f},
        {{10.0f, 20.0f, 30.0f, 40.0f}, -2.0f, {10.0f, 20.0f, 30.0f, 40.0f}, 1.0f},
        {{10.0f, 20.0f, 30.0f, 40.0f}, NAN, {10.0f, 20.0f, 30.0f, 40.0f}, 1.0f},
    };
    for (const Case& c : cases)
    {
        BarRuler ruler;
        ruler.setPlacement(c.design, c.scale);
        EXPECT_EQ(ruler.bounds(), c.bounds) << c.design.y << " at " << c.scale;
        EXPECT_EQ(ruler.scale, c.storedScale);
        EXPECT_EQ(ruler.designRect, c.design);
    }
    // A bare view takes no input by default; the ruler has to turn it on.
    FaceView plain;
    EXPECT_FALSE(plain.isInteractive());
    EXPECT_TRUE(BarRuler().isInteractive());
}

// Seconds become beats through the tempo, the lead is added, and the sum is rounded up to whole
// bars of four beats. Here 10 x 120 / 60 = 20, plus 2 gives 22, hence 24.
TEST(BarGrid, FollowsTheEditViewOrTheWholeTimeline)
{
    nurvo::SessionSnapshot snapshot;
    snapshot.seconds = 10.0; // 20 beats at 120
    snapshot.bpm = 120.0;
    snapshot.leadBeats = 2.0;
    TimeWindow whole = barGridFor(snapshot);
    EXPECT_EQ(whole.start, 0.0);
    EXPECT_EQ(whole.length, 24.0); // 22 beats make 6 bars
    EXPECT_EQ(whole.audioBeats, 20.0);
    EXPECT_EQ(whole.leadBeats, 2.0);

    // With no audio the timeline still keeps one bar, so the length can be divided by. A negative
    // lead counts as zero.
    snapshot.seconds = 0.0;
    snapshot.leadBeats = -3.0;
    whole = barGridFor(snapshot);
    EXPECT_EQ(whole.length, 4.0);
    EXPECT_EQ(whole.audioBeats, 4.0); // no audio: the timeline's beats
    EXPECT_EQ(whole.leadBeats, 0.0);

    snapshot.editView = true;
    snapshot.viewStart = 8.0;
    snapshot.viewLength = 0.0; // an empty view falls back to the timeline
    EXPECT_EQ(barGridFor(snapshot).start, 0.0);
    snapshot.viewLength = 16.0;
    // The seconds are still 0 here, so 19.5 can only have come from the snapshot's own beat count.
    snapshot.audioBeats = 19.5;
    const TimeWindow view = barGridFor(snapshot);
    EXPECT_EQ(view.start, 8.0);
    EXPECT_EQ(view.length, 16.0);
    EXPECT_EQ(view.audioBeats, 19.5);
}

// Returns the ruler it was given so that setTimeline can be chained. At scale 1 design units and
// view units are the same, which lets the tests state plain numbers.
BarRuler& placed(BarRuler& ruler)
{
    ruler.setPlacement({0.0f, 528.0f, 1000.0f, 22.0f}, 1.0f);
    return ruler;
}

// The window shows 32 beats in 800 units: 25 a beat, 100 a bar. A label starts 4 units after its
// bar line and gives up those 4 units of width, leaving 96.
TEST(BarRuler, LabelsBarsAtTheirStepAndTicksBeats)
{
    BarRuler ruler;
    placed(ruler).setTimeline(8, {0.0, 32.0, 32.0, 0.0}, "", 0.0f, 1.0f);
    ASSERT_EQ(ruler.labels().size(), 8u);
    EXPECT_EQ(ruler.labels().front(), "1");
    EXPECT_EQ(ruler.labels().back(), "8");
    EXPECT_FLOAT_EQ(ruler.labelX()[1], 130.0f); // 26 + 4 + one bar of 100 units
    EXPECT_FLOAT_EQ(ruler.labelWidth()[1], 96.0f);

    const RecordingPaintContext painted = paintOf(ruler);
    const auto barTicks = recordsIn(painted, "fillRect", 0xff505969);
    ASSERT_EQ(barTicks.size(), 8u);
    EXPECT_FLOAT_EQ(barTicks[1]->rect.x, 126.0f);
    // 25 units a beat: three ticks in every bar, none on the bar lines.
    const auto beatTicks = recordsIn(painted, "fillRect", 0xff333c4d);
    ASSERT_EQ(beatTicks.size(), 24u);
    EXPECT_FLOAT_EQ(beatTicks[0]->rect.x, 51.0f);
    EXPECT_EQ(beatTicks[0]->rect, (zvui::Rect{51.0f, 15.0f, 0.65f, 4.0f}));
    const PaintRecord* eight = textRecord(painted, "8");
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->fontFamily, "Inter");
    EXPECT_EQ(eight->font.size, 11.0f);
    EXPECT_EQ(eight->font.weight, 400);
    EXPECT_EQ(eight->colour, argb(0xffaeb6c2));
    EXPECT_EQ(eight->options.horizontalAlignment, 0);
    // The background has to be the first record, or it would cover the ticks and numbers.
    EXPECT_EQ(painted.records.front().operation, "fillRect");
    EXPECT_EQ(painted.records.front().colour, argb(0xff242935));
}

TEST(BarRuler, LabelStepsWindowsAndTheGridLabelsRoom)
{
    struct Case
    {
        const char* name;
        int bars;
        TimeWindow window;
        std::string gridLabel;
        float gridLabelWidth;
        float textScale;
        std::vector<std::string> labels;
    };
    // The first window gives a bar 800 / 100 = 8 units, too tight for a number each, so every
    // eighth bar is labelled, 64 units apart. In the scrolled window bar 6 starts at beat 20, two
    // beats in; bar 15 starts at 26 + 38 x 25 = 976, still on the strip, and bar 16 would start at
    // 1076. The 300-unit grid label ends the numbers at 680: 7 starts at 630 and fits, 8 would
    // start at 730.
    const Case cases[] = {
        {"100 bars share 800 units",
         100,
         {0.0, 400.0, 400.0, 0.0},
         "",
         0.0f,
         1.0f,
         {"1", "9", "17", "25", "33", "41", "49", "57", "65", "73", "81", "89", "97"}},
        // Numbers run on to the strip's right end, past the note area.
        {"a scrolled window starts at the next labelled bar",
         32,
         {18.0, 32.0, 128.0, 0.0},
         "",
         0.0f,
         1.0f,
         {"6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
        {"larger text doubles the step",
         8,
         {0.0, 32.0, 32.0, 0.0},
         "",
         0.0f,
         1.3f,
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"the grid label's room stops the numbers",
         8,
         {0.0, 32.0, 32.0, 0.0},
         "1/16",
         300.0f,
         1.0f,
         {"1", "2", "3", "4", "5", "6", "7"}},
        {"an empty window has no numbers", 8, {0.0, 0.0, 32.0, 0.0}, "", 0.0f, 1.0f, {}},
        {"a window that is not a number has none", 8, {NAN, 32.0, 32.0, 0.0}, "", 0.0f, 1.0f, {}},
        {"an infinite length has none", 8, {0.0, INFINITY, 32.0, 0.0}, "", 0.0f, 1.0f, {}},
        {"no bars count as one", 0, {0.0, 32.0, 32.0, 0.0}, "", 0.0f, 1.0f, {"1"}},
    };
    for (const Case& c : cases)
    {
        BarRuler ruler;
        placed(ruler).setTimeline(c.bars, c.window, c.gridLabel, c.gridLabelWidth, c.textScale);
        EXPECT_EQ(ruler.labels(), c.labels) << c.name;
    }
}

TEST(BarRuler, TwoDigitNumbersNeedFourteenUnitsOfRoom)
{
    // Bar 10 starts at 26 + 4 + 9 x 100 / 1.25 units; the grid label leaves the numbers R = 1000 - 20 - w.
    const double left = 30.0 + 9.0 * 80.0;
    for (const auto& [room, shown] : {std::pair{14.0, true}, std::pair{13.9, false}})
    {
        BarRuler ruler;
        // Solves R - left = room for the label width. For 14 units this gives 980 - 750 - 14 =
        // 216, and a tenth more width hides the number.
        const float width = static_cast<float>(1000.0 - 20.0 - left - room);
        placed(ruler).setTimeline(16, {0.0, 40.0, 40.0, 0.0}, "1/4", width, 1.0f);
        // Bar 11 would start at 830, beyond R, so the last label is 10 or 9. The empty check comes
        // first because back() on an empty vector is undefined.
        const bool hasTen = !ruler.labels().empty() && ruler.labels().back() == "10";
        EXPECT_EQ(hasTen, shown) << room;
    }
}

TEST(BarRuler, PaintsPlayheadAndGridLabelAndOnlyRepaintsOnChange)
{
    BarRuler ruler;
    placed(ruler).setTimeline(8, {0.0, 32.0, 32.0, 0.0}, "1/16", 24.0f, 1.0f);
    const uint64_t generation = ruler.generation();
    // No playhead has been set yet, so handing over a hidden one must not cost a repaint.
    ruler.setPlayhead({-1.0, 0.0f});
    EXPECT_EQ(ruler.generation(), generation);
    ruler.setPlayhead({4.0, 0.5f});
    EXPECT_NE(ruler.generation(), generation);

    const RecordingPaintContext painted = paintOf(ruler);
    const auto playheads = painted.all("fillRect");
    const PaintRecord* line = nullptr;
    // The playhead is found by colour because position would not do: the tick of bar 2 is also a
    // filled rectangle at x 126.
    for (const PaintRecord* record : playheads)
        if (record->colour == argbAtAlpha(0xffeceae4, 0.5f))
            line = record;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rect, (zvui::Rect{126.0f, 0.0f, 1.0f, 22.0f}));
    const PaintRecord* grid = textRecord(painted, "1/16");
    ASSERT_NE(grid, nullptr);
    // The box is the label width plus one unit and ends 11 units before the strip's right edge:
    // 1000 - 11 - 25 = 964.
    EXPECT_EQ(grid->rect, (zvui::Rect{964.0f, 0.0f, 25.0f, 22.0f}));
    EXPECT_EQ(grid->options.horizontalAlignment, 2);
    EXPECT_EQ(ruler.cursor({5.0f, 5.0f}), zvui::CursorKind::ResizeHorizontal);

    EXPECT_EQ(fingerprintOf(ruler), fingerprintOf(ruler));

    // The editor's next refresh hands the same timeline over: nothing to repaint.
    const uint64_t settled = ruler.generation();
    ruler.setTimeline(8, {0.0, 32.0, 32.0, 0.0}, "1/16", 24.0f, 1.0f);
    EXPECT_EQ(ruler.generation(), settled);
    ruler.setTimeline(8, {0.0, 32.0, 32.0, 0.0}, "1/8", 24.0f, 1.0f);
    EXPECT_NE(ruler.generation(), settled);
}

// Layout is worked out in design units and scaled when drawn: 130 x 2 = 260, 96 x 2 = 192, and the
// 11-unit font becomes 22.
TEST(BarRuler, ScalesWhatItDraws)
{
    BarRuler ruler;
    ruler.setPlacement({0.0f, 528.0f, 1000.0f, 22.0f}, 2.0f);
    ruler.setTimeline(8, {0.0, 32.0, 32.0, 0.0}, "", 0.0f, 1.0f);
    const RecordingPaintContext painted = paintOf(ruler);
    const PaintRecord* two = textRecord(painted, "2");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->rect, (zvui::Rect{260.0f, 0.0f, 192.0f, 44.0f}));
    EXPECT_EQ(two->font.size, 22.0f);
}

} // namespace
} // namespace nurvo::ui
