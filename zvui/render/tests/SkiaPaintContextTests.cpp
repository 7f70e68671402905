/*
 * Checks what a SkiaPaintContext paints by letting it draw onto a small Cairo image and reading
 * single pixels back. The tests also look at the context's own state: its first error, its open
 * saves and its count of built meshes. Because the first error stays with a context, a failing
 * call comes after the isOk checks, or a new context is started. Filled paths come from one
 * rectangle helper, so the expected coverage can be worked out by hand.
 */
#include "support/OffscreenCanvas.h"

#include "zvui/render/SkiaPathCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zvui
{
namespace
{

using testing::interCollection;
using testing::OffscreenCanvas;

// From the high byte down the word holds alpha, blue, green, red, so 0xff0000ff is opaque red and
// 0xffff0000 is opaque blue.
constexpr Colour opaqueRed{0xff0000ffu};
constexpr Colour opaqueBlue{0xffff0000u};

Path rectanglePath(const Rect& r)
{
    Path path;
    path.moveTo({r.x, r.y});
    path.lineTo({r.right(), r.y});
    path.lineTo({r.right(), r.bottom()});
    path.lineTo({r.x, r.bottom()});
    path.close();
    return path;
}

TEST(SkiaPaintContext, FillRectHasItsColourAndCrispEdgesAtBackingScaleTwo)
{
    OffscreenCanvas canvas(40, 40);
    // The Cairo scale has to agree with the 2.0f given to the context: snapping works in device
    // pixels, and 40 of them are 20 units here.
    cairo_scale(canvas.context(), 2, 2);
    {
        SkiaPaintContext context(canvas.context(), interCollection(), 2.0f);
        // 5.3 snaps to 5.5 (device pixel 11); width 4.1 snaps to 4 (8 device pixels).
        context.fillRect({5.3f, 5.3f, 4.1f, 4.1f}, opaqueRed);
        EXPECT_TRUE(context.isOk());
        EXPECT_TRUE(context.isBalanced());
    }
    // The snapped rectangle runs from 5.5 to 9.5, which is device pixels 11 to 18: both are fully
    // covered, while 10 and 19 stay untouched.
    const auto inside = canvas.at(11, 11);
    EXPECT_EQ(inside.red, 255);
    EXPECT_EQ(inside.blue, 0);
    EXPECT_EQ(inside.alpha, 255);
    EXPECT_EQ(canvas.at(18, 18).alpha, 255);
    EXPECT_EQ(canvas.at(10, 11).alpha, 0) << "no partial coverage left of the snapped edge";
    EXPECT_EQ(canvas.at(19, 11).alpha, 0) << "no partial coverage right of the snapped edge";
}

TEST(SkiaPaintContext, SnappingRules)
{
    // At scale 2 the origin 0.3 is 0.6 device pixels and rounds to 1, which is 0.5 units. The
    // width 0.1 is 0.2 device pixels and would round to 0, but a width that is not zero keeps at
    // least one device pixel, 0.5 units.
    const Rect atTwo = SkiaPaintContext::snapRect({0.3f, 0.3f, 0.1f, 0.1f}, 2.0f);
    EXPECT_EQ(atTwo, (Rect{0.5f, 0.5f, 0.5f, 0.5f}));
    // A scale this close to 1 switches snapping off, so the rectangle comes back unchanged.
    const Rect nearOne{0.3f, 0.3f, 0.1f, 0.1f};
    EXPECT_EQ(SkiaPaintContext::snapRect(nearOne, 1.0005f), nearOne);
    // A width of exactly zero stays zero; the one-pixel minimum must not make an empty rectangle
    // visible.
    EXPECT_EQ(SkiaPaintContext::snapRect({1.2f, 1.2f, 0.0f, 3.0f}, 2.0f).width, 0.0f);
}

TEST(SkiaPaintContext, ColourWordHasRedInTheLowByte)
{
    OffscreenCanvas canvas(4, 4);
    {
        SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
        // Alpha is 0x80, or 128, and blue is 0xff. The surface stores premultiplied colour, so
        // blue reads back as 255 * 128 / 255 = 128.
        context.fillRect({0, 0, 4, 4}, Colour(0x80ff0000u));
    }
    const auto p = canvas.at(1, 1);
    EXPECT_EQ(p.blue, 128) << "premultiplied half-transparent blue";
    EXPECT_EQ(p.red, 0);
    EXPECT_EQ(p.alpha, 128);
}

TEST(SkiaPaintContext, SaveStackAndOpacityLayers)
{
    OffscreenCanvas canvas(8, 8);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    // A restore without a save is recorded as an error and leaves the count of open saves at 0
    // instead of taking it below.
    context.restore();
    EXPECT_EQ(context.error(), PaintError::Unbalanced);
    EXPECT_FALSE(context.isBalanced());
    EXPECT_EQ(context.openCanvasSaves(), 0u);

    context.save();
    context.applyOpacity(1.0f);
    EXPECT_EQ(context.openCanvasSaves(), 1u) << "full opacity opens no layer";
    // The layer counts as a second canvas save, yet the one restore below closes it together with
    // the save, taking the count from 2 to 0.
    context.applyOpacity(0.5f);
    EXPECT_EQ(context.openCanvasSaves(), 2u);
    context.fillRect({0, 0, 8, 8}, opaqueRed);
    context.restore();
    EXPECT_EQ(context.openCanvasSaves(), 0u);
    // The layer reaches the canvas at the restore, so the pixel is read after it: 255 * 0.5 is
    // about 128.
    EXPECT_NEAR(canvas.at(3, 3).alpha, 128, 1);

    OffscreenCanvas other(4, 4);
    // The first context already holds Unbalanced and would keep it, so the next error needs a
    // context of its own.
    SkiaPaintContext fresh(other.context(), interCollection(), 1.0f);
    fresh.applyOpacity(0.5f);
    EXPECT_EQ(fresh.error(), PaintError::InvalidArgument) << "opacity needs an open save";
}

TEST(SkiaPaintContext, FirstErrorWinsAndLaterCallsStillDraw)
{
    OffscreenCanvas canvas(4, 4);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    // The NaN rectangle sets InvalidArgument. The unmatched restore that follows would set
    // Unbalanced, but an error already held is not replaced.
    context.fillRect({0, 0, NAN, 1}, opaqueRed);
    context.restore();
    context.fillRect({0, 0, 4, 4}, opaqueRed);
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);
    EXPECT_EQ(canvas.at(2, 2).red, 255);
}

TEST(SkiaPaintContext, ClipsAndQuickReject)
{
    OffscreenCanvas canvas(20, 20);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    context.save();
    context.clipRect({5, 5, 5, 5});
    // The clip covers 5 to 10 on both axes. The first rectangle lies outside it, the second is
    // inside but has no width, and the third overlaps it from 8 to 10 and so must not be rejected.
    EXPECT_TRUE(context.quickReject({12, 12, 4, 4}));
    EXPECT_TRUE(context.quickReject({6, 6, 0, 4}));
    EXPECT_FALSE(context.quickReject({8, 8, 4, 4}));
    context.fillRect({0, 0, 20, 20}, opaqueRed);
    context.restore();
    EXPECT_EQ(canvas.at(7, 7).alpha, 255);
    EXPECT_EQ(canvas.at(3, 3).alpha, 0);
    // The clip's far edge at 10 is exclusive: pixel 9 is the last one painted.
    EXPECT_EQ(canvas.at(10, 10).alpha, 0);

    context.save();
    // A path without any segments clips to nothing; it must not be taken as no clip at all.
    context.clipPath(Path());
    context.fillRect({0, 0, 20, 20}, opaqueBlue);
    context.restore();
    EXPECT_EQ(canvas.at(15, 15).alpha, 0) << "an empty clip path hides everything";
    context.fillRect({14, 14, 2, 2}, opaqueBlue);
    EXPECT_EQ(canvas.at(15, 15).blue, 255) << "the restore lifted the empty clip";
    EXPECT_TRUE(context.isOk());
}

TEST(SkiaPaintContext, StrokeWidthsAndNearlyStraightLines)
{
    OffscreenCanvas canvas(20, 20);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    StrokeStyle thin;
    thin.width = 0.0f;
    // Rounded to y = 6, so the one-pixel line covers half of rows 5 and 6.
    context.drawLine({0, 5.6f}, {20, 5.6f}, opaqueRed, thin);
    // The two rows are added up because the sum is one full pixel however the line's coverage is
    // split between them.
    EXPECT_NEAR(canvas.at(10, 5).alpha + canvas.at(10, 6).alpha, 255, 2)
        << "a zero width is raised to one pixel";
    StrokeStyle hairline = thin;
    hairline.exactWidth = true;
    context.drawLine({0, 10.6f}, {20, 10.6f}, opaqueRed, hairline);
    EXPECT_NEAR(canvas.at(10, 10).alpha + canvas.at(10, 11).alpha, 255, 2)
        << "an exact zero width is a hairline";

    StrokeStyle two;
    two.width = 2.0f;
    // The ends differ by only 0.0001 in y, so the line counts as horizontal and snaps to 15. Two
    // units wide, it then fills rows 14 and 15 completely.
    context.drawLine({0, 15.2f}, {20, 15.2001f}, opaqueBlue, two);
    EXPECT_EQ(canvas.at(10, 14).alpha, 255);
    EXPECT_EQ(canvas.at(10, 15).alpha, 255);
    EXPECT_EQ(canvas.at(10, 16).alpha, 0) << "the nearly horizontal line moved to y = 15";
}

TEST(SkiaPaintContext, LinearGradientEndsAndStopRules)
{
    OffscreenCanvas canvas(100, 10);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    context.fillPathLinear(rectanglePath({0, 0, 100, 10}), {0, 0}, {100, 0}, opaqueRed, opaqueBlue);
    EXPECT_GT(canvas.at(0, 5).red, 250);
    EXPECT_LT(canvas.at(0, 5).blue, 5);
    EXPECT_GT(canvas.at(99, 5).blue, 250);
    // The centre of pixel 50 is at 50.5 of 100, so red is about 255 * 0.495 = 126, within the
    // tolerance.
    EXPECT_NEAR(canvas.at(50, 5).red, 128, 4);
    EXPECT_TRUE(context.isOk());

    // Two stops at 0.5 make a hard edge at x = 50: pixel 45 is still plain red and pixel 55 is
    // already plain blue.
    const std::vector<GradientStop> repeated{
        {0, opaqueRed}, {0.5f, opaqueRed}, {0.5f, opaqueBlue}, {1, opaqueBlue}};
    context.fillPathGradient(rectanglePath({0, 0, 100, 10}), Gradient{0, {0, 0}, {100, 0}, 0, repeated});
    EXPECT_TRUE(context.isOk()) << "equal neighbours are allowed in the general gradient";
    EXPECT_GT(canvas.at(45, 5).red, 250);
    EXPECT_GT(canvas.at(55, 5).blue, 250);
    // The same stops are refused here because 0.5 follows 0.5. This call comes last since its
    // error would spoil the isOk check above.
    context.fillPathLinearStops(rectanglePath({0, 0, 100, 10}), {0, 0}, {100, 0}, repeated);
    EXPECT_EQ(context.error(), PaintError::InvalidArgument) << "stops must increase strictly";
}

TEST(SkiaPaintContext, RadialGradientAndMesh)
{
    OffscreenCanvas canvas(40, 40);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    context.fillPathRadial(rectanglePath({0, 0, 40, 40}), {20, 20}, 20, opaqueRed, opaqueBlue);
    EXPECT_GT(canvas.at(20, 20).red, 240);
    // The corner is about 27.6 units from the centre, beyond the radius of 20, and takes the end
    // colour.
    EXPECT_GT(canvas.at(0, 0).blue, 250);

    const std::vector<MeshVertex> vertices{{{0, 0}, opaqueRed}, {{40, 0}, opaqueRed}, {{0, 40}, opaqueRed}};
    const std::vector<uint16_t> indices{0, 1, 2};
    // The triangle's long side is the line x + y = 40. Pixel (5, 5) lies inside it, while (35, 35)
    // lies outside and keeps the blue of the gradient below.
    context.drawMesh({vertices, indices});
    EXPECT_EQ(canvas.at(5, 5).red, 255);
    EXPECT_GT(canvas.at(35, 35).blue, 250) << "outside the triangle";
    // With three vertices the valid indices are 0 to 2, so 3 points past the end.
    const std::vector<uint16_t> badIndices{0, 1, 3};
    context.drawMesh({vertices, badIndices});
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);
}

