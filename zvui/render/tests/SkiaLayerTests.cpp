/*
 * Paints through Skia onto a small offscreen canvas and reads back single pixels. The layer tests
 * count how often a painter runs and how many layers the typeface collection holds, which tells a
 * cached result from a fresh one. Further tests cover backdrop layers and their balance, the pixel
 * filters on plain arrays, and textured panels with their own cache. The contexts are made with
 * scale 1, so units and pixels agree.
 */
#include "support/OffscreenCanvas.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zvui
{
namespace
{

using testing::OffscreenCanvas;

// Colours are packed as alpha, blue, green, red from the highest byte down, so 0xff0000ff is red
// and not blue.
constexpr Colour opaqueRed{0xff0000ffu};
constexpr Colour halfGreen{0x8000ff00u};

// The caches belong to the collection, so they outlast a single context. The painter counts its
// runs and fills x and y from 10 to 30, which leaves (5, 5) inside a 40 by 40 layer but unpainted.
struct LayerFixture : ::testing::Test
{
    SkiaTypefaceCollection collection{std::span<const jucehost::EmbeddedFont>{}};
    OffscreenCanvas canvas{64, 64};
    int renders = 0;
    PaintContext::Painter redSquare = [this](PaintContext& context)
    {
        ++renders;
        context.fillRect({10, 10, 20, 20}, opaqueRed);
    };
};

TEST_F(LayerFixture, CachedSubtreeRendersOnceAndReusesItsPixels)
{
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    context.paintCached(5, 1, {0, 0, 40, 40}, false, redSquare);
    // Clearing the canvas makes sure that the red read below was drawn by the second call.
    canvas.clear({0, 0, 0, 0});
    context.paintCached(5, 1, {0, 0, 40, 40}, false, redSquare);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(canvas.at(15, 15).red, 255) << "the cached pixels were drawn";
    EXPECT_EQ(canvas.at(5, 5).alpha, 0);
    // The same id with a new second number renders again and replaces the old layer, so the count
    // stays at 1.
    context.paintCached(5, 2, {0, 0, 40, 40}, false, redSquare);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(collection.cacheCounts().layers, 1u);

    // Under a rotation the painter runs again but no layer is kept for id 6.
    context.save();
    context.rotateDegrees(10);
    context.paintCached(6, 1, {0, 0, 40, 40}, false, redSquare);
    context.restore();
    EXPECT_EQ(renders, 3);
    EXPECT_EQ(collection.cacheCounts().layers, 1u) << "a rotated subtree is painted directly";
    context.paintCached(7, 1, {0, 0, 20000, 10}, false, redSquare);
    EXPECT_EQ(collection.cacheCounts().layers, 1u) << "an oversized subtree is painted directly";
    EXPECT_TRUE(context.isOk());
    // An id of 0 is refused. The context was still fine on the line before, so the error can only
    // come from this call.
    context.paintCached(0, 1, {0, 0, 40, 40}, false, redSquare);
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);
}

TEST_F(LayerFixture, OpaqueLayersReplaceAndNestedErrorsCarryOver)
{
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    context.fillRect({0, 0, 64, 64}, opaqueRed);
    const PaintContext::Painter translucent = [](PaintContext& nested) {
        nested.fillRect({0, 0, 20, 20}, halfGreen);
    };
    context.paintCached(1, 1, {0, 0, 20, 20}, true, translucent);
    // The nested painter uses the coordinates of the outer canvas, not ones that start at the
    // layer's corner.
    context.paintCached(2, 1, {30, 30, 20, 20}, false,
                        [](PaintContext& nested) {
                            nested.fillRect({30, 30, 20, 20}, halfGreen);
                        });
    // Half green has alpha 128. Replacing keeps that and removes the red; compositing over opaque
    // red keeps alpha 255 and about half the red, 127.
    EXPECT_EQ(canvas.at(5, 5).alpha, 128) << "opaque: the layer's alpha replaces what was beneath";
    EXPECT_EQ(canvas.at(5, 5).red, 0);
    EXPECT_EQ(canvas.at(35, 35).alpha, 255) << "not opaque: composited over";
    EXPECT_GT(canvas.at(35, 35).red, 100);

    // A negative width fails inside the nested context, and the error must reach the outer one.
    context.paintCached(3, 1, {0, 0, 20, 20}, false,
                        [](PaintContext& nested) {
                            nested.fillRect({0, 0, -1, 1}, opaqueRed);
                        });
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);
}

