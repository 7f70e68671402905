/*
 * Checks the small drawn parts around the footer: separator lines, the resize grip and the
 * tooltip's placement and card. The first two are recorded while painting and judged by the
 * bounding box of each filled path. The tooltip is tested through JUCE itself: its size is derived
 * from the same text layout the look uses, and its drawing is read back from image pixels.
 */
#include "plugin/ui/lanes/FooterSeparators.h"
#include "plugin/ui/lanes/ResizeGrip.h"
#include "plugin/ui/lanes/TooltipLook.h"
#include "plugin/ui/lanes/tests/support/StripTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{
namespace
{

using namespace nurvo::ui::testing;

// Starts from an inside-out box, so the first point sets all four edges. Verbs without points add
// nothing. Control points count as well, so a curve's box may be larger than its outline, and a
// path with no points yields infinities.
zvui::Rect boundsOf(const zvui::Path& path)
{
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const zvui::PathVerb& verb : path.verbs())
        for (std::size_t index = 0; index < verb.pointCount; ++index)
        {
            const zvui::Point point = verb.points[index];
            left = std::min(left, point.x);
            top = std::min(top, point.y);
            right = std::max(right, point.x);
            bottom = std::max(bottom, point.y);
        }
    return {left, top, right - left, bottom - top};
}

TEST(FooterSeparators, DrawsOneUnitLinesAndRepaintsOnlyOnChange)
{
    FooterSeparators separators;
    EXPECT_FALSE(separators.isInteractive());
    separators.setBounds({0.0f, 0.0f, 1250.0f, 775.0f});
    int repaints = 0;
    separators.setRepaintHandler([&repaints](zvui::Rect) { ++repaints; });

    separators.setLines({100.0f, 250.5f}, 1.25f);
    EXPECT_EQ(repaints, 1);
    separators.setLines({100.0f, 250.5f}, 1.25f);
    EXPECT_EQ(repaints, 1);
    // This is the second repaint. The next call brings the scale from 1.25 to 1, the third; after
    // it -1 also counts as 1, so nothing changes and the count stays.
    separators.setLines({100.0f}, 1.25f);
    separators.setLines({100.0f}, 0.0f);
    EXPECT_EQ(separators.scale(), 1.0f);
    separators.setLines({100.0f}, -1.0f);
    EXPECT_EQ(repaints, 3);

    separators.setLines({100.0f, 250.5f}, 1.25f);
    const auto records = paintOf(separators);
    const auto lines = records.all("fillPath");
    ASSERT_EQ(lines.size(), 2u);
    for (const PaintRecord* line : lines)
        EXPECT_EQ(line->colour, argbAtAlpha(0xffeceae4, 0.34f));
    // One unit wide from x x s - 0.5, design y 594 to 614.
    EXPECT_EQ(boundsOf(*lines[0]->path), (zvui::Rect{124.5f, 742.5f, 1.0f, 25.0f}));
    EXPECT_EQ(boundsOf(*lines[1]->path), (zvui::Rect{312.625f, 742.5f, 1.0f, 25.0f}));
}

TEST(ResizeGrip, DrawsThreeDiagonalStrokesAndTakesNoInput)
{
    ResizeGrip grip;
    EXPECT_FALSE(grip.isInteractive());
    // The strokes are expected in the grip's own 16-unit box, so this position must not show up in
    // their coordinates.
    grip.setBounds({984.0f, 604.0f, 16.0f, 16.0f});
    const auto records = paintOf(grip);
    const auto strokes = records.all("fillPath");
    ASSERT_EQ(strokes.size(), 3u);
    for (const PaintRecord* stroke : strokes)
        EXPECT_EQ(stroke->colour, argbAtAlpha(0xff788392, 0.5f));
    // From (12, 15) to (15, 12), then 8 and 4: the outermost reaches furthest into the corner.
    const zvui::Rect outer = boundsOf(*strokes[2]->path);
    EXPECT_NEAR(outer.x, 4.0f - 0.5f, 0.2f);
    EXPECT_NEAR(outer.x + outer.width, 15.5f, 0.2f);
}

class TooltipLookTest : public ::testing::Test
{
  protected:
    // Keeps JUCE's GUI side initialised while a test runs; text layout and fonts depend on it.
    juce::ScopedJuceInitialiser_GUI framework;
};

