#pragma once

#include "zvui/render/PixelFilters.h"

#include <cairo.h>

#include <memory>

namespace zvui
{

// A shared Cairo surface: images, cached layers and offscreen surfaces move between caches and contexts
// by reference count.
using SurfaceHandle = std::shared_ptr<cairo_surface_t>;

SurfaceHandle adoptSurface(cairo_surface_t* surface);
// An ARGB32 (premultiplied BGRA) surface, cleared; empty when Cairo cannot make it.
SurfaceHandle makeArgbSurface(int32_t width, int32_t height);
// Copies the pixels of an ARGB32 image surface out, and back in.
ArgbPixels readArgbPixels(cairo_surface_t* surface);
SurfaceHandle surfaceFromPixels(const ArgbPixels& pixels);

struct CairoContextDeleter
{
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using ContextHandle = std::unique_ptr<cairo_t, CairoContextDeleter>;

} // namespace zvui