TEST_F(LayerFixture, FrostedSubtreeIsCachedPerEffectAndBlurs)
{
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    BackdropEffect effect;
    effect.blurSigma = 3.0f;
    context.paintFrosted(9, 1, {0, 0, 40, 40}, 0.0f, effect, redSquare, 0.0f);
    context.paintFrosted(9, 1, {0, 0, 40, 40}, 0.0f, effect, redSquare, 0.0f);
    EXPECT_EQ(renders, 1);
    // The square starts at x 10, so this pixel would be empty without the blur; its centre lies
    // 1.5 units, half a sigma, outside the edge.
    EXPECT_GT(canvas.at(8, 20).alpha, 10) << "the blur spread the square";
    EXPECT_LT(canvas.at(8, 20).alpha, 200);
    // A changed effect makes the cached result stale even though both numbers stay the same.
    effect.brightness = 0.5f;
    context.paintFrosted(9, 1, {0, 0, 40, 40}, 0.0f, effect, redSquare, 0.0f);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(collection.cacheCounts().layers, 1u);
    // That is 12 bytes a pixel, 19200 in all, for one layer: the bytes of the replaced layer must
    // have been taken off.
    EXPECT_EQ(collection.cacheCounts().layerBytes, 40u * 40u * 12u);

    effect.scaleX = effect.scaleY = 0.5f;
    effect.mitchellResample = 1;
    effect.blurKind = 1;
    context.paintFrosted(10, 1, {0, 0, 40, 40}, 4.0f, effect, redSquare, 2.0f);
    EXPECT_TRUE(context.isOk());
}

TEST_F(LayerFixture, BackdropLayersBalance)
{
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    context.fillRect({0, 0, 32, 64}, opaqueRed);
    BackdropEffect plain;
    // The layer spans x 16 to 48 and the red ends at 32, so (20, 10) tests the kept background and
    // (44, 4) the green drawn on an empty one.
    context.beginBackdropLayer({16, 0, 32, 32}, 0.0f, plain);
    context.fillRect({40, 0, 8, 8}, halfGreen);
    context.endLayer();
    EXPECT_TRUE(context.isOk());
    EXPECT_TRUE(context.isBalanced());
    EXPECT_EQ(canvas.at(20, 10).red, 255) << "the background was kept under the layer";
    EXPECT_EQ(canvas.at(44, 4).alpha, 128);

    BackdropEffect blurred;
    blurred.blurSigma = 2.0f;
    context.beginBackdropLayer({16, 32, 32, 32}, 4.0f, blurred);
    context.endLayer();
    // The pixels on either side of the red edge at x 32: the inner one must lose some red and the
    // outer one gain some.
    EXPECT_LT(canvas.at(31, 48).red, 250) << "the red edge was blurred inside the layer";
    EXPECT_GT(canvas.at(33, 48).red, 5);
    canvas.writePng("backdrop.png");

    // A restore cannot close a layer, nor endLayer a save. The first mismatch reports an error,
    // and after the second the save is still open until the final restore.
    context.beginBackdropLayer({0, 0, 10, 10}, 0.0f, plain);
    context.restore();
    EXPECT_EQ(context.error(), PaintError::Unbalanced);
    context.endLayer();
    context.save();
    context.endLayer();
    EXPECT_FALSE(context.isBalanced());
    context.restore();
}

