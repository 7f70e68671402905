/*
 * Validity, containment and overlap tests for float points, sizes and rects; operations that
 * derive a rect return an all-zero one when their input is unusable.
 */
#include "zvui/core/Geometry.h"

#include <algorithm>
#include <cmath>

namespace zvui
{

bool Point::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y);
}

bool Size::isValid() const
{
    return std::isfinite(width) && std::isfinite(height) && width >= 0.0f && height >= 0.0f;
}

// Not the opposite of isValid(): a 0 by 5 size is both valid and empty.
bool Size::isEmpty() const
{
    return !std::isfinite(width) || !std::isfinite(height) || width <= 0.0f || height <= 0.0f;
}

bool Rect::isValid() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) &&
           width >= 0.0f && height >= 0.0f;
}

bool Rect::isEmpty() const
{
    return !isValid() || width <= 0.0f || height <= 0.0f;
}

bool Rect::contains(Point p) const
{
    if (isEmpty() || !p.isFinite())
        return false;
    return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
}

Rect Rect::reduced(float dx, float dy) const
{
    if (!isValid() || !std::isfinite(dx) || !std::isfinite(dy) || dx < 0.0f || dy < 0.0f)
        return {};
    // Each inset applies to both sides. Width 10 with dx 5 leaves a valid rect of zero width; dx 6
    // gives the all-zero rect.
    const float newWidth = width - 2.0f * dx;
    const float newHeight = height - 2.0f * dy;
    if (newWidth < 0.0f || newHeight < 0.0f)
        return {};
    return {x + dx, y + dy, newWidth, newHeight};
}

bool Rect::intersects(const Rect& other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    // Strict comparisons keep neighbours apart: {0,0,10,10} and {10,0,10,10} do not intersect,
    // since 10 < 10 is false.
    return other.x < x + width && x < other.x + other.width && other.y < y + height &&
           y < other.y + other.height;
}

Rect Rect::intersection(const Rect& other) const
{
    // Past this check both rects have an area and overlap.
    if (!intersects(other))
        return {};
    const float left = std::max(x, other.x);
    const float top = std::max(y, other.y);
    return {left, top, std::min(right(), other.right()) - left, std::min(bottom(), other.bottom()) - top};
}

Rect Rect::translated(Point offset) const
{
    if (!isValid() || !offset.isFinite())
        return {};
    return {x + offset.x, y + offset.y, width, height};
}

} // namespace zvui
