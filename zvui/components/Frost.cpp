/*
 * Paints panels, either as filtered content under a translucent-style gradient or as a plain
 * gradient, always over a base fill. paintPanel() rejects empty rects, fills the base and then
 * chooses: Frost::paint() if the frost has content, the panel gradient if not. Frost::paint()
 * sends the content painter through the renderer's frosted layer, stretched from the content rect
 * to the panel rect. paintPanelEdge() is separate and has to be called after the panel, or the
 * panel would cover it.
 */
#include "zvui/components/Frost.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zvui::components
{

namespace
{
std::atomic<uint64_t> frostCacheIds{0x6000000000000000ull};

juce::ColourGradient verticalGradient(Colour top, float x, float topY, Colour bottom, float bottomY)
{
    return juce::ColourGradient(toFramework(top), x, topY, toFramework(bottom), x, bottomY, false);
}
} // namespace

juce::Rectangle<float> toFrameworkRect(const Rect& rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

BackdropEffect Frost::defaultEffect()
{
    BackdropEffect effect;
    effect.blurSigma = 7.0f;
    effect.saturation = 1.6f;
    effect.brightness = 1.08f;
    effect.scaleX = 0.25f;
    effect.scaleY = 0.25f;
    effect.mitchellResample = 1;
    effect.blurKind = 1;
    effect.colourFilterKind = 1;
    effect.rasterScale = 1.0f;
    return effect;
}

uint64_t Frost::nextCacheId()
{
    // Relaxed order is enough: the ids only have to differ, and the atomic add ensures that even
    // when frosts are made on several threads.
    return frostCacheIds.fetch_add(1, std::memory_order_relaxed);
}

bool Frost::hasContent() const
{
    return content && contentRect.width > 0.0f && contentRect.height > 0.0f;
}

void Frost::paint(PaintContext& context, Rect rect, float radius, const HouseLook& look) const
{
    if (!hasContent())
        return;
    context.save();
    context.translate({rect.x, rect.y});
    // Maps the content rect onto the panel rect. With content {100, 50, 200, 40} and a panel 400
    // by 40 at (10, 20) the scale is (2, 1), so content point (300, 90) becomes (200, 40) in the
    // layer and lands at (410, 60). hasContent() has ruled out a division by zero.
    context.scale({rect.width / contentRect.width, rect.height / contentRect.height});
    const Rect shown = contentRect;
    const auto& painter = content;
    context.paintFrosted(
        cacheId, generation, {0.0f, 0.0f, contentRect.width, contentRect.height}, cornerRadius, effect,
        [&shown, &painter](PaintContext& layer)
        {
            layer.save();
            // The layer starts at (0, 0), while the painter draws in its own coordinates, so the
            // content rect's origin is shifted to the layer's.
            layer.translate({-shown.x, -shown.y});
            painter(layer);
            layer.restore();
        },
        0.0f);
    context.restore();

    GraphicsAdapter graphics(context);
    // Drawn after the restore, so the gradient and radius are in the panel's own units, whereas
    // cornerRadius was passed under the content scale.
    graphics.setGradientFill(
        verticalGradient(look.frostTop, rect.x, rect.y, look.frostBottom, rect.bottom()));
    graphics.fillRoundedRectangle(toFrameworkRect(rect), radius);
}

void paintPanel(PaintContext& context, const Frost& frost, Rect rect, float radius, const HouseLook& look)
{
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f))
        return;
    {
        GraphicsAdapter graphics(context);
        graphics.setColour(toFramework(look.panel));
        graphics.fillRoundedRectangle(toFrameworkRect(rect), radius);
    }
    if (frost.hasContent())
    {
        frost.paint(context, rect, radius, look);
        return;
    }
    GraphicsAdapter graphics(context);
    const float centreX = rect.x + rect.width / 2.0f;
    graphics.setGradientFill(
        verticalGradient(look.panelTop, centreX, rect.y, look.panelBottom, rect.bottom()));
    graphics.fillRoundedRectangle(toFrameworkRect(rect), radius);
}

void paintPanelEdge(GraphicsAdapter& graphics, Rect rect, float radius)
{
    const Colour white(0xffffffffu);
    // An inset of 0.75 keeps the 1 wide stroke within the panel: it covers 0.25 to 1.25 from each
    // edge. The sizes lose 1.5 to match and stop at 0 for tiny panels.
    const float x = rect.x + 0.75f;
    const float y = rect.y + 0.75f;
    const float width = std::max(rect.width - 1.5f, 0.0f);
    const float height = std::max(rect.height - 1.5f, 0.0f);
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
        std::isfinite(radius) && std::isfinite(rect.bottom()))
    {
        juce::Path edge;
        edge.addRoundedRectangle(x, y, width, height, radius);
        graphics.setGradientFill(juce::ColourGradient(toFramework(withAlpha(white, 0.22f)), rect.x, rect.y,
                                                      toFramework(withAlpha(white, 0.05f)), rect.x,
                                                      rect.bottom(), false));
        graphics.strokePath(
            edge, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    const float panelHeight = std::max(rect.height, 0.0f);
    const float thickness = std::min(panelHeight, 1.0f);
    graphics.setColour(toFramework(withAlpha(white, 0.035f)));
    // A line along the bottom that leaves out 0.55 of the radius at both ends, clear of most of
    // the corner curve. Radius 10 and width 100 give a line from 5.5 to 94.5; a panel less than 1
    // high gets a line as thin as itself.
    graphics.fillRect(juce::Rectangle<float>(rect.x + 0.55f * radius, rect.y + panelHeight - thickness,
                                             std::max(rect.width - 1.1f * radius, 0.0f), thickness));
}

} // namespace zvui::components
