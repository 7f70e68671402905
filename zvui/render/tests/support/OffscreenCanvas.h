#pragma once

#include "zvui/render/SkiaPaintContext.h"

#include <cairo.h>

#include <cstdint>
#include <string>

namespace zvui::testing
{

struct Pixel
{
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

// An ARGB image surface with a Cairo context on it, for painting offscreen and reading pixels back.
class OffscreenCanvas
{
  public:
    OffscreenCanvas(int width, int height);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    cairo_t* context() { return cairoContext; }
    cairo_surface_t* surface() { return imageSurface; }
    Pixel at(int x, int y);
    void clear(Pixel colour);
    // Written under the build folder for looking at by eye; never part of the sources.
    void writePng(const std::string& name);

  private:
    cairo_surface_t* imageSurface = nullptr;
    cairo_t* cairoContext = nullptr;
};

SkiaTypefaceCollection& interCollection();

} // namespace zvui::testing