TEST(SkiaPaintContext, MeshesWithACacheIdAreBuiltOncePerContextWhileTheirDataStays)
{
    OffscreenCanvas canvas(40, 40);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    const std::vector<MeshVertex> red{{{0, 0}, opaqueRed}, {{40, 0}, opaqueRed}, {{0, 40}, opaqueRed}};
    const std::vector<MeshVertex> blue{{{0, 0}, opaqueBlue}, {{40, 0}, opaqueBlue}, {{0, 40}, opaqueBlue}};
    const std::vector<uint16_t> indices{0, 1, 2};
    // The third value is the cache id. The second call has the same id and the same data, so it
    // reuses the mesh and the count stays at 1.
    context.drawMesh({red, indices, 7});
    context.drawMesh({red, indices, 7});
    EXPECT_EQ(context.meshesBuilt(), 1u);
    context.drawMesh({blue, indices, 7}); // other vertex data under the same id: rebuilt
    EXPECT_EQ(context.meshesBuilt(), 2u);
    EXPECT_GT(canvas.at(5, 5).blue, 250);
    context.drawMesh({blue, indices});
    context.drawMesh({blue, indices});
    EXPECT_EQ(context.meshesBuilt(), 4u) << "without an id every call builds";
    EXPECT_TRUE(context.isOk());

    // A second context on the same canvas starts with no meshes, so id 7 has to be built again
    // there.
    SkiaPaintContext next(canvas.context(), interCollection(), 1.0f);
    next.drawMesh({red, indices, 7});
    EXPECT_EQ(next.meshesBuilt(), 1u) << "the cache lives as long as its context";
    EXPECT_EQ(canvas.at(5, 5).red, 255);
}

