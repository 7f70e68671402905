#pragma once

#include "zvui/core/View.h"

namespace nurvo::ui
{

// The three diagonal strokes in the window's lower right corner (a 16 x 16 unit view). It only shows where the
// window's own resizer sits, so it never takes input.
class ResizeGrip : public zvui::View
{
  public:
    ResizeGrip();

    void paint(zvui::PaintContext& context) override;
};

} // namespace nurvo::ui
