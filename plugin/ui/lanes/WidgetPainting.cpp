/*
 * Shared helpers for widgets: placing a view on whole pixels, building rounded paths, and painting
 * the drag grip and one-line labels. placeWidget turns design units into view bounds and hands
 * back the scale the widget should paint with. The painting helpers take sizes already multiplied
 * by that scale, except paintGrip, which multiplies its own dot grid.
 */
#include "plugin/ui/lanes/WidgetPainting.h"

#include "plugin/ui/lanes/FaceView.h"
#include "plugin/ui/lanes/PixelRect.h"
#include "zvui/components/TextHelpers.h"

#include <algorithm>
#include <cmath>

namespace nurvo::ui
{

std::string upperCased(std::string text)
{
    for (char& character : text)
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    return text;
}

float placeWidget(zvui::View& view, const zvui::Rect& rect, float scale)
{
    // Infinity is greater than 0, so it needs the finite test to be turned away; NaN fails either
    // way.
    const float used = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    view.setBounds(pixelRect(rect.x, rect.y, rect.width, rect.height, used));
    view.repaint();
    return used;
}

// Appends a closed contour without clearing the path, so several rectangles can share one. It
// starts after the top left corner and runs along the top, right, bottom and left edges.
void addRoundedRect(zvui::Path& path, const zvui::Rect& rect, float radius)
{
    // Handle length, as a share of the radius, with which one cubic closely follows a quarter
    // circle.
    constexpr float kappa = 0.5522848f;
    // Never negative, so the clamp below has valid bounds even for a negative width or height.
    const float limit = std::max(0.0f, std::min(rect.width, rect.height) / 2.0f);
    // A 20 by 8 rectangle with radius 10 gets 4. An infinite radius counts as 0, not as the limit.
    const float r = std::clamp(std::isfinite(radius) ? radius : 0.0f, 0.0f, limit);
    const float k = r * kappa;
    const float left = rect.x;
    const float top = rect.y;
    const float right = rect.x + rect.width;
    const float bottom = rect.y + rect.height;
    path.moveTo({left + r, top});
    path.lineTo({right - r, top});
    path.cubicTo({right - r + k, top}, {right, top + r - k}, {right, top + r});
    path.lineTo({right, bottom - r});
    path.cubicTo({right, bottom - r + k}, {right - r + k, bottom}, {right - r, bottom});
    path.lineTo({left + r, bottom});
    path.cubicTo({left + r - k, bottom}, {left, bottom - r + k}, {left, bottom - r});
    path.lineTo({left, top + r});
    path.cubicTo({left, top + r - k}, {left + r - k, top}, {left + r, top});
    path.close();
}

zvui::Path roundedRectPath(const zvui::Rect& rect, float radius)
{
    zvui::Path path;
    addRoundedRect(path, rect, radius);
    return path;
}

void paintGrip(zvui::PaintContext& context, zvui::Point origin, float s, zvui::Colour colour)
{
    // Grid positions count from 1. Columns 2 and 6 cover 1 to 3 and 5 to 7 units from the origin;
    // rows 2, 5 and 8 end at 3, 6 and 9.
    for (const int row : {2, 5, 8})
        for (const int column : {2, 6})
            context.fillEllipse({origin.x + static_cast<float>(column - 1) * s,
                                 origin.y + static_cast<float>(row - 1) * s, 2.0f * s, 2.0f * s},
                                colour);
}

void drawWidgetText(zvui::PaintContext& context, std::string_view text, const zvui::Rect& box,
                    const WidgetText& style)
{
    // Written as a negated comparison so that a NaN width or height also draws nothing.
    if (text.empty() || !(box.width > 0.0f) || !(box.height > 0.0f))
        return;
    const zvui::TextOptions options = zvui::oneLineText(style.horizontalAlignment, style.fit);
    context.drawText(text, box, zvui::components::toolkitFont(style.size, style.weight, style.letterSpacing),
                     style.colour, options);
}


} // namespace nurvo::ui
