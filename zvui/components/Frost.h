#pragma once

#include "zvui/components/GraphicsAdapter.h"
#include "zvui/components/HouseLook.h"
#include "zvui/core/PaintContext.h"

#include <cstdint>
#include <functional>

namespace zvui::components
{

// One frosted panel: what lies behind it (content, in the content painter's coordinates) is filtered by the
// effect through the renderer's frosted layer, cached under (cacheId, generation). The owner fills the fields
// and bumps the generation whenever the content changes.
struct Frost
{
    BackdropEffect effect = defaultEffect();
    // From a process-wide counter in a range apart from view ids.
    uint64_t cacheId = nextCacheId();
    uint64_t generation = 0;
    std::function<void(PaintContext&)> content;
    Rect contentRect;
    float cornerRadius = 0.0f;

    bool hasContent() const;
    // Draws nothing without content or with a content rect of no area.
    void paint(PaintContext& context, Rect rect, float radius, const HouseLook& look) const;

    static BackdropEffect defaultEffect();
    static uint64_t nextCacheId();
};

// One panel: an opaque base, then the frost when it has content, else the panel gradient.
void paintPanel(PaintContext& context, const Frost& frost, Rect rect, float radius, const HouseLook& look);
// The panel's light edge, drawn over the panel.
void paintPanelEdge(GraphicsAdapter& graphics, Rect rect, float radius);

juce::Rectangle<float> toFrameworkRect(const Rect& rect);

} // namespace zvui::components
