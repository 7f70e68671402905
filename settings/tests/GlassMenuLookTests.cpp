/*
 * Checks the sizes, fonts and drawn pixels of the popup menu's look. Sizes depend on two factors
 * that multiply: the process-wide currentTextSize and the zoom set on the look. The drawing tests
 * render one item or the background into an off-screen image and reduce it to a few facts, such as
 * a count of coloured pixels, the strongest pixel or the first inked column, so they need no exact
 * glyph shapes.
 */
#include "settings/GlassMenuLookAndFeel.h"
#include "settings/TextSizes.h"

#include <gtest/gtest.h>

namespace zv::settings
{
namespace
{

struct GlassMenuLook : ::testing::Test
{
    // The text size is shared by the whole process, so a value left behind would change the sizes
    // in later tests.
    void TearDown() override { currentTextSize.store(0); }

    // One item drawn on a transparent image of its own size.
    juce::Image drawItem(bool active, bool highlighted, bool ticked, const juce::String& text = {},
                         const juce::String& shortcut = {}, bool hasSubMenu = false)
    {
        juce::Image image(juce::Image::ARGB, 240, 26, true);
        juce::Graphics g(image);
        // The first false is the separator flag; the two null pointers mean no icon and no text
        // colour of the item's own.
        look.drawPopupMenuItem(g, {0, 0, 240, 26}, false, active, highlighted, ticked, hasSubMenu, text,
                               shortcut, nullptr, nullptr);
        return image;
    }

    // Must stay declared before the look: JUCE is then initialised before the look is built and
    // shut down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI framework;
    GlassMenuLookAndFeel look;
};

TEST_F(GlassMenuLook, ItemsAreAtLeastTheirSizeAtEveryTextSize)
{
    // The base size of 150 by 26 times the scale, in whole pixels: at 1.15, 29.9 becomes 30 and
    // 172.5 becomes 173. The stored 7 is out of range and must give the default size.
    const struct
    {
        int textSize;
        int height;
        int width;
    } cases[] = {{0, 26, 150}, {1, 30, 173}, {2, 34, 195}, {7, 26, 150}};
    for (const auto& c : cases)
    {
        currentTextSize.store(c.textSize);
        int width = 0;
        int height = 0;
        look.getIdealPopupMenuItemSize("Zoom", false, 0, width, height);
        EXPECT_EQ(height, c.height) << c.textSize;
        EXPECT_EQ(width, c.width) << c.textSize;
        // The raw 7 must not index the table, so the expected value maps it to row 0 itself.
        EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(),
                        11.5f * textSizes[c.textSize == 7 ? 0 : c.textSize].scale);

        // Long texts keep their own width; separators stay thin.
        look.getIdealPopupMenuItemSize(juce::String::repeatedString("Wide ", 40), false, 0, width, height);
        EXPECT_GT(width, 600);
        look.getIdealPopupMenuItemSize({}, true, 0, width, height);
        EXPECT_LT(height, 26);
    }
}

// The menu grows with a zoomed-in editor (146 %: 16.8-pixel text) and keeps its size below 100 %.
TEST_F(GlassMenuLook, ItemsFollowTheEditorsZoomUpwards)
{
    // 26 * 1.46 = 37.96 gives 38, and 150 * 1.46 = 219.
    const struct
    {
        float zoom;
        float font;
        int height;
        int width;
    } cases[] = {{1.46f, 11.5f * 1.46f, 38, 219}, {2.0f, 23.0f, 52, 300}, {0.5f, 11.5f, 26, 150}};
    for (const auto& c : cases)
    {
        look.setZoom(c.zoom);
        int width = 0;
        int height = 0;
        look.getIdealPopupMenuItemSize("Zoom", false, 0, width, height);
        EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), c.font) << c.zoom;
        EXPECT_EQ(height, c.height) << c.zoom;
        EXPECT_EQ(width, c.width) << c.zoom;
    }
    // Text size and zoom multiply: 11.5 * 1.3 * 1.5 = 22.425.
    currentTextSize.store(2);
    look.setZoom(1.5f);
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 11.5f * textSizes[2].scale * 1.5f);
}

// A ticked row shows a check mark at its right end, in the accent colour, besides its colour.
TEST_F(GlassMenuLook, ATickedRowHasACheckMark)
{
    // Counts fairly opaque, strongly green pixels in the last 30 columns. The row fills are far
    // too faint to count: the tick's has alpha 17 and the highlight's 13, against a threshold of
    // 100.
    const auto accentInkAtTheRight = [](const juce::Image& image)
    {
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = image.getWidth() - 30; x < image.getWidth(); ++x)
                if (const auto pixel = image.getPixelAt(x, y); pixel.getAlpha() > 100 && pixel.getGreen() > 0xb0)
                    ++ink;
        return ink;
    };
    EXPECT_GT(accentInkAtTheRight(drawItem(true, false, true, "100%")), 10);
    EXPECT_EQ(accentInkAtTheRight(drawItem(true, false, false, "100%")), 0);
    EXPECT_EQ(accentInkAtTheRight(drawItem(true, true, false, "100%")), 0);
}

