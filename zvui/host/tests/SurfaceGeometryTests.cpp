/*
 * Checks the arithmetic between component coordinates and device pixels through tables of worked
 * cases. It covers the logical size and scale given to the renderer, the visible part of a
 * surface, the tolerance for rounded window sizes and the seed of a frame fingerprint. Invalid
 * scales and coordinates that are not numbers are part of the tables, since they must still give
 * usable results.
 */
#include "zvui/host/SurfaceGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zvui::jucehost
{
namespace
{

TEST(RendererSize, TheRendererCoversExactlyThePixelsOfTheWindow)
{
    struct Case
    {
        int32_t width;
        int32_t height;
        float scale;
        int32_t pixelWidth;
        int32_t pixelHeight;
    };
    // Width and height times scale, rounded to the nearest pixel: 333 x 1.75 = 582.75 gives 583,
    // and 77 x 1.75 = 134.75 gives 135.
    const Case cases[] = {
        {1000, 620, 1.0f, 1000, 620}, {1000, 620, 1.25f, 1250, 775}, {101, 33, 1.5f, 152, 50}, // 151.5, 49.5: to even
        {333, 77, 1.75f, 583, 135},   {7, 3, 3.0f, 21, 9},           {0, 0, 2.0f, 1, 1},       // never below one pixel
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        // The logical size is derived back from the whole pixels, so that multiplying by the scale
        // and flooring does not lose one.
        const RendererSize size = rendererSizeFor(c.width, c.height, c.scale, false);
        EXPECT_EQ(size.scale, c.scale);
        // The raster surface takes floor(logical x scale) in double precision.
        EXPECT_EQ(std::floor(static_cast<double>(size.logical.width) * size.scale), c.pixelWidth);
        EXPECT_EQ(std::floor(static_cast<double>(size.logical.height) * size.scale), c.pixelHeight);
    }

    // With the last argument true the logical size stays that of the component, whatever the
    // scale.
    const RendererSize native = rendererSizeFor(640, 480, 2.0f, true);
    EXPECT_EQ(native.logical.width, 640.0f);
    EXPECT_EQ(native.logical.height, 480.0f);
    // Zero is raised to the smallest scale, 0.01, while a scale that is not a number counts as 1.
    EXPECT_EQ(rendererSizeFor(10, 10, 0.0f, false).scale, 0.01f);
    EXPECT_EQ(rendererSizeFor(10, 10, std::numeric_limits<float>::quiet_NaN(), false).scale, 1.0f);
}

TEST(SurfaceClip, TheRegionIsTheVisiblePartInDevicePixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FloatBox component{10, 20, 100, 50};
    struct Case
    {
        const char* what;
        FloatBox visible;
        float scale;
        SurfaceClip expected;
    };
    // Expected values are a flag for a cut surface, then left, top, right and bottom edges
    // relative to the component. For the middle part, x 20 less the origin 10 gives left 10, and
    // its width of 50 puts the right edge at 60.
    const Case cases[] = {
        {"fully visible", component, 1.0f, {false, 0, 0, 100, 50}},
        {"fully visible at 2", component, 2.0f, {false, 0, 0, 200, 100}},
        {"scrolled out on the left", {40, 20, 70, 50}, 1.0f, {true, 30, 0, 100, 50}},
        {"scrolled out at the bottom at 1.5", {10, 20, 100, 30}, 1.5f, {true, 0, 0, 150, 45}},
        {"a middle part", {20, 30, 50, 10}, 1.0f, {true, 10, 10, 60, 20}},
        {"nothing visible", {}, 1.0f, {true, 0, 0, 0, 0}},
        {"not a number", {nan, 20, 10, 10}, 1.0f, {true, 0, 0, 0, 0}},
        {"a bad scale counts as 1", component, -3.0f, {false, 0, 0, 100, 50}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(surfaceClipFor({true, component, c.visible}, c.scale), c.expected);
    }
}

TEST(SurfaceCoverage, OneUnitOfRoundingIsAllowedOnEachSide)
{
    const FloatBox target{0, 0, 200, 100};
    EXPECT_TRUE(coversWithinOneUnit({0, 0, 200, 100}, target));
    // Edges at 1 and 199 are one unit inside the target on both sides. The next case starts at 2,
    // and the one after ends at 197, three short.
    EXPECT_TRUE(coversWithinOneUnit({1, 1, 198, 98}, target));
    EXPECT_FALSE(coversWithinOneUnit({2, 0, 198, 100}, target));
    EXPECT_FALSE(coversWithinOneUnit({0, 0, 197, 100}, target));
    EXPECT_FALSE(coversWithinOneUnit({}, target));
}

TEST(FrameFingerprint, SizeAndSnapScaleChangeTheSeed)
{
    const uint64_t seed = fingerprintSeed(200, 100, 1);
    // Equal inputs must give equal seeds, or unchanged frames would look different. After that one
    // input changes at a time.
    EXPECT_EQ(seed, fingerprintSeed(200, 100, 1));
    EXPECT_NE(seed, fingerprintSeed(201, 100, 1));
    EXPECT_NE(seed, fingerprintSeed(200, 101, 1));
    EXPECT_NE(seed, fingerprintSeed(200, 100, 2));
}

} // namespace
} // namespace zvui::jucehost
