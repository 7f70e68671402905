/*
 * Holds the arithmetic that turns logical editor geometry into renderer sizes, pixel clips and
 * coverage answers. The functions keep no state and take plain numbers, so they can run on any
 * thread. The size and clip functions replace unusable scales instead of failing.
 */
#include "zvui/host/SurfaceGeometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace zvui::jucehost
{

namespace
{
float nextAbove(float value)
{
    // Used after narrowing a double to float, so the result is never below the exact quotient.
    return std::nextafter(value, std::numeric_limits<float>::infinity());
}

int32_t clampedRound(double value, int32_t low, int32_t high)
{
    return static_cast<int32_t>(std::clamp(std::lround(value), static_cast<long>(low), static_cast<long>(high)));
}

bool finite(const FloatBox& box)
{
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
}

// Marks a surface of which nothing is visible; zero edges with the clipped flag set differ from an
// unclipped result.
constexpr SurfaceClip clippedAway{true, 0, 0, 0, 0};
} // namespace

RendererSize rendererSizeFor(int32_t width, int32_t height, float scale, bool nativeSize)
{
    const float s = std::isfinite(scale) ? std::max(scale, 0.01f) : 1.0f;
    if (nativeSize)
        return {{static_cast<float>(width), static_cast<float>(height)}, s};
    // Ties to even, as the pixel size of the window is counted.
    const double pixelWidth = std::nearbyint(static_cast<double>(width) * s);
    // With height 101 and scale 1.5, 151.5 rounds to 152, and the logical height is just above
    // 101.33. At least one pixel is kept, so an empty editor still gets a positive size.
    const double pixelHeight = std::nearbyint(static_cast<double>(height) * s);
    const float logicalWidth = nextAbove(static_cast<float>(std::max(pixelWidth, 1.0) / s));
    const float logicalHeight = nextAbove(static_cast<float>(std::max(pixelHeight, 1.0) / s));
    return {{logicalWidth, logicalHeight}, s};
}

// Edges are pixels relative to the component's own left and top. A component from 10 to 110 with
// 30 to 110 visible, at scale 1.5, spans pixels 15 to 165, so the clip runs from 30 to 150.
SurfaceClip surfaceClipFor(const VisibleRegionRecord& region, float deviceScale)
{
    const double s = std::isfinite(deviceScale) && deviceScale > 0.0f ? deviceScale : 1.0;
    const FloatBox& c = region.component;
    const FloatBox& v = region.visible;
    if (!finite(c) || !finite(v) || v.width <= 0.0f || v.height <= 0.0f)
        return clippedAway;
    const double left = std::floor(c.x * s);
    const double top = std::floor(c.y * s);
    const double right = std::ceil((static_cast<double>(c.x) + c.width) * s);
    const double bottom = std::ceil((static_cast<double>(c.y) + c.height) * s);
    const double widthPixels = right - left;
    const double heightPixels = bottom - top;
    // The negated tests also catch NaN, and the upper limit keeps the casts below in range.
    if (!(widthPixels > 0.0) || !(heightPixels > 0.0) || widthPixels > std::numeric_limits<int32_t>::max() ||
        heightPixels > std::numeric_limits<int32_t>::max())
        return clippedAway;
    const auto w = static_cast<int32_t>(widthPixels);
    const auto h = static_cast<int32_t>(heightPixels);
    const double visibleRight = static_cast<double>(v.x) + v.width;
    const double visibleBottom = static_cast<double>(v.y) + v.height;
    const double componentRight = static_cast<double>(c.x) + c.width;
    const double componentBottom = static_cast<double>(c.y) + c.height;
    SurfaceClip clip;
    // An edge that is not cut takes the exact outer pixel, so rounding cannot make a fully visible
    // component look clipped.
    clip.left = v.x > c.x ? clampedRound(v.x * s - left, 0, w) : 0;
    clip.top = v.y > c.y ? clampedRound(v.y * s - top, 0, h) : 0;
    clip.right = visibleRight < componentRight ? clampedRound(visibleRight * s - left, 0, w) : w;
    clip.bottom = visibleBottom < componentBottom ? clampedRound(visibleBottom * s - top, 0, h) : h;
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return clippedAway;
    clip.clipped = !(clip.left == 0 && clip.top == 0 && clip.right == w && clip.bottom == h);
    return clip;
}

// The rectangle grows by one unit on each side, so 0.5 to 99.5 still covers 0 to 100.
bool coversWithinOneUnit(FloatBox rectangle, FloatBox target)
{
    const float x = rectangle.x - 1.0f;
    const float y = rectangle.y - 1.0f;
    return x <= target.x && y <= target.y && x + std::max(rectangle.width + 2.0f, 0.0f) >= target.x + target.width &&
           y + std::max(rectangle.height + 2.0f, 0.0f) >= target.y + target.height;
}

uint64_t fingerprintSeed(float width, float height, float snapScale)
{
    // Works on bit patterns, so even the smallest change to one value alone changes the seed.
    const auto bits = [](float value) { return static_cast<uint64_t>(std::bit_cast<uint32_t>(value)); };
    return bits(width) ^ (bits(snapScale) << 32) ^ (bits(height) << 7);
}

} // namespace zvui::jucehost
