#pragma once

#include "zvui/components/ValueControl.h"

#include <string>

namespace nurvo::ui
{

// A footer value bound to a parameter: dragged up or right to raise it (200 units for the full range),
// stepped by 0.01 from the keyboard. A read-only chip only shows its value.
class FooterChip : public zvui::components::ValueControl
{
  public:
    explicit FooterChip(std::string label);

    void setLabel(std::string label);
    const std::string& label() const { return labelText; }
    void setLabelWidth(float width);
    float labelWidth() const { return widthOfLabel; }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnlyFlag; }
    void setPlacement(zvui::Rect designRect, float scale);
    const zvui::Rect& designRect() const { return placedRect; }
    float scale() const { return widgetScale; }

    void paint(zvui::PaintContext& context) override;
    zvui::SemanticDescriptor describeSemantics() override;
    float dragSpan() override { return 200.0f; }
    bool dragsVertically() override { return true; }
    void valueChanged() override { repaint(); }
    // A read-only chip shows a value it does not own: keys, the wheel and accessibility actions leave it alone.
    zvui::EventResponse dispatchPointerDown(const zvui::PointerEvent& event) override;
    bool dispatchKeyDown(const zvui::KeyEvent& event) override;
    bool dispatchWheel(const zvui::WheelEvent& event) override;
    bool performSemanticAction(const zvui::SemanticActionRequest& request) override;

  private:
    std::string labelText;
    float widthOfLabel = 0.0f;
    zvui::Rect placedRect;
    float widgetScale = 1.0f;
    bool readOnlyFlag = false;
};

} // namespace nurvo::ui