TEST_F(GlassMenuLook, FillsFollowTheTickAndTheHighlight)
{
    // A pixel near the corner, clear of the text, shows the fill alone.
    const auto corner = [](const juce::Image& image) { return image.getPixelAt(2, 2); };
    // Ticked and highlighted at once: the tick's fill wins.
    const auto ticked = corner(drawItem(true, true, true, "x"));
    EXPECT_EQ(ticked.getAlpha(), 17);
    // The image stores colours premultiplied by alpha. At alpha 17 one stored step is 255 / 17 =
    // 15 levels, so a channel reads back up to about 8 off.
    EXPECT_NEAR(ticked.getRed(), 0x71, 8);
    EXPECT_NEAR(ticked.getGreen(), 0xdc, 8);
    EXPECT_NEAR(ticked.getBlue(), 0xe9, 8);
    EXPECT_EQ(corner(drawItem(true, true, false, "x")).getARGB(), juce::Colour(0x0dffffff).getARGB());
    EXPECT_EQ(corner(drawItem(false, true, false, "x")).getAlpha(), 0);
    EXPECT_EQ(corner(drawItem(true, false, false, "x")).getAlpha(), 0);
}

// The strongest pixel of a text, as ARGB.
juce::Colour strongest(const juce::Image& image)
{
    // Starts fully transparent, so a blank image gives alpha 0; among equally strong pixels the
    // first one found stays.
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

TEST_F(GlassMenuLook, TextsTakeTheAccentWhenTickedAndFadeWhenInactive)
{
    // The broad letters give pixels that are fully covered, whose colour is the text's own and not
    // an edge blend.
    const auto ticked = strongest(drawItem(true, false, true, "MMMM"));
    EXPECT_GT(ticked.getGreen(), 0xc0);
    EXPECT_LT(ticked.getRed(), 0x90);
    const auto plain = strongest(drawItem(true, false, false, "MMMM"));
    EXPECT_GT(plain.getRed(), 0xd0);
    EXPECT_LE(strongest(drawItem(false, false, false, "MMMM")).getAlpha(), 192);
}

// The leftmost column that holds any ink.
int firstInkColumn(const juce::Image& image)
{
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                return x;
    // A blank image gives its width, so the upper bounds in the next test also fail when nothing
    // was drawn.
    return image.getWidth();
}

TEST_F(GlassMenuLook, AShortcutIsSqueezedIntoItsBoxAndTheArrowTakesTheRightEdge)
{
    for (const int textSize : {0, 2})
    {
        currentTextSize.store(textSize);
        const float scale = textSizes[static_cast<std::size_t>(textSize)].scale;
        const auto image = drawItem(true, false, false, {}, "Ctrl+Shift+Alt+Backspace+Delete");
        // The box ends 12 pixels before the right edge and is 72 wide times the scale: ink may
        // start at column 156 at the default size and at 135 at scale 1.3.
        EXPECT_GE(firstInkColumn(image), 240 - 12 - static_cast<int>(72.0f * scale)) << textSize;
        EXPECT_LT(firstInkColumn(image), 240 - 12);
    }
    currentTextSize.store(0);
    const auto arrow = drawItem(true, false, false, {}, {}, true);
    // The arrow has a box of 14 pixels before the same margin, so its ink starts within columns
    // 214 to 227.
    EXPECT_GE(firstInkColumn(arrow), 240 - 12 - 14);
    EXPECT_LT(firstInkColumn(arrow), 240 - 12);
}

TEST_F(GlassMenuLook, TheBackgroundIsARoundedDarkGlass)
{
    for (const bool showsThrough : {true, false})
    {
        juce::Image image(juce::Image::ARGB, 200, 120, true);
        {
            // The context ends with this block, so drawing is finished before the pixels are read.
            juce::Graphics g(image);
            look.paintBackground(g, 200, 120, showsThrough);
        }
        // Where the desktop cannot blend windows the corners are the glass's own dark, never left unpainted.
        const auto corner = image.getPixelAt(0, 0);
        EXPECT_EQ(corner.getAlpha(), showsThrough ? 0 : 255);
        EXPECT_LT(corner.getRed(), 0x10);
        const auto middle = image.getPixelAt(100, 60);
        EXPECT_GT(middle.getAlpha(), 245);
        EXPECT_LT(middle.getRed(), 0x14);
    }
    // The top byte is alpha: the background colour is fully transparent, the highlight has alpha
    // 32 and the header text is opaque.
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0x00000000u);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x203dbed2u);
    EXPECT_EQ(look.findColour(juce::PopupMenu::headerTextColourId).getARGB(), 0xffaeb6c2u);
}

} // namespace
} // namespace zv::settings