TEST_F(TooltipLookTest, PlacesTheTipBelowRightOfThePointerInsideTheArea)
{
    TooltipLook look;
    const juce::String tip("Drag the notes into your DAW");
    const juce::TextLayout layout = tooltipLayout(tip, 1.0f);
    // Text size rounded up, plus 19 units across and 11 down for the padding. Rounding down could
    // clip the last glyph or wrap a line that just fits.
    const int width = static_cast<int>(std::ceil(layout.getWidth())) + 19;
    const int height = static_cast<int>(std::ceil(layout.getHeight())) + 11;
    // If the font gave no width, the placement cases would pass or fail on padding alone.
    ASSERT_GT(width, 19);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> area{0, 0, 1000, 620};
    // The tip starts 12 right of and 18 below the pointer, then is pushed into the area. For a
    // pointer at -100 that gives -88, which the area's left edge raises to 50, while y stays 100 +
    // 18.
    const Case cases[] = {
        {{100, 100}, area, {112, 118, width, height}},
        // Near the right edge: moved left to fit.
        {{990, 100}, area, {1000 - width, 118, width, height}},
        // Near the bottom: moved up.
        {{100, 615}, area, {112, 620 - height, width, height}},
        // Left of the area: starts at its left edge.
        {{-100, 100}, {50, 0, 950, 620}, {50, 118, width, height}},
        // An area narrower than the tip: cut to the area's width.
        {{10, 10}, {0, 0, width - 5, 400}, {0, 28, width - 5, height}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(look.getTooltipBounds(tip, c.pointer, c.area), c.expected) << c.pointer.toString();

    // The larger text sizes lay out wider; an unknown setting counts as the default.
    EXPECT_EQ(tooltipTextScale(1), 1.15f);
    EXPECT_EQ(tooltipTextScale(2), 1.3f);
    EXPECT_EQ(tooltipTextScale(7), 1.0f);
    EXPECT_EQ(tooltipTextScale(-1), 1.0f);
    // The setting is supplied through a callback that returns its number, and 2 stands for scale
    // 1.3.
    TooltipLook larger([] { return 2; });
    EXPECT_GT(larger.getTooltipBounds(tip, {100, 100}, area).getWidth(), width);
    TooltipLook unknown([] { return 9; });
    EXPECT_EQ(unknown.getTooltipBounds(tip, {100, 100}, area).getWidth(), width);
}

TEST_F(TooltipLookTest, LongTipsWrapAtTheMaximumWidth)
{
    TooltipLook look;
    const juce::String longTip = juce::String::repeatedString("Split the recording into its vocal, music and bass lanes ", 6);
    // The area is far larger than the tip, so the wrap limit alone bounds the width: 320 of text
    // plus 19 of padding. The height must exceed two 12-unit lines plus 11.
    const auto bounds = look.getTooltipBounds(longTip, {0, 0}, {0, 0, 2000, 2000});
    EXPECT_LE(bounds.getWidth(), 320 + 19);
    EXPECT_GT(bounds.getHeight(), 2 * 12 + 11);
}

TEST_F(TooltipLookTest, DrawsACardWithItsText)
{
    TooltipLook look;
    juce::Image image(juce::Image::ARGB, 120, 30, true);
    {
        // The inner scope ends the Graphics before any pixel is read, so its drawing is complete.
        // With no text the middle pixel shows the bare card colour.
        juce::Graphics graphics(image);
        look.drawTooltip(graphics, "", 120, 30);
    }
    EXPECT_EQ(image.getPixelAt(60, 15).getARGB(), 0xff0d1220u);
    // The rounded corner leaves the very corner clear.
    EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 0x80);

    juce::Image withText(juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics graphics(withText);
        look.drawTooltip(graphics, "Play", 120, 30);
    }
    // Glyph shapes vary between machines, so any one bright pixel within the text area is enough.
    bool lightPixel = false;
    for (int y = 5; y < 25 && !lightPixel; ++y)
        for (int x = 9; x < 60 && !lightPixel; ++x)
            lightPixel = withText.getPixelAt(x, y).getBrightness() > 0.5f;
    EXPECT_TRUE(lightPixel);

    // Smaller than the padding, which leaves the text no positive room. Nothing is compared; the
    // call just has to return.
    juce::Image tiny(juce::Image::ARGB, 4, 4, true);
    juce::Graphics graphics(tiny);
    look.drawTooltip(graphics, "Play", 4, 4);
}

} // namespace
} // namespace nurvo::ui
