#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/PaintContext.h"

#include <cstdint>
#include <memory>

namespace zvui
{

class View;

// The pixels of one merged dirty rectangle, as the raster back end hands them to a paint context: the whole
// surface, the clip in pixels (already cleared to transparent black) and the scale from logical units.
struct RasterTarget
{
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::size_t rowBytes = 0;
    float backingScale = 1.0f;
    int32_t clipX = 0;
    int32_t clipY = 0;
    int32_t clipWidth = 0;
    int32_t clipHeight = 0;
};

// Makes the paint context that draws a view tree into raster pixels. The raster back end owns one; it is used
// from the rendering thread only.
class RasterFramePainter
{
  public:
    virtual ~RasterFramePainter() = default;
    virtual bool typefacesReady() const = 0;
    // `viewScale` is the root view's backing scale, for snapping to device pixels.
    virtual std::unique_ptr<PaintContext> begin(const RasterTarget& target, float viewScale) = 0;
    // Ends the context (which may draw its last layers as it goes) and answers whether it ended without an
    // error and with every save restored.
    virtual bool finish(std::unique_ptr<PaintContext> context) = 0;
    // Drops the cached offscreen layers (their pixels belong to a surface that is going away).
    virtual void purgeLayers() {}
};

// The target for one logical clip rectangle of a pixel surface: the clip's edges on the nearest pixel
// boundaries within the surface.
RasterTarget rasterTargetFor(uint8_t* pixels, int32_t width, int32_t height, std::size_t rowBytes, float scale,
                             const Rect& clip);
// Clears the target's clip to transparent black and paints the tree into it; false when the painter could
// not begin or the painting failed or left a save open. An empty clip paints nothing and succeeds.
bool paintRasterRegion(RasterFramePainter& painter, View& root, const RasterTarget& target);

} // namespace zvui
