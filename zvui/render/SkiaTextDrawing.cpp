#include "zvui/render/SkiaPaintContext.h"

namespace zvui
{

void SkiaPaintContext::drawText(std::string_view, const Rect& box, const Font&, Colour, const TextOptions&)
{
    check(box.isValid());
}

} // namespace zvui
