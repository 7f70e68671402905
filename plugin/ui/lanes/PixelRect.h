#pragma once

#include "zvui/core/Geometry.h"

#include <cmath>

namespace nurvo::ui
{

// A design rectangle in pixels at scale s, each edge rounded on its own, so that neighbours share their edge.
inline zvui::Rect pixelRect(float x, float y, float width, float height, float s)
{
    const float left = std::round(x * s);
    const float top = std::round(y * s);
    return {left, top, std::round((x + width) * s) - left, std::round((y + height) * s) - top};
}

} // namespace nurvo::ui
