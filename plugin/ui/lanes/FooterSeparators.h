#pragma once

#include "zvui/core/View.h"

#include <vector>

namespace nurvo::ui
{

// The thin vertical lines between the footer's groups, from design y 594 to 614. It covers the editor, so it
// never takes input.
class FooterSeparators : public zvui::View
{
  public:
    FooterSeparators();

    // x positions in design units. Same lines at the same scale change nothing; a scale not greater than 0
    // (or not finite) becomes 1.
    void setLines(std::vector<float> lines, float scale);
    const std::vector<float>& lines() const { return lineXs; }
    float scale() const { return widgetScale; }

    void paint(zvui::PaintContext& context) override;

  private:
    std::vector<float> lineXs;
    float widgetScale = 1.0f;
};

} // namespace nurvo::ui