TEST(SkiaPaintContext, ImagesRegionsAndTheImageCache)
{
    // A collection of its own keeps the image counts free of what other tests cached. An empty
    // font list is no failure: the context below is still ok.
    SkiaTypefaceCollection collection({});
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int i = 0; i < 16; ++i)
    {
        const bool left = (i % 4) < 2;
        // Bytes run blue, green, red, alpha. The two left columns become red and the two right
        // ones blue, so a pixel tells which half of the image was drawn.
        pixels[i * 4 + 0] = left ? 0 : 255; // blue
        pixels[i * 4 + 2] = left ? 255 : 0; // red
        pixels[i * 4 + 3] = 255;
    }
    Image image{pixels.data(), pixels.size(), 4, 4, 16, 7, 1};
    OffscreenCanvas canvas(16, 16);
    SkiaPaintContext context(canvas.context(), collection, 1.0f);
    context.drawImageRect({0, 0, 16, 16}, image, {2, 0, 2, 4}, 0, 1.0f);
    EXPECT_EQ(canvas.at(1, 1).blue, 255) << "only the right half of the image";
    // The source is the red half on purpose: had anything been drawn, the blue pixel would have
    // changed.
    context.drawImageRect({0, 0, 16, 16}, image, {0, 0, 2, 4}, 1, 0.0f);
    EXPECT_EQ(canvas.at(1, 1).blue, 255) << "opacity 0 draws nothing";
    EXPECT_TRUE(context.isOk());
    // The mode values 0 and 1 were accepted above; 3 is out of range and is rejected.
    context.drawImageRect({0, 0, 16, 16}, image, {0, 0, 2, 4}, 3, 1.0f);
    EXPECT_EQ(context.error(), PaintError::InvalidArgument);

    EXPECT_EQ(collection.cacheCounts().images, 1u);
    image.generation = 2;
    context.drawImage({0, 0, 16, 16}, image);
    EXPECT_EQ(collection.cacheCounts().images, 1u) << "a new generation replaces the entry";
    // Every copy has its own buffer, so equal pixels still count as different images. With the
    // entry already there, the last of the 32 copies is the 33rd image: it empties the cache and
    // is then the only entry.
    std::vector<std::vector<uint8_t>> others(32, pixels);
    for (auto& copy : others)
        context.drawImage({0, 0, 1, 1}, Image{copy.data(), copy.size(), 4, 4, 16, 0, 0});
    EXPECT_EQ(collection.cacheCounts().images, 1u) << "the 33rd image emptied the cache first";
}