TEST(PixelFilters, ColourAdjustmentsAndKernels)
{
    ArgbPixels pixels(2, 1);
    // Premultiplied opaque orange (r 200, g 100, b 50) and a fully transparent pixel.
    pixels.bytes = {50, 100, 200, 255, 0, 0, 0, 0};
    // No saturation at full brightness leaves the weighted grey: 42.6 + 71.5 + 3.6 = 117.7 in each
    // colour byte.
    ArgbPixels matrix = pixels;
    applyColourMatrix(matrix, 0.0f, 1.0f);
    const float grey = 0.213f * 200 + 0.715f * 100 + 0.072f * 50;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(matrix.bytes[c], grey, 1.0);
    // The HSV value is the largest channel, 200, so half brightness gives 100. The transparent
    // pixel must stay all zero.
    ArgbPixels hsv = pixels;
    applyHsvAdjustment(hsv, 0.0f, 0.5f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(hsv.bytes[c], 100, 1.0) << "grey at the HSV value times brightness";
    EXPECT_EQ(hsv.bytes[7], 0);
    EXPECT_EQ(hsv.bytes[4], 0);

    // Each kernel has 2 * radius + 1 weights that add up to 1, so filtering keeps the overall
    // brightness; radius 0 is a single weight.
    for (int radius : {0, 1, 5, 128})
    {
        const auto tent = tentKernel(radius);
        EXPECT_EQ(tent.size(), static_cast<std::size_t>(2 * radius + 1));
        EXPECT_NEAR(std::accumulate(tent.begin(), tent.end(), 0.0f), 1.0f, 1e-4f);
    }
    EXPECT_TRUE(boxKernel(1.0f).empty());
    // A box two pixels wide centred on a pixel covers it fully and half of each neighbour: 1 / 2
    // and 0.5 / 2.
    const auto box = boxKernel(2.0f);
    ASSERT_EQ(box.size(), 3u);
    EXPECT_NEAR(box[1], 0.5f, 1e-6f);
    EXPECT_NEAR(box[0], 0.25f, 1e-6f);
    EXPECT_NEAR(mitchellWeight(0.0f), 8.0f / 9.0f, 1e-6f);
    EXPECT_NEAR(mitchellWeight(1.0f), 1.0f / 18.0f, 1e-6f);
}

} // namespace
} // namespace zvui

namespace zvui
{
namespace
{

TEST(SkiaPaintContextPanels, TexturedPanelHasItsGradientAndTexture)
{
    SkiaTypefaceCollection collection{std::span<const jucehost::EmbeddedFont>{}};
    // A 2 × 2 texture of opaque white.
    std::vector<uint8_t> white(16, 255);
    const Image texture{white.data(), white.size(), 2, 2, 8, 3, 1};
    testing::OffscreenCanvas canvas(40, 40);
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    // Top red and bottom blue have no green, so green in a pixel can only come from the white
    // texture. The identical second call must find the panel in the cache.
    context.fillTexturedPanel({0, 0, 40, 40}, 0.0f, Colour(0xff0000ffu), Colour(0xffff0000u), texture, 4.0f);
    context.fillTexturedPanel({0, 0, 40, 40}, 0.0f, Colour(0xff0000ffu), Colour(0xffff0000u), texture, 4.0f);
    EXPECT_TRUE(context.isOk());
    EXPECT_EQ(collection.cacheCounts().panels, 1u) << "the second panel came from the cache";
    EXPECT_EQ(canvas.at(20, 20).green, 255) << "the white texture covers a panel without corners";

    testing::OffscreenCanvas rounded(40, 40);
    SkiaPaintContext second(rounded.context(), collection, 1.0f);
    // With rounded corners the texture leaves a rim one unit wide, where the gradient shows: row 0
    // red, row 39 blue.
    second.fillTexturedPanel({0, 0, 40, 40}, 6.0f, Colour(0xff0000ffu), Colour(0xffff0000u), texture, 4.0f);
    EXPECT_GT(rounded.at(20, 0).red, 200) << "the one-unit rim shows the gradient's top colour";
    EXPECT_GT(rounded.at(20, 39).blue, 200) << "and its bottom colour";
    EXPECT_EQ(rounded.at(0, 0).alpha, 0) << "outside the rounded corner";
    EXPECT_EQ(rounded.at(20, 20).green, 255);
}

TEST(SkiaPaintContextPanels, HugeBlurIsRefusedWithoutAllocating)
{
    SkiaTypefaceCollection collection{std::span<const jucehost::EmbeddedFont>{}};
    testing::OffscreenCanvas canvas(16, 16);
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    // Padding the 16-unit ellipse by just one such sigma on each side would need an image 600016
    // pixels wide, so the size has to be checked before any memory is taken.
    context.fillBlurredEllipse({0, 0, 16, 16}, Colour(0xff0000ffu), 3.0e5f);
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);
}

} // namespace
} // namespace zvui
