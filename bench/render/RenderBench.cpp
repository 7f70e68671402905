// What the painting back end's caches buy: each figure is the cached path against the uncached one, measured
// in the same run.
#include "bench/common/BenchTimer.h"
#include "zvui/render/SkiaPaintContext.h"

#include <cairo.h>

#include <cmath>
#include <string>

namespace
{

using namespace zvui;

// Members are initialised in the order they are declared, so the surface has to stand before the
// context that draws on it. The destructor releases them in the opposite order. Copying a Canvas
// would release both twice.
struct Canvas
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 600);
    cairo_t* context = cairo_create(surface);
    ~Canvas()
    {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    }
};

Path star(int points, bool isVolatile)
{
    Path path;
    path.setVolatile(isVolatile);
    // Two vertices per point, alternating between radius 200 and 80 around the middle of the 800
    // by 600 canvas. Steps of pi / points make one full turn. With 100 points that is one move and
    // 199 curves before the close.
    for (int i = 0; i < points * 2; ++i)
    {
        const float angle = 3.14159265f * static_cast<float>(i) / static_cast<float>(points);
        const float radius = i % 2 == 0 ? 200.0f : 80.0f;
        const Point p{400 + radius * std::cos(angle), 300 + radius * std::sin(angle)};
        // The control point lies 3 pixels from the curve's end, so the segments are real curves
        // and not straight lines.
        if (i == 0)
            path.moveTo(p);
        else
            path.quadTo({p.x + 3, p.y + 3}, p);
    }
    path.close();
    return path;
}

} // namespace

int main()
{
    const auto fonts = jucehost::embeddedInterFonts();
    SkiaTypefaceCollection collection(fonts);
    Canvas canvas;
    Font font;
    font.size = 13;
    TextOptions options;
    constexpr int labels = 300;

    // Lives outside the timed function and is not reset, so no label repeats an earlier one, not
    // even from one run to the next.
    int distinct = 0;
    const double renderText = nurvo::bench::bestSeconds(
        3,
        [&]
        {
            // The context is made inside the timed function in both text cases, so its set-up
            // weighs on both alike.
            SkiaPaintContext context(canvas.context, collection, 1.0f);
            for (int i = 0; i < labels; ++i)
                context.drawText("Label " + std::to_string(distinct++), {10, 10, 200, 20}, font,
                                 Colour(0xff000000u), options);
        });
    const double cachedText = nurvo::bench::bestSeconds(
        3,
        [&]
        {
            SkiaPaintContext context(canvas.context, collection, 1.0f);
            // One text for all draws: at most the first has to be rendered, and the rest can come
            // from the cache.
            for (int i = 0; i < labels; ++i)
                context.drawText("Label 1", {10, 10, 200, 20}, font, Colour(0xff000000u), options);
        });
    nurvo::bench::report("300 repeated labels (cached image)", cachedText, "300 new labels (rendered)",
                         renderText);

    // The two stars differ in the volatile flag alone, so a gap between the fill times comes from
    // that flag.
    const Path cachedPath = star(100, false);
    const Path volatilePath = star(100, true);
    constexpr int fills = 50;
    const double volatileFill =
        nurvo::bench::bestSeconds(3,
                                  [&]
                                  {
                                      SkiaPaintContext context(canvas.context, collection, 1.0f);
                                      for (int i = 0; i < fills; ++i)
                                          context.fillPath(volatilePath, Colour(0xff336699u));
                                  });
    const double cachedFill =
        nurvo::bench::bestSeconds(3,
                                  [&]
                                  {
                                      SkiaPaintContext context(canvas.context, collection, 1.0f);
                                      for (int i = 0; i < fills; ++i)
                                          context.fillPath(cachedPath, Colour(0xff336699u));
                                  });
    nurvo::bench::report("50 fills of a cached 200-verb path", cachedFill, "the same path volatile",
                         volatileFill);

    // 20 columns by 10 rows, 20 pixels apart, fill exactly the 400 by 200 area given to
    // paintCached. Each shape has its own colour: adding up to 199 to the low byte 0x33 gives at
    // most 250, so nothing carries into green.
    auto subtree = [](PaintContext& context)
    {
        for (int i = 0; i < 200; ++i)
            context.fillRoundedRect(
                {static_cast<float>(i % 20) * 20.0f, static_cast<float>(i / 20) * 20.0f, 18, 18}, 4.0f,
                Colour(0xff112233u + static_cast<uint32_t>(i)));
    };
    constexpr int frames = 50;
    const double direct =
        nurvo::bench::bestSeconds(3,
                                  [&]
                                  {
                                      for (int frame = 0; frame < frames; ++frame)
                                      {
                                          // Unlike the fills, each frame makes a context of its
                                          // own, so this measures repeated frames and not repeated
                                          // drawing within one. The layered case does the same.
                                          SkiaPaintContext context(canvas.context, collection, 1.0f);
                                          subtree(context);
                                      }
                                  });
    const double layered =
        nurvo::bench::bestSeconds(3,
                                  [&]
                                  {
                                      for (int frame = 0; frame < frames; ++frame)
                                      {
                                          SkiaPaintContext context(canvas.context, collection, 1.0f);
                                          // The two leading numbers stay the same from frame to
                                          // frame, which the cached case depends on; the first
                                          // paint may still have to fill the cache.
                                          context.paintCached(1, 1, {0, 0, 400, 200}, false, subtree);
                                      }
                                  });
    nurvo::bench::report("50 frames of a cached 200-shape subtree", layered, "painted directly", direct);

    BackdropEffect frost;
    frost.blurSigma = 12.0f;
    frost.saturation = 1.4f;
    frost.scaleX = frost.scaleY = 0.25f;
    frost.mitchellResample = 1;
    // Shared by both frosted cases and declared outside them, so the count goes on across runs.
    uint64_t generation = 1;
    const double frostRender = nurvo::bench::bestSeconds(
        3,
        [&]
        {
            SkiaPaintContext context(canvas.context, collection, 1.0f);
            // Each call passes a new generation, so no panel can reuse the one before it. The
            // first argument differs from the 1 used for the layer above.
            for (int i = 0; i < 10; ++i)
                context.paintFrosted(2, generation++, {0, 0, 400, 300}, 12.0f, frost, subtree, 8.0f);
        });
    const double frostCached = nurvo::bench::bestSeconds(
        3,
        [&]
        {
            SkiaPaintContext context(canvas.context, collection, 1.0f);
            // The generation now stands still. Its value is one past the last one rendered, so the
            // very first call here is new too and the later ones repeat it.
            for (int i = 0; i < 10; ++i)
                context.paintFrosted(2, generation, {0, 0, 400, 300}, 12.0f, frost, subtree, 8.0f);
        });
    nurvo::bench::report("10 frosted panels (cached)", frostCached, "10 frosted panels (rendered)",
                         frostRender);
    return 0;
}
