/*
 * Draws the footer's vertical separators at the x positions it is given, repainting when the
 * positions or the scale change.
 */
#include "plugin/ui/lanes/FooterSeparators.h"

#include "plugin/ui/lanes/FaceView.h"
#include "zvui/components/GraphicsAdapter.h"

#include <cmath>

namespace nurvo::ui
{

FooterSeparators::FooterSeparators()
{
    setInteractive(false);
}

void FooterSeparators::setLines(std::vector<float> lines, float scale)
{
    // Cleaned before the comparison, so repeated invalid scales count as 1 and cause no further
    // repaint.
    const float used = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    if (lines == lineXs && used == widgetScale)
        return;
    lineXs = std::move(lines);
    widgetScale = used;
    repaint();
}

void FooterSeparators::paint(zvui::PaintContext& context)
{
    if (lineXs.empty())
        return;
    const float s = widgetScale;
    zvui::GraphicsAdapter graphics(context);
    graphics.setColour(juce::Colour(argbAtAlpha(0xffeceae4, 0.34f).toFramework()));
    // Position and height scale but the width stays 1: x 100 at scale 1.5 fills from 149.5 to
    // 150.5, 30 high from y 891.
    for (const float x : lineXs)
        graphics.fillRect({x * s - 0.5f, 594.0f * s, 1.0f, 20.0f * s});
}

} // namespace nurvo::ui
