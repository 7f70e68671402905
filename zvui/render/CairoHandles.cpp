/*
 * Wraps raw Cairo surfaces in reference-counted handles and copies pixels between them and
 * ArgbPixels. New surfaces pass through adoptSurface, so a failed creation reaches the caller as
 * an empty handle. Both copies go row by row, because the two sides may pad their rows
 * differently.
 */
#include "zvui/render/CairoHandles.h"

#include <cstring>

namespace zvui
{

SurfaceHandle adoptSurface(cairo_surface_t* surface)
{
    if (surface == nullptr)
        return {};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        // Cairo reports a failed creation as a non-null surface in an error state, so it is
        // released here and never handed on.
        cairo_surface_destroy(surface);
        return {};
    }
    return SurfaceHandle(surface, cairo_surface_destroy);
}

SurfaceHandle makeArgbSurface(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return {};
    return adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

ArgbPixels readArgbPixels(cairo_surface_t* surface)
{
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    const int32_t width = cairo_image_surface_get_width(surface);
    const int32_t height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    ArgbPixels pixels(width, height);
    if (data == nullptr)
        return pixels;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(pixels.pixel(0, y), data + static_cast<std::size_t>(y) * stride, pixels.stride());
    return pixels;
}

SurfaceHandle surfaceFromPixels(const ArgbPixels& pixels)
{
    SurfaceHandle surface = makeArgbSurface(pixels.width, pixels.height);
    if (!surface)
        return {};
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int32_t y = 0; y < pixels.height; ++y)
        std::memcpy(data + static_cast<std::size_t>(y) * stride, pixels.pixel(0, y), pixels.stride());
    // The pixels changed without Cairo's drawing calls; unless told, it could go on using stale
    // copies.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

} // namespace zvui
