/*
 * Paints a full-size backdrop in layers, a flat fill, then a radial glow, then a bottom shade and
 * last an optional caption, scaling only the caption by the design canvas's placement.
 */
#include "zvui/components/Backdrop.h"

#include "zvui/components/TextHelpers.h"
#include "zvui/core/PaintContext.h"
#include "zvui/core/Placement.h"

namespace zvui::components
{

Backdrop::Backdrop(BackdropConfig backdropConfig) : config(std::move(backdropConfig))
{
    setInteractive(false);
    setCacheMode(2);
}

void Backdrop::paint(PaintContext& context)
{
    const float width = bounds().width;
    const float height = bounds().height;
    const Placement placement = fitCentred({0.0f, 0.0f, width, height}, config.designSize);
    context.fillRect({0.0f, 0.0f, width, height}, config.look.background);

    Path area;
    area.moveTo({0.0f, 0.0f});
    area.lineTo({width, 0.0f});
    area.lineTo({width, height});
    area.lineTo({0.0f, height});
    area.close();
    // Both gradients follow the bounds, not the design canvas: at 1000 by 620 the glow is centred
    // at (500, 279) with radius 500, and the shade runs from y 334.8 to 620.
    context.fillPathRadial(area, {0.5f * width, 0.45f * height}, 0.5f * width, config.look.glow, Colour(0));
    context.fillPathLinear(area, {0.5f * width, 0.54f * height}, {0.5f * width, height}, Colour(0),
                           config.look.shade);

    if (config.captionRect.width * placement.scale > 0.0f &&
        config.captionRect.height * placement.scale > 0.0f && !config.caption.empty())
    {
        // Tracking is a fraction of the font size, so both scale together: size 7 with 3/7 gives
        // 3, and at scale 2 size 14 gives 6.
        const float size = placement.scale * config.captionSize;
        context.drawText(config.caption, placement.mapRect(config.captionRect),
                         toolkitFont(size, config.captionWeight, size * config.captionTracking),
                         config.look.caption, oneLineText(0));
    }
}

} // namespace zvui::components
