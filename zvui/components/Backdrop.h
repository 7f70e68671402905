#pragma once

#include "zvui/components/HouseLook.h"
#include "zvui/core/View.h"

#include <string>

namespace zvui::components
{

struct BackdropConfig
{
    HouseLook look;
    Size designSize{1000.0f, 620.0f};
    std::string caption;
    Rect captionRect{50.0f, 37.0f, 210.0f, 9.0f};
    float captionSize = 7.0f;
    float captionTracking = 3.0f / 7.0f;
    int32_t captionWeight = 400;
};

// The editor's background: a dark fill, a soft glow, a shade towards the bottom and a small caption. Never
// hit; an opaque cached layer. Recomputes the canvas placement from its own bounds on every paint.
class Backdrop : public View
{
  public:
    explicit Backdrop(BackdropConfig config);
    void paint(PaintContext& context) override;

  private:
    BackdropConfig config;
};

} // namespace zvui::components
