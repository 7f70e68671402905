#pragma once

#include "zvui/host/RasterFramePainter.h"
#include "zvui/render/EmbeddedInterFonts.h"

#include <memory>
#include <span>

namespace zvui
{

// Draws a frame's dirty rectangles with the Cairo-backed paint context straight into the raster pixels,
// with a typeface collection of the editor's fonts.
std::unique_ptr<RasterFramePainter> makeSkiaFramePainter(std::span<const jucehost::EmbeddedFont> fonts);

} // namespace zvui
