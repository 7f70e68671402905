/*
 * Paints raster frames by wrapping the caller's pixel memory in a Cairo surface, without a copy.
 * Each frame is a begin, drawing through the returned context, then a finish that reports whether
 * the drawing ended properly. Typefaces live as long as the painter, while surface and canvas last
 * for one frame.
 */
#include "zvui/host/SkiaFramePainter.h"

#include "zvui/render/SkiaPaintContext.h"
#include "zvui/render/SkiaTypefaceCollection.h"

#include <cairo.h>

namespace zvui
{

namespace
{

class SkiaFramePainter final : public RasterFramePainter
{
  public:
    explicit SkiaFramePainter(std::span<const jucehost::EmbeddedFont> fonts) : typefaces(fonts) {}
    ~SkiaFramePainter() override { releaseCanvas(); }

    bool typefacesReady() const override { return typefaces.isReady(); }

    std::unique_ptr<PaintContext> begin(const RasterTarget& target, float viewScale) override
    {
        // Drops what a frame that was begun but never finished left behind.
        releaseCanvas();
        // The raster pixels are premultiplied BGRA rows of 4 x width bytes, which is Cairo's ARGB32 layout.
        if (static_cast<int>(target.rowBytes) !=
            cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, target.width))
            return nullptr;
        surface = cairo_image_surface_create_for_data(target.pixels, CAIRO_FORMAT_ARGB32, target.width,
                                                      target.height, static_cast<int>(target.rowBytes));
        // Cairo reports failure through the object's status, not a null pointer, so the failed
        // object still has to be released.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        {
            releaseCanvas();
            return nullptr;
        }
        canvas = cairo_create(surface);
        if (cairo_status(canvas) != CAIRO_STATUS_SUCCESS)
        {
            releaseCanvas();
            return nullptr;
        }
        // The clip is set before scaling, so it is in pixels, and without antialiasing, so its
        // edges do not blend with neighbouring pixels.
        cairo_set_antialias(canvas, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(canvas, target.clipX, target.clipY, target.clipWidth, target.clipHeight);
        cairo_clip(canvas);
        cairo_set_antialias(canvas, CAIRO_ANTIALIAS_DEFAULT);
        cairo_scale(canvas, target.backingScale, target.backingScale);
        return std::make_unique<SkiaPaintContext>(canvas, typefaces, viewScale);
    }

    void purgeLayers() override { typefaces.purgeLayerCache(); }

    bool finish(std::unique_ptr<PaintContext> context) override
    {
        auto* skia = dynamic_cast<SkiaPaintContext*>(context.get());
        const bool ended = skia != nullptr && skia->isOk() && skia->isBalanced();
        // The context draws on the canvas, so it must go first.
        context.reset();
        releaseCanvas();
        return ended;
    }

  private:
    void releaseCanvas()
    {
        if (canvas != nullptr)
            cairo_destroy(canvas);
        canvas = nullptr;
        if (surface != nullptr)
        {
            // Flushing completes pending drawing into the caller's pixels.
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
        surface = nullptr;
    }

    SkiaTypefaceCollection typefaces;
    cairo_surface_t* surface = nullptr;
    cairo_t* canvas = nullptr;
};

} // namespace

std::unique_ptr<RasterFramePainter> makeSkiaFramePainter(std::span<const jucehost::EmbeddedFont> fonts)
{
    return std::make_unique<SkiaFramePainter>(fonts);
}

} // namespace zvui
