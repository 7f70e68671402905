/*
 * Paints a footer band whose geometry is kept in design units and scaled by the ratio of the
 * view's rounded width to the design width. The view's bounds cover the whole placed canvas, and
 * the band is only a part of them. A paint draws the panel, then the tint if it is on, then the
 * separators, so the lines stay visible over the tint.
 */
#include "zvui/components/FooterStrip.h"

#include "zvui/components/GraphicsAdapter.h"

#include <cmath>

namespace zvui::components
{

// Rounds edges outwards rather than rounding the size, so the result covers the scaled rect
// completely. With unit 0.8125, {0, 588, 1000, 32} has its edges at 477.75, 812.5 and 503.75 and
// becomes {0, 477, 813, 27}.
Rect scaledToWholeUnits(const Rect& designRect, float unit)
{
    const float left = std::floor(unit * designRect.x);
    const float top = std::floor(unit * designRect.y);
    const float right = std::ceil(unit * (designRect.x + designRect.width));
    const float bottom = std::ceil(unit * (designRect.y + designRect.height));
    return {left, top, right - left, bottom - top};
}

FooterStrip::FooterStrip(FooterStripConfig stripConfig) : config(std::move(stripConfig))
{
    setCacheMode(1);
    // Starts with the canvas at its design size, so the strip has usable bounds before the first
    // setPlacement().
    placement = fitCentred({0.0f, 0.0f, 1000.0f, 620.0f}, {1000.0f, 620.0f});
    setBounds(placement.roundedBounds());
}

void FooterStrip::setPlacement(const Placement& next)
{
    placement = next;
    setBounds(placement.roundedBounds());
    repaint();
}

void FooterStrip::setTint(FooterTint tint)
{
    tintColour = tint.colour;
    tintOn = tint.on;
    repaint();
}

bool FooterStrip::hitTest(Point)
{
    return false;
}

void FooterStrip::paint(PaintContext& context)
{
    // Written as a negated comparison so that NaN sizes are rejected too.
    if (!(bounds().width > 0.0f) || !(bounds().height > 0.0f))
        return;
    const float roundedWidth = static_cast<float>(roundHalfEven(bounds().width));
    const float unit =
        roundedWidth > 0.0f && placement.design.width > 0.0f ? roundedWidth / placement.design.width : 1.0f;
    const Rect band = scaledToWholeUnits(config.stripRect, unit);
    paintPanel(context, panelFrost, band, 0.0f, config.look);

    GraphicsAdapter graphics(context);
    if (tintOn)
    {
        graphics.setGradientFill(juce::ColourGradient(toFramework(tintColour), 0.0f, band.y,
                                                      toFramework(withAlpha(tintColour, 0.9f)), 0.0f,
                                                      band.bottom(), false));
        graphics.fillRect(toFrameworkRect(band));
    }
    graphics.setColour(toFramework(withAlpha(config.look.divider, config.separatorAlpha)));
    for (float x : config.separators)
    {
        // The inset scales but the line stays 1 wide. At unit 1 the default band runs from 588 to
        // 620, so a separator runs from 594 to 614; a band too low for both insets gets none.
        const float inset = unit * config.separatorInset;
        const float top = band.y + inset;
        const float bottom = band.y + band.height - inset;
        if (bottom > top)
            graphics.fillRect({static_cast<float>(roundHalfEven(unit * x)), top, 1.0f, bottom - top});
    }
}

} // namespace zvui::components