TEST(SkiaPaintContext, BlurKeepsEnergyAndSpreads)
{
    OffscreenCanvas canvas(60, 60);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    context.fillBlurredPath(rectanglePath({20, 20, 20, 20}), opaqueRed, 4.0f);
    EXPECT_TRUE(context.isOk());
    // A blur only moves coverage about, so the alpha sum stays near the area of the square, 20 *
    // 20 = 400. The margin of 20 pixels is five times the blur's 4, so next to nothing falls off
    // the canvas.
    double energy = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            energy += canvas.at(x, y).alpha / 255.0;
    EXPECT_NEAR(energy, 400.0, 8.0);
    // The centre of pixel 17 is 2.5 units outside the edge: Phi(-2.5 / 4) is about 0.27, or an
    // alpha near 68.
    EXPECT_GT(canvas.at(17, 30).alpha, 20) << "spreads beyond the edge";
    EXPECT_LT(canvas.at(17, 30).alpha, 128);
    // Pixel 20 is centred half a unit inside the edge: coverage Phi(0.5 / 4) = 0.55.
    EXPECT_NEAR(canvas.at(20, 30).alpha, 141, 8);
    EXPECT_GT(canvas.at(30, 30).alpha, 240);
}

TEST(SkiaPaintContext, PathCacheReusesAndEvicts)
{
    OffscreenCanvas canvas(4, 4);
    SkiaPaintContext context(canvas.context(), interCollection(), 1.0f);
    Path path = rectanglePath({0, 0, 2, 2});
    context.fillPath(path, opaqueRed);
    // The counter belongs to the thread, not to the context, so earlier tests may have raised it;
    // only differences from this value mean anything.
    const uint64_t afterFirst = pathConversionsOnThisThread();
    context.fillPath(path, opaqueRed);
    EXPECT_EQ(pathConversionsOnThisThread(), afterFirst) << "a hit converts nothing";
    // Adding a segment gives the path a new generation, so the cached conversion no longer matches
    // it.
    path.lineTo({1, 1});
    context.fillPath(path, opaqueRed);
    EXPECT_EQ(pathConversionsOnThisThread(), afterFirst + 1) << "a new generation converts again";
    // A volatile path is converted at every fill, so two fills add two to the one conversion
    // counted above.
    path.setVolatile(true);
    context.fillPath(path, opaqueRed);
    context.fillPath(path, opaqueRed);
    EXPECT_EQ(pathConversionsOnThisThread(), afterFirst + 3);
}

} // namespace
} // namespace zvui
