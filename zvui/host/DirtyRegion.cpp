/*
 * Reduces dirty rectangles to non-overlapping boxes by growing each new one over the stored boxes
 * it meets before storing it.
 */
#include "zvui/host/DirtyRegion.h"

#include <algorithm>

namespace zvui
{

Rect boundingBox(const Rect& a, const Rect& b)
{
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.right(), b.right());
    const float bottom = std::max(a.bottom(), b.bottom());
    return {left, top, right - left, bottom - top};
}

DirtyMerge mergeDirtyRects(std::span<const Rect> dirty, const Rect& bounds)
{
    DirtyMerge merge;
    for (const Rect& rect : dirty)
    {
        // One invalid rectangle discards the whole result, including boxes already merged.
        if (!rect.isValid())
            return {false, {}};
        Rect candidate = rect.intersection(bounds);
        if (candidate.isEmpty())
            continue;
        // A grown box may now overlap boxes already passed over, so the scan starts again after every fold.
        for (bool folded = true; folded;)
        {
            folded = false;
            for (auto it = merge.rects.begin(); it != merge.rects.end(); ++it)
            {
                if (it->intersects(candidate))
                {
                    // With stored boxes at x 0 to 10 and 20 to 30 in one row, a candidate from 5
                    // to 25 grows to 0 to 25, then to 0 to 30. Each fold removes a stored box, so
                    // the scan ends.
                    candidate = boundingBox(*it, candidate);
                    merge.rects.erase(it);
                    folded = true;
                    break;
                }
            }
        }
        merge.rects.push_back(candidate);
    }
    return merge;
}

} // namespace zvui
