/*
 * Fits a design canvas into an area with one uniform scale and maps design rects through the
 * result. fitCentred computes the scale and offset; mapRect applies them, and roundedBounds rounds
 * the resulting edges outward.
 */
#include "zvui/core/Placement.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

Rect Placement::roundedBounds() const
{
    const float left = std::floor(x);
    const float top = std::floor(y);
    // The size comes from the rounded edges, not from the width itself: x 0.5 with width 10 spans
    // 0 to 11, where rounding the width alone would give 10 and cut off the right edge.
    return {left, top, std::ceil(x + width) - left, std::ceil(y + height) - top};
}

Rect Placement::mapRect(const Rect& designRect) const
{
    return {designRect.x * scale + x, designRect.y * scale + y, designRect.width * scale,
            designRect.height * scale};
}

Placement fitCentred(const Rect& area, Size design)
{
    Placement placement;
    placement.design = design;
    const bool usable = std::isfinite(area.x) && std::isfinite(area.y) && std::isfinite(area.width) &&
                        std::isfinite(area.height) && area.width > 0.0f && area.height > 0.0f &&
                        std::isfinite(design.width) && std::isfinite(design.height) && design.width > 0.0f &&
                        design.height > 0.0f;
    if (!usable)
    {
        placement.scale = 1.0f;
        placement.x = placement.y = placement.width = placement.height = 0.0f;
        return placement;
    }
    // The smaller ratio makes both sides fit. A 1000 by 620 design in a 2000 by 620 area at the
    // origin gets scale 1 and x 500.
    placement.scale = std::min(area.width / design.width, area.height / design.height);
    placement.width = placement.scale * design.width;
    placement.height = placement.scale * design.height;
    placement.x = area.x + area.width / 2.0f - placement.width / 2.0f;
    placement.y = area.y + area.height / 2.0f - placement.height / 2.0f;
    return placement;
}

} // namespace zvui
