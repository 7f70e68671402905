/*
 * Renders a view tree into a CPU pixel buffer that resize allocates and later frames reuse. A
 * resize turns a logical size and scale into whole pixels and keeps the old buffer until the new
 * one exists. A render merges the dirty rectangles and hands them one by one to the painter, which
 * draws straight into the buffer. The host then reads the result through pixels as a borrowed view
 * or through readPixels as a copy. A successful resize has to come before the first render.
 */
#include "zvui/host/RasterBackend.h"

#include "zvui/core/View.h"
#include "zvui/host/DirtyRegion.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace zvui
{


BackingSize backingSizeFor(Size logical, float scale)
{
    if (!logical.isValid() || logical.isEmpty())
        return {RenderBackendError::InvalidSize};
    if (!std::isfinite(scale) || scale <= 0.0f)
        return {RenderBackendError::InvalidScale};
    // The product is taken in double and rounded down, so a partial pixel is dropped: a width of
    // 333 at scale 1.5 gives 499.5 and becomes 499.
    const double width = std::floor(static_cast<double>(logical.width) * scale);
    const double height = std::floor(static_cast<double>(logical.height) * scale);
    // Checked before the casts below, so both sides fit int32_t. A surface of 10000 by 10000
    // pixels passes the side limit but has 100,000,000 pixels and fails the area limit.
    if (width < 1.0 || height < 1.0 || width > maximumBackingSide || height > maximumBackingSide ||
        width * height > maximumBackingPixels)
        return {RenderBackendError::BackingSizeOutOfRange};
    return {RenderBackendError::None, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

RasterBackend::RasterBackend(std::unique_ptr<RasterFramePainter> painter)
{
    assert(painter != nullptr);
    surface.painter = std::move(painter);
}

RenderBackendError RasterBackend::resize(Size logical, float scale)
{
    surface.lastError = makeSurface(logical, scale);
    return surface.lastError;
}

RenderBackendError RasterBackend::makeSurface(Size logical, float scale)
{
    const BackingSize backing = backingSizeFor(logical, scale);
    if (backing.error != RenderBackendError::None)
        return backing.error;
    // An unchanged size and scale keep the painted pixels and the frame count, so a repeated
    // resize does not force a full repaint.
    if (surface.hasPixels && logical == surface.logical && scale == surface.scale)
        return RenderBackendError::None;
    try
    {
        const std::size_t rowBytes = 4u * static_cast<std::size_t>(backing.width);
        // Allocated into a local first: if this throws, the surface still has its old pixels
        // together with the size and scale that describe them.
        std::vector<uint8_t> bytes(rowBytes * static_cast<std::size_t>(backing.height), 0);
        surface.bytes = std::move(bytes);
        surface.hasPixels = true;
        surface.width = backing.width;
        surface.height = backing.height;
        surface.rowBytes = rowBytes;
        surface.logical = logical;
        surface.scale = scale;
        surface.frames = 0;
        return RenderBackendError::None;
    }
    catch (const std::bad_alloc&)
    {
        return RenderBackendError::ResourceExhausted;
    }
    catch (...)
    {
        return RenderBackendError::SurfaceFailure;
    }
}

RenderBackendError RasterBackend::render(View& root, std::span<const Rect> dirty)
{
    if (suspendedFlag)
        return RenderBackendError::Suspended;
    if (!surface.hasPixels)
        return RenderBackendError::NotReady;
    if (!surface.painter->typefacesReady())
        return RenderBackendError::TypefaceFailure;
    try
    {
        return drawFrame(root, dirty);
    }
    catch (const std::bad_alloc&)
    {
        return RenderBackendError::ResourceExhausted;
    }
    catch (...)
    {
        return RenderBackendError::PaintFailure;
    }
}

RenderBackendError RasterBackend::drawFrame(View& root, std::span<const Rect> dirty)
{
    const Rect bounds{0.0f, 0.0f, surface.logical.width, surface.logical.height};
    const DirtyMerge merge = mergeDirtyRects(dirty, bounds);
    if (!merge.ok)
        return RenderBackendError::InvalidDirtyRegion;
    if (merge.rects.empty())
        return RenderBackendError::None;
    // A failure part way leaves the earlier rectangles painted in the buffer and the frame count
    // unchanged.
    for (const Rect& rect : merge.rects)
        if (!paintRasterRegion(*surface.painter, root,
                               rasterTargetFor(surface.bytes.data(), surface.width, surface.height,
                                               surface.rowBytes, surface.scale, rect)))
            return RenderBackendError::PaintFailure;
    ++surface.frames;
    return RenderBackendError::None;
}

PixelView RasterBackend::pixels() const
{
    if (!surface.hasPixels || surface.height <= 0)
        return {};
    // The view points into surface.bytes and owns nothing, so it must not be used after a resize
    // that replaces the buffer.
    PixelView view{
        surface.bytes.data(), static_cast<uint64_t>(surface.rowBytes) * static_cast<uint64_t>(surface.height),
        surface.width,        surface.height,
        surface.rowBytes,     0,
        surface.frames};
    return view.isUsable() ? view : PixelView{};
}

PixelCopy RasterBackend::readPixels()
{
    PixelCopy copy;
    if (!surface.hasPixels)
    {
        copy.error = RenderBackendError::NotReady;
        return copy;
    }
    const PixelView view = pixels();
    if (!view.isUsable())
    {
        copy.error = RenderBackendError::PixelAccessFailure;
        return copy;
    }
    try
    {
        copy.bytes.assign(view.pixels, view.pixels + view.byteLength);
    }
    catch (const std::bad_alloc&)
    {
        copy.error = RenderBackendError::ResourceExhausted;
        return copy;
    }
    // Filled in only once the bytes are copied, so a result with an error has zero width, height
    // and row size.
    copy.width = view.width;
    copy.height = view.height;
    copy.rowBytes = view.rowBytes;
    return copy;
}

} // namespace zvui
