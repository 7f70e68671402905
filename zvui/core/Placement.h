#pragma once

#include "zvui/core/Geometry.h"

namespace zvui
{

// A design canvas scaled uniformly and centred in an area.
struct Placement
{
    Size design{1000.0f, 620.0f};
    float scale = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float width = 1000.0f;
    float height = 620.0f;

    // The smallest rectangle of whole units that holds the scaled canvas.
    Rect roundedBounds() const;
    // A design rect in the coordinates of the area the placement was fitted into.
    Rect mapRect(const Rect& designRect) const;
};

// Falls back to scale 1 at the origin with a zero size for an empty, negative or non-finite area or design.
Placement fitCentred(const Rect& area, Size design);

} // namespace zvui
