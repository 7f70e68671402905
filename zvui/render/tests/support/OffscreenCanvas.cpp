/*
 * Gives the tests a Cairo image to paint on, reads its pixels back as red, green, blue and alpha,
 * and supplies the font collection they share.
 */
#include "OffscreenCanvas.h"

#include <filesystem>

namespace zvui::testing
{

OffscreenCanvas::OffscreenCanvas(int width, int height)
    : imageSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cairoContext(cairo_create(imageSurface))
{
}

OffscreenCanvas::~OffscreenCanvas()
{
    cairo_destroy(cairoContext);
    cairo_surface_destroy(imageSurface);
}

Pixel OffscreenCanvas::at(int x, int y)
{
    // Cairo may hold back drawing; without the flush the bytes could be out of date.
    cairo_surface_flush(imageSurface);
    const unsigned char* row =
        cairo_image_surface_get_data(imageSurface) + y * cairo_image_surface_get_stride(imageSurface);
    const unsigned char* p = row + x * 4;
    // ARGB32 is a native 32-bit word, so on a little-endian machine the bytes run blue, green,
    // red, alpha, with colour premultiplied.
    return {p[2], p[1], p[0], p[3]};
}

void OffscreenCanvas::clear(Pixel colour)
{
    cairo_save(cairoContext);
    // SOURCE replaces pixels; the default operator would leave old ink under a transparent colour.
    cairo_set_operator(cairoContext, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cairoContext, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                          colour.alpha / 255.0);
    cairo_paint(cairoContext);
    cairo_restore(cairoContext);
}

void OffscreenCanvas::writePng(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(NURVO_BINARY_DIR) / "render-test-images";
    std::filesystem::create_directories(folder);
    cairo_surface_flush(imageSurface);
    cairo_surface_write_to_png(imageSurface, (folder / name).c_str());
}

SkiaTypefaceCollection& interCollection()
{
    // Built once on first use, so caches carry over between tests.
    static const auto fonts = jucehost::embeddedInterFonts();
    static SkiaTypefaceCollection collection(fonts);
    return collection;
}

} // namespace zvui::testing
