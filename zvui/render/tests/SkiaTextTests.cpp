/*
 * Checks text from strict UTF-8 decoding and face lookup up to the pixels a SkiaPaintContext
 * leaves on an offscreen canvas. Glyph shapes are not compared; the tests measure which columns or
 * rows carry ink and compare these extents between two drawings or with a box. Where the size of
 * the box matters, its width comes from JUCE's own layout of the same embedded faces, so both ways
 * of measuring have to agree. Most tests share one font collection, while those that count cache
 * entries or need a failing collection build their own.
 */
#include "support/OffscreenCanvas.h"

#include "zvui/render/EmbeddedInterFonts.h"
#include "zvui/render/SkiaTypefaceCollectionImpl.h"
#include "zvui/render/TabularDigits.h"
#include "zvui/render/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zvui
{
namespace
{

using testing::interCollection;
using testing::OffscreenCanvas;

// On a transparent canvas black text shows in the alpha channel alone, which is why ink is looked
// for in alpha.
constexpr Colour black{0xff000000u};

// Only family and size are set here; a test that needs another weight, spacing or digit style
// changes the returned font.
Font inter(float size)
{
    Font font;
    font.family = "Inter";
    font.size = size;
    return font;
}

TextOptions leftTopAlpha()
{
    // Render flag 0 is the mode in which the text is not drawn in colour mode; tests that need
    // colour mode set the flag to 1.
    TextOptions options;
    options.horizontalAlignment = 0;
    options.verticalAlignment = 0;
    options.renderFlag = 0;
    return options;
}

// Columns [first, last] that carry any ink, or (-1, -1).
std::pair<int, int> inkColumns(OffscreenCanvas& canvas, int width, int height)
{
    // The threshold of 64 skips faint antialiased edges. The first inked column is kept while the
    // last one moves on with every hit, and callers use last - first as the width, which is one
    // less than the number of columns.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (canvas.at(x, y).alpha > 64)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(Utf8, StrictDecoding)
{
    // C0 80 would spell U+0000 in two bytes, ED A0 80 is the surrogate U+D800, F4 90 80 80 is
    // U+110000, and E2 80 lacks its third byte. Each must be refused as a whole, not replaced by a
    // substitute character.
    EXPECT_FALSE(decodeUtf8("\xC0\x80").has_value()) << "overlong";
    EXPECT_FALSE(decodeUtf8("\xED\xA0\x80").has_value()) << "surrogate";
    EXPECT_FALSE(decodeUtf8("\xF4\x90\x80\x80").has_value()) << "above U+10FFFF";
    EXPECT_FALSE(decodeUtf8("\xE2\x80").has_value()) << "truncated";
    // The assertion stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(decodeUtf8("a\xE2\x80\xA6").has_value());
    EXPECT_EQ(*decodeUtf8("a\xE2\x80\xA6"), (std::vector<char32_t>{U'a', U'\u2026'}));
    // Empty input is valid and gives an empty list, which differs from the missing value that
    // marks an error.
    EXPECT_TRUE(decodeUtf8("").value().empty());
}

TEST(SkiaTypefaceCollection, EmbeddedInterFacesAndWeightLookup)
{
    SkiaTypefaceCollection& collection = interCollection();
    EXPECT_TRUE(collection.isReady());
    const auto fonts = jucehost::embeddedInterFonts();
    ASSERT_EQ(fonts.size(), 6u);
    EXPECT_GT(fonts[1].data.size(), 100000u);
    // An OpenType font with CFF outlines begins with the tag OTTO, so this shows that the embedded
    // bytes are a real font file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fonts[1].data.data()), 4), "OTTO");

    std::vector<jucehost::EmbeddedFont> two{fonts[1], fonts[2]}; // 400 and 500
    SkiaTypefaceCollection pair(two);
    // The result is a position in the list passed in. 450 is equally far from 400 and 500 and goes
    // to the lighter face at 0; 451 is nearer to 500 and gives 1.
    EXPECT_EQ(pair.findFace("Inter", 450), std::optional<std::size_t>(0));
    EXPECT_EQ(pair.findFace("Inter", 451), std::optional<std::size_t>(1));
    EXPECT_FALSE(pair.findFace("Other", 400).has_value());

    // The second entry has the weight 0, which is not valid. One such entry fails the whole
    // collection, although the first face is good.
    std::vector<jucehost::EmbeddedFont> bad{fonts[1], {"Inter", 0, fonts[1].data, ""}};
    SkiaTypefaceCollection rejected(bad);
    EXPECT_FALSE(rejected.isReady());
    EXPECT_EQ(rejected.failureCode(), PaintError::InvalidArgument);
    OffscreenCanvas canvas(4, 4);
    // The error is there as soon as the context is made, before anything is drawn.
    SkiaPaintContext context(canvas.context(), rejected, 1.0f);
    EXPECT_FALSE(context.isOk()) << "a collection that failed fails every frame";
}

TEST(SkiaText, DrawsInterAtTheBoxAndEllipsisesWhenTooWide)
{
    OffscreenCanvas canvas(300, 40);
    // On an opaque white canvas alpha is 255 everywhere, so inkColumns cannot be used and the loop
    // below looks for dark pixels instead.
    canvas.clear({255, 255, 255, 255});
    {
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        context.drawText("Hello world", {10, 5, 280, 30}, inter(16), black, leftTopAlpha());
        EXPECT_TRUE(context.isOk());
    }
    canvas.writePng("text-hello.png");
    // Inverted: ink is dark on white, so count dark pixels.
    int first = -1, last = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 40; ++y)
            if (canvas.at(x, y).red < 128)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // The box starts at 10, and up to three pixels are allowed for the blank space to the left of
    // the H.
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 13);
    EXPECT_GT(last - first, 60) << "eleven characters at 16 px";
    EXPECT_LT(last - first, 110);

    // The canvas is 20 pixels wider than the box, so text that ran past the box would show up in
    // columns 60 to 79.
    OffscreenCanvas narrow(80, 30);
    {
        SkiaPaintContext context(narrow.context(), interCollection(), 1.0f);
        TextOptions options = leftTopAlpha();
        options.fitMode = 1;
        context.drawText("A rather long label that cannot fit", {0, 0, 60, 30}, inter(14), black, options);
        EXPECT_TRUE(context.isOk());
    }
    narrow.writePng("text-ellipsis.png");
    const auto [inkFirst, inkLast] = inkColumns(narrow, 80, 30);
    EXPECT_GE(inkFirst, 0);
    EXPECT_LT(inkLast, 60) << "clipped to the box";
    // Cutting the text far too early would also stay inside the box; this lower bound rules that
    // out.
    EXPECT_GT(inkLast, 45) << "the ellipsis ends near the right edge";
}

// A number that changes keeps its digits in place with tabular digits: "10" and "80" end their "0" at the
// same column, in both text modes and whatever the alignment. Without them, Inter's narrow "1" shifts it.
// The line stays where the framework puts it: the same rows of ink as without tabular digits.
TEST(SkiaText, TabularDigitsKeepEveryDigitInItsPlace)
{
    // The canvas is cleared and a new context made for every drawing, so neither old ink nor an
    // old error can affect a comparison.
    const auto draw = [](OffscreenCanvas& canvas, const char* text, uint8_t tabular, uint8_t renderFlag,
                         uint8_t alignment, uint8_t vertical)
    {
        canvas.clear({0, 0, 0, 0});
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        Font font = inter(16);
        font.typefaceFlag = tabular;
        TextOptions options = leftTopAlpha();
        options.renderFlag = renderFlag;
        options.horizontalAlignment = alignment;
        options.verticalAlignment = vertical;
        context.drawText(text, {0, 0, 120, 30}, font, black, options);
        EXPECT_TRUE(context.isOk());
    };
    const auto lastInk = [&](const char* text, uint8_t tabular, uint8_t renderFlag, uint8_t alignment)
    {
        OffscreenCanvas canvas(120, 30);
        draw(canvas, text, tabular, renderFlag, alignment, 0);
        return inkColumns(canvas, 120, 30).second;
    };
    // This looks for rows instead of columns: the first inked row is kept and the second value
    // moves down to the last one. The word before the digits takes part too, so a shift of the
    // whole line would be seen.
    const auto inkRows = [&](uint8_t tabular, uint8_t renderFlag, uint8_t vertical)
    {
        OffscreenCanvas canvas(120, 30);
        draw(canvas, "Take 10", tabular, renderFlag, 0, vertical);
        std::pair<int, int> rows{-1, -1};
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (canvas.at(x, y).alpha > 64)
                {
                    rows = {rows.first < 0 ? y : rows.first, y};
                    break;
                }
        return rows;
    };
    for (const uint8_t renderFlag : {0, 1})
        for (const uint8_t alignment : {0, 1})
        {
            // This is the control: if the proportional digits ended at the same column as well,
            // the equality below would prove nothing.
            EXPECT_NE(lastInk("10", 0, renderFlag, alignment), lastInk("80", 0, renderFlag, alignment))
                << "proportional digits, mode " << int(renderFlag) << ", alignment " << int(alignment);
            EXPECT_EQ(lastInk("10", 1, renderFlag, alignment), lastInk("80", 1, renderFlag, alignment))
                << "tabular digits, mode " << int(renderFlag) << ", alignment " << int(alignment);
            // The last ink belongs to the "s" after the digits, so it stays in place only if the
            // digits and the colon before it take the same total width in both texts.
            EXPECT_EQ(lastInk("1:05 s", 1, renderFlag, alignment),
                      lastInk("8:45 s", 1, renderFlag, alignment))
                << "a time, mode " << int(renderFlag) << ", alignment " << int(alignment);
            // Here the loop's alignment value is passed as the vertical alignment, so the rows are
            // compared for 0 and 1 of that setting.
            EXPECT_EQ(inkRows(1, renderFlag, alignment), inkRows(0, renderFlag, alignment))
                << "mode " << int(renderFlag) << ", vertical alignment " << int(alignment);
        }
}

TEST(SkiaText, ErrorsOfText)
{
    OffscreenCanvas canvas(40, 20);
    struct Case
    {
        const char* name;
        std::string text;
        const char* family;
        Rect box;
        PaintError expected;
    };
    // Empty text is no error and draws nothing. In the last case it is the box of 20000 that is
    // too wide, not the three letters in it.
    const Case cases[] = {
        {"overlong UTF-8", "\xC0\x80", "Inter", {0, 0, 40, 20}, PaintError::InvalidArgument},
        {"empty text", "", "Inter", {0, 0, 40, 20}, PaintError::None},
        {"unknown family", "abc", "Nothing", {0, 0, 40, 20}, PaintError::UnknownFamily},
        {"too wide", "abc", "Inter", {0, 0, 20000, 20}, PaintError::TextFailed},
    };
    for (const Case& c : cases)
    {
        // Each case needs a new context, because the first error would otherwise be reported for
        // all later cases.
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        Font font = inter(12);
        font.family = c.family;
        context.drawText(c.text, c.box, font, black, leftTopAlpha());
        EXPECT_EQ(context.error(), c.expected) << c.name;
    }
}

TEST(SkiaText, ColourModeCarriesTheColourAndKnowsTheDefaultSansFace)
{
    OffscreenCanvas canvas(120, 30);
    TextOptions colourMode = leftTopAlpha();
    colourMode.renderFlag = 1;
    Font sans = inter(16);
    // This reserved family name is not in the collection. It resolves to a face in colour mode
    // only, as the two drawings of "Sans" show.
    sans.family = "__juce_default_sans__";
    {
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        context.drawText("Colour", {0, 0, 120, 30}, inter(16), Colour(0xff0000ffu), colourMode);
        context.drawText("Sans", {60, 0, 60, 30}, sans, Colour(0xffff0000u), colourMode);
        EXPECT_TRUE(context.isOk());
        // The call that is meant to fail comes last, after isOk has been checked, because its
        // error stays with the context.
        context.drawText("Sans", {60, 0, 60, 30}, sans, Colour(0xffff0000u), leftTopAlpha());
        EXPECT_EQ(context.error(), PaintError::UnknownFamily) << "outside colour mode it is an ordinary family";
    }
    int redInk = 0, blueInk = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
        {
            const auto p = canvas.at(x, y);
            // Each comparison adds 0 or 1. Only well covered pixels count, and the limits on red
            // and blue ensure that the ink has the colour asked for and not black or a mixture.
            redInk += p.alpha > 128 && p.red > 200 && p.blue < 50;
            blueInk += p.alpha > 128 && p.blue > 200 && p.red < 50;
        }
    EXPECT_GT(redInk, 30);
    EXPECT_GT(blueInk, 20);
}

TEST(SkiaText, RepeatedTextIsCachedAndScaleMakesNewImages)
{
    // A collection of its own makes textImages start at 0, so the exact counts below do not depend
    // on other tests.
    SkiaTypefaceCollection collection(jucehost::embeddedInterFonts());
    OffscreenCanvas canvas(100, 30);
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    context.drawText("Cached", {0, 0, 100, 30}, inter(12), black, leftTopAlpha());
    context.drawText("Cached", {0, 0, 100, 30}, inter(12), black, leftTopAlpha());
    EXPECT_EQ(collection.cacheCounts().textImages, 1u);
    context.save();
    // The same text at scale 1.5 needs 1.5 times the pixels, so the image made at scale 1 cannot
    // serve and a second one is cached.
    context.scale({1.5f, 1.5f});
    context.drawText("Cached", {0, 0, 60, 20}, inter(12), black, leftTopAlpha());
    context.restore();
    EXPECT_EQ(collection.cacheCounts().textImages, 2u);
    // At scale 1 an offset of 0.5 falls between two pixels. The glyphs are rendered at that
    // offset, so the image for whole positions is not reused.
    context.drawText("Cached", {0.5f, 0, 60, 20}, inter(12), black, leftTopAlpha());
    EXPECT_EQ(collection.cacheCounts().textImages, 3u) << "a half-pixel offset is baked into its own image";
    EXPECT_TRUE(context.isOk());
}

TEST(SkiaText, LegibilityRaisesSmallText)
{
    SkiaTypefaceCollection& collection = interCollection();
    auto run = measureText(collection, {"Inter", 400, 8, 0.0f, 0, 1.0f, "Label"});
    // The run is a pointer that may be empty, so it is asserted before its width is read.
    ASSERT_TRUE(run.run);
    EXPECT_GT(run.run->width, 15.0f);
    EXPECT_LT(run.run->width, 30.0f);

    auto inkWidth = [&](TextLegibility legibility)
    {
        OffscreenCanvas canvas(200, 40);
        SkiaPaintContext context(canvas.context(), collection, 1.0f);
        context.setTextLegibility(legibility);
        context.drawText("MMMMMMMM", {0, 0, 200, 40}, inter(8), black, leftTopAlpha());
        EXPECT_TRUE(context.isOk());
        const auto [first, last] = inkColumns(canvas, 200, 40);
        return last - first;
    };
    const int plain = inkWidth({});
    // The values are the smallest wanted size and the largest allowed scale. Size 8 has to grow to
    // 9, a factor of 9 / 8 = 1.125, which is below the limit of 1.4.
    const int raised = inkWidth({9.0f, 1.4f, false});
    const int capped = inkWidth({9.0f, 1.0f, false});
    EXPECT_EQ(capped, plain) << "a maximum scale of 1 changes nothing";
    // Ink is measured in whole pixels, so the ratio needs a tolerance; eight wide letters keep the
    // rounding error small.
    EXPECT_NEAR(static_cast<double>(raised) / plain, 1.125, 0.06);
}

// The width at which the framework draws a text: its own layout of the face at that height.
float frameworkWidth(const char* text, float size, int32_t weight, float letterSpacing)
{
    // The weight has to match exactly. A weight that is not embedded gives 0, and the box built
    // from it would be only 2 pixels wide.
    for (const auto& face : jucehost::embeddedInterFonts())
        if (face.weight == weight)
        {
            juce::Font font(juce::Typeface::createSystemTypefaceFor(face.data.data(), face.data.size()));
            font = font.withHeight(size);
            // JUCE takes extra kerning as a proportion of the font height, so the spacing in
            // pixels is divided by the size: 0.57 at 9.5 gives 0.06.
            font.setExtraKerningFactor(letterSpacing / size);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, text, 0.0f, 0.0f);
            // A count of -1 takes in every glyph from the first on, and true makes spaces count
            // towards the width.
            return glyphs.getBoundingBox(0, -1, true).getWidth();
        }
    return 0.0f;
}

