#pragma once

#include "zvui/core/Geometry.h"

#include <span>
#include <vector>

namespace zvui
{

struct DirtyMerge
{
    // False when a rectangle was not valid; `rects` is then empty.
    bool ok = true;
    // Pairwise non-overlapping, inside the bounds, covering every dirty area inside the bounds.
    std::vector<Rect> rects;
};

// Clips each dirty rectangle to the bounds and folds every overlapping pair into its bounding box.
DirtyMerge mergeDirtyRects(std::span<const Rect> dirty, const Rect& bounds);

Rect boundingBox(const Rect& a, const Rect& b);

} // namespace zvui
