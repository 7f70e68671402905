/*
 * Paints one rectangle of a view tree into raster pixels. The logical rectangle first becomes a
 * pixel clip inside the surface; that clip is then cleared and the tree drawn through a context
 * that the painter begins and finishes.
 */
#include "zvui/host/RasterFramePainter.h"

#include "zvui/core/View.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvui
{

namespace
{
// Edges of a clip without anti-aliasing land on the nearest pixel boundary.
int32_t pixelEdge(float logical, float scale, int32_t limit)
{
    // In the default rounding mode halves go to the even neighbour: 3 at scale 1.5 is 4.5 and
    // lands on 4.
    const double edge = std::nearbyint(static_cast<double>(logical) * scale);
    return static_cast<int32_t>(std::clamp(edge, 0.0, static_cast<double>(limit)));
}
} // namespace

RasterTarget rasterTargetFor(uint8_t* pixels, int32_t width, int32_t height, std::size_t rowBytes, float scale,
                             const Rect& clip)
{
    RasterTarget target;
    target.pixels = pixels;
    target.width = width;
    target.height = height;
    target.rowBytes = rowBytes;
    target.backingScale = scale;
    target.clipX = pixelEdge(clip.x, scale, width);
    target.clipY = pixelEdge(clip.y, scale, height);
    // Both edges are rounded before subtracting, so adjoining rectangles share a boundary. At
    // scale 1.5, x from 1 to 3 gives edges 2 and 4 and a width of 2.
    target.clipWidth = pixelEdge(clip.right(), scale, width) - target.clipX;
    target.clipHeight = pixelEdge(clip.bottom(), scale, height) - target.clipY;
    return target;
}

bool paintRasterRegion(RasterFramePainter& painter, View& root, const RasterTarget& target)
{
    if (target.clipWidth <= 0 || target.clipHeight <= 0)
        return true;
    // Old pixels must go first, or translucent content would blend over the previous frame. Pixels
    // outside the clip keep their values.
    for (int32_t row = target.clipY; row < target.clipY + target.clipHeight; ++row)
        std::memset(target.pixels + static_cast<std::size_t>(row) * target.rowBytes +
                        4u * static_cast<std::size_t>(target.clipX),
                    0, 4u * static_cast<std::size_t>(target.clipWidth));
    std::unique_ptr<PaintContext> context = painter.begin(target, root.backingScale());
    if (!context)
        return false;
    root.paintTree(*context);
    return painter.finish(std::move(context));
}

} // namespace zvui
