#pragma once

#include "zvui/components/Frost.h"
#include "zvui/components/HouseLook.h"
#include "zvui/core/Placement.h"
#include "zvui/core/View.h"

#include <vector>

namespace zvui::components
{

struct FooterStripConfig
{
    HouseLook look;
    Rect stripRect{0.0f, 588.0f, 1000.0f, 32.0f};
    std::vector<float> separators{508.0f, 777.0f};
    float separatorInset = 6.0f;
    float separatorAlpha = 0.34f;
};

struct FooterTint
{
    Colour colour;
    bool on = false;
};

// The footer band over the whole design canvas: a panel with an optional tint and thin vertical separators.
// Never the target of a hit, so the views beneath it stay clickable.
class FooterStrip : public View
{
  public:
    explicit FooterStrip(FooterStripConfig config);

    void setPlacement(const Placement& placement);
    void setTint(FooterTint tint);
    Frost& frost() { return panelFrost; }

    void paint(PaintContext& context) override;
    bool hitTest(Point local) override;

  private:
    FooterStripConfig config;
    Placement placement;
    Colour tintColour;
    bool tintOn = false;
    Frost panelFrost;
};

// A design rect scaled by u and widened to whole units: floor of the near edges, ceil of the far ones.
Rect scaledToWholeUnits(const Rect& designRect, float unit);

} // namespace zvui::components