TEST(SkiaText, LegibilityGrowsTextToFillABoxMeasuredAsTheFrameworkDrawsIt)
{
    // Labels whose boxes were measured in the framework's widths at the larger text scale, as the editor does:
    // every one grows by the whole scale and still ends inside its box.
    struct Case
    {
        const char* text;
        float size;
        int32_t weight;
        float letterSpacing;
        float scale;
    };
    const Case cases[] = {
        {"SENSITIVITY", 9.5f, 500, 0.57f, 1.15f},
        {"SENSITIVITY", 9.5f, 500, 0.57f, 1.3f},
        {"Splitting the parts", 13.0f, 400, 0.0f, 1.3f},
        {"Nurvo could not download its engine: the connection was interrupted. Check", 14.0f, 400, 0.0f, 1.3f},
    };
    for (const Case& c : cases)
    {
        // The box holds the framework's width at the full scale, rounded up, plus 2 pixels of
        // slack. If our own measuring gave clearly more than the framework's, the text could not
        // grow by the whole scale and the ratio below would fall short.
        const float boxWidth = std::ceil(frameworkWidth(c.text, c.size, c.weight, c.letterSpacing) * c.scale) + 2.0f;
        // The extra 40 pixels let text that runs past the box show up instead of being lost at the
        // canvas edge.
        const int canvasWidth = static_cast<int>(boxWidth) + 40;
        auto inkWidth = [&](TextLegibility legibility, int& last)
        {
            OffscreenCanvas canvas(canvasWidth, 40);
            SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
            context.setTextLegibility(legibility);
            Font font = inter(c.size);
            font.weight = c.weight;
            font.letterSpacing = c.letterSpacing;
            context.drawText(c.text, {0, 0, boxWidth, 40}, font, black, leftTopAlpha());
            EXPECT_TRUE(context.isOk());
            const auto [first, lastInk] = inkColumns(canvas, canvasWidth, 40);
            last = lastInk;
            return lastInk - first;
        };
        int last = 0;
        const int plain = inkWidth({}, last);
        // A smallest size of 1000000 can never be reached, so only the largest scale and the box
        // limit the growth. The call also overwrites last, so the check below concerns the raised
        // text.
        const int raised = inkWidth({1000000.0f, c.scale, false}, last);
        EXPECT_NEAR(static_cast<double>(raised) / plain, c.scale, 0.03) << c.text << " at " << c.scale;
        EXPECT_LT(last, static_cast<int>(boxWidth)) << c.text << " at " << c.scale;
    }
}

