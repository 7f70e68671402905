#pragma once

#include "zvui/components/Control.h"

#include <functional>
#include <string>

namespace zvui::components
{

// A control with a normalised value 0..1 changed by dragging, the wheel, the arrow keys, a double click or an
// accessibility action. Every user change is bracketed by exactly one onGestureBegin and one onGestureEnd,
// which the owner uses to group host parameter changes.
class ValueControl : public Control
{
  public:
    std::function<void(double)> onChange;
    std::function<void()> onGestureBegin;
    std::function<void()> onGestureEnd;
    // When set, a double click calls it with the control's absolute bounds instead of resetting the value.
    std::function<void(Rect)> onDoubleClick;
    double defaultValue = 0.0;
    double step = 0.01;
    // Multiplier of drag and wheel movement while shift is held; 0 or less switches fine adjustment off.
    double fineFactor = 0.0;

    // Distance in local units that moves the value from 0 to 1.
    virtual float dragSpan() = 0;
    // false: only horizontal movement counts; true: upward and rightward movement both count.
    virtual bool dragsVertically() = 0;
    virtual void valueChanged() = 0;

    EventResponse dispatchPointerDown(const PointerEvent& event) override;
    bool dispatchPointerDrag(const PointerEvent& event) override;
    bool dispatchPointerUp(const PointerEvent& event) override;
    void pointerCancel(uint32_t pointerId) override;
    bool dispatchWheel(const WheelEvent& event) override;
    bool dispatchKeyDown(const KeyEvent& event) override;
    CursorKind cursor(Point local) override;
    bool performSemanticAction(const SemanticActionRequest& request) override;
    void enabledChanged() override;

    // Reflects an outside change (a parameter moved by the host): never calls onChange.
    void setValue(double value);
    double value() const { return currentValue; }
    void setValueText(std::string text);
    const std::string& valueText() const { return currentValueText; }
    bool isDragging() const { return dragging; }

  protected:
    // The only path of a user change.
    void commitValue(double value);
    SemanticDescriptor describeValue(uint8_t role);

  private:
    void beginGesture();
    void endGesture();
    // One user change bracketed by its own gesture.
    void stepTo(double target);
    void endDrag();

    double currentValue = 0.0;
    double dragStartValue = 0.0;
    Point dragStartPosition;
    bool dragging = false;
    bool fineActive = false;
    double lastValue = 0.0;
    Point lastPosition;
    std::string currentValueText;
};

} // namespace zvui::components
