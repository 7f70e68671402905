#pragma once

#include "zvui/components/HouseLook.h"
#include "zvui/core/View.h"

#include <string>

namespace zvui::components
{

// The base of every interactive widget: a colour scheme, a tooltip, an accessible label, a text scale, an
// enabled state and the hover, press and activation rules of a push control, with the view's accessibility
// descriptor kept in step. Takes its pointer events through the dispatch operations, so the plain pointer
// hooks are not called. Callbacks run synchronously inside event dispatch and must not destroy the control
// calling them.
class Control : public View
{
  public:
    Control();

    virtual void activate();
    virtual SemanticDescriptor describeSemantics() = 0;
    virtual bool performSemanticAction(const SemanticActionRequest& request);
    virtual void enabledChanged();

    bool hitTest(Point local) override;
    void pointerExit(const PointerEvent& event) override;
    EventResponse dispatchPointerDown(const PointerEvent& event) override;
    bool dispatchPointerMove(const PointerEvent& event) override;
    bool dispatchPointerDrag(const PointerEvent& event) override;
    bool dispatchPointerUp(const PointerEvent& event) override;
    void pointerCancel(uint32_t pointerId) override;
    bool dispatchKeyDown(const KeyEvent& event) override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabledFlag; }
    void setLook(const HouseLook& look);
    const HouseLook& look() const { return houseLook; }
    void setTooltip(std::string tooltip);
    const std::string& tooltip() const { return tooltipText; }
    void setAccessibleLabel(std::string label);
    const std::string& accessibleLabel() const { return accessibleLabelText; }
    void setTextScale(float scale);
    float textScale() const { return scaleOfText; }
    bool isHovered() const { return hovered; }
    bool isPressed() const { return pressed; }

  protected:
    void refreshSemantics();
    SemanticDescriptor makeDescriptor(uint8_t role, const std::string& defaultLabel) const;
    void setHovered(bool value);
    void setPressed(bool value);

    HouseLook houseLook;
    std::string tooltipText;
    std::string accessibleLabelText;
    float scaleOfText = 1.0f;
    bool enabledFlag = true;
    bool focusableWhenEnabled = true;
    bool hovered = false;
    bool pressed = false;
    bool dragged = false;
};

// The tooltip of the first control with a non-empty tooltip from the view under the point (root coordinates)
// up its parent chain; empty when there is none.
std::string tooltipAt(View& root, Point point);

} // namespace zvui::components