// Legibility measures tabular digits in their cells, as they are drawn: a count in a box wide enough for
// 1.1 times its size grows that far, although the scale allows more, and shows whole.
TEST(SkiaText, LegibilityMeasuresTabularDigitsInTheirCells)
{
    // Face 1 has the weight 400.
    const auto face = jucehost::embeddedInterFonts()[1];
    const juce::Font measured(juce::Typeface::createSystemTypefaceFor(face.data.data(), face.data.size()));
    // Many narrow ones make the difference large: measured with proportional digits the text would
    // seem much shorter than its cells, and would be scaled up too far for the box.
    const char* text = "1111 of 1171";
    // The box fits 1.1 times the tabular width at size 13, plus rounding and 2 pixels, so it stops
    // the growth well before the allowed 1.3.
    const float boxWidth = std::ceil(tabularWidth(measured.withHeight(13.0f), text) * 1.1f) + 2.0f;
    const auto inkWidth = [&](float size, TextLegibility legibility)
    {
        OffscreenCanvas canvas(300, 40);
        canvas.clear({0, 0, 0, 0});
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        context.setTextLegibility(legibility);
        Font font = inter(size);
        font.typefaceFlag = 1;
        // When legibility cannot enlarge the text, the box is the whole canvas, so the reference
        // drawing is not limited by its box.
        context.drawText(text, {0, 0, legibility.off || legibility.maxScale <= 1.0f ? 300.0f : boxWidth, 40},
                         font, black, leftTopAlpha());
        EXPECT_TRUE(context.isOk());
        const auto [first, last] = inkColumns(canvas, 300, 40);
        return last - first;
    };
    // Text of size 13 held back by the box should be as wide as text drawn plainly at 13 * 1.1 =
    // 14.3; the full scale would give 16.9. Three pixels allow for rounding and the slack in the
    // box.
    EXPECT_NEAR(inkWidth(13.0f, {1000000.0f, 1.3f, false}), inkWidth(13.0f * 1.1f, {}), 3);
}

} // namespace
} // namespace zvui
