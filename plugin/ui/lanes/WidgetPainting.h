#pragma once

#include "zvui/core/PaintContext.h"
#include "zvui/core/Path.h"
#include "zvui/core/View.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nurvo::ui
{

// Widget labels are shown in capitals; only ASCII letters change so UTF-8 sequences stay intact.
std::string upperCased(std::string text);

// Places a widget at its design rect: each edge rounded to whole pixels on its own. Answers the scale in use
// (one that is not greater than 0, or not finite, becomes 1) and repaints.
float placeWidget(zvui::View& view, const zvui::Rect& designRect, float scale);

// A rounded rectangle whose corners are cubic quarter circles; the radius is clamped to 0..half the shorter
// side.
zvui::Path roundedRectPath(const zvui::Rect& rect, float radius);
void addRoundedRect(zvui::Path& path, const zvui::Rect& rect, float radius);

// The six-dot drag grip, 7s wide and 9s tall, from its origin.
void paintGrip(zvui::PaintContext& context, zvui::Point origin, float scale, zvui::Colour colour);

struct WidgetText
{
    float size = 11.0f; // already in view units
    int32_t weight = 600;
    float letterSpacing = 0.0f; // already in view units
    zvui::Colour colour;
    uint8_t horizontalAlignment = 1;
    uint8_t fit = 0;
};

// One line of widget text; draws nothing for an empty text or a box without positive width and height.
void drawWidgetText(zvui::PaintContext& context, std::string_view text, const zvui::Rect& box,
                    const WidgetText& style);


} // namespace nurvo::ui
