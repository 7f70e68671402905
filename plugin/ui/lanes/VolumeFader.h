#pragma once

#include "zvui/components/ValueControl.h"

#include <cstdint>

namespace nurvo::ui
{

// A mixer row's volume: a thin horizontal groove filled to the value in the row's colour, with a knob. While
// hovered or dragged it lights up, the groove drops to the bottom and the value text shows above it.
class VolumeFader : public zvui::components::ValueControl
{
  public:
    explicit VolumeFader(uint32_t colour);

    uint32_t colour() const { return rowColour; }
    // Each edge of the design rect is rounded to whole pixels on its own; a scale not above 0 becomes 1.
    void setPlacement(zvui::Rect designRect, float scale);
    float scale() const { return widgetScale; }
    bool isEmphasised() const { return isHovered() || isDragging(); }

    void paint(zvui::PaintContext& context) override;
    zvui::SemanticDescriptor describeSemantics() override;
    float dragSpan() override;
    bool dragsVertically() override { return false; }
    void valueChanged() override { repaint(); }

  private:
    uint32_t rowColour;
    float widgetScale = 1.0f;
};

} // namespace nurvo::ui
