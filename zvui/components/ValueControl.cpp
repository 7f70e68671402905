#include "zvui/components/ValueControl.h"

#include <algorithm>
#include <cmath>

namespace zvui::components
{

void ValueControl::beginGesture()
{
    if (onGestureBegin)
        onGestureBegin();
}

void ValueControl::endGesture()
{
    if (onGestureEnd)
        onGestureEnd();
}

void ValueControl::stepTo(double target)
{
    beginGesture();
    commitValue(target);
    endGesture();
}

void ValueControl::setValue(double value)
{
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (value == currentValue)
        return;
    currentValue = value;
    refreshSemantics();
    valueChanged();
}

void ValueControl::commitValue(double value)
{
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, 0.0, 1.0);
    if (value == currentValue)
        return;
    currentValue = value;
    refreshSemantics();
    valueChanged();
    if (onChange)
        onChange(currentValue);
}

void ValueControl::setValueText(std::string text)
{
    if (text == currentValueText)
        return;
    currentValueText = std::move(text);
    refreshSemantics();
    valueChanged();
}

SemanticDescriptor ValueControl::describeValue(uint8_t role)
{
    SemanticDescriptor descriptor = makeDescriptor(role, currentValueText);
    descriptor.valueText = currentValueText;
    descriptor.value = currentValue;
    descriptor.min = 0.0;
    descriptor.max = 1.0;
    descriptor.step = step;
    descriptor.actions = {SemanticAction::SetValue, SemanticAction::Increment, SemanticAction::Decrement,
                          SemanticAction::Focus};
    return descriptor;
}

EventResponse ValueControl::dispatchPointerDown(const PointerEvent& event)
{
    if (!enabledFlag)
        return EventResponse::Ignored;
    setHovered(true);
    dragged = false;
    setPressed(true);
    requestFocus();
    dragStartValue = currentValue;
    dragStartPosition = event.position;
    if (event.clickCount > 1)
    {
        setPressed(false);
        if (onDoubleClick)
            onDoubleClick(absoluteBounds());
        else
            stepTo(defaultValue);
        return EventResponse::Handled;
    }
    dragging = true;
    beginGesture();
    if (event.ctrl || event.command)
        commitValue(defaultValue);
    dragStartValue = lastValue = currentValue;
    fineActive = fineFactor > 0.0 && event.shift;
    lastPosition = event.position;
    return EventResponse::Capture;
}

bool ValueControl::dispatchPointerDrag(const PointerEvent& event)
{
    dragged = dragged || event.wasDragged != 0;
    if (!dragging || !enabledFlag)
        return false;
    const double span = std::max(dragSpan(), 1.0f);
    const bool fine = fineFactor > 0.0 && event.shift;
    if (fine != fineActive)
    {
        // Re-anchor so that switching shift mid-drag continues from the current value instead of jumping.
        dragStartValue = lastValue;
        dragStartPosition = lastPosition;
        fineActive = fine;
    }
    lastPosition = event.position;
    double distance = static_cast<double>(event.position.x) - static_cast<double>(dragStartPosition.x);
    if (dragsVertically())
        distance += static_cast<double>(dragStartPosition.y) - static_cast<double>(event.position.y);
    const double value = dragStartValue + distance * (fine ? fineFactor : 1.0) / span;
    lastValue = value;
    commitValue(value);
    return true;
}

void ValueControl::endDrag()
{
    if (!dragging)
        return;
    dragging = false;
    endGesture();
}

bool ValueControl::dispatchPointerUp(const PointerEvent&)
{
    setPressed(false);
    endDrag();
    return true;
}

void ValueControl::pointerCancel(uint32_t)
{
    setPressed(false);
    dragged = false;
    setHovered(false);
    endDrag();
}

void ValueControl::enabledChanged()
{
    if (!enabledFlag)
        endDrag();
}

bool ValueControl::dispatchWheel(const WheelEvent& event)
{
    if (!enabledFlag)
        return false;
    const bool fine = fineFactor > 0.0 && event.shift;
    double delta = event.deltaY;
    if (fine && event.deltaY == 0.0f)
        delta = event.deltaX;
    else if (std::fabs(event.deltaX) > std::fabs(event.deltaY))
        delta = -event.deltaX;
    if (event.isReversed)
        delta = -delta;
    if (delta == 0.0)
        return true;
    stepTo(currentValue + (fine ? fineFactor : 1.0) * 0.15 * delta);
    return true;
}

bool ValueControl::dispatchKeyDown(const KeyEvent& event)
{
    if (!enabledFlag)
        return false;
    if (event.is(KeyCode::Right) || event.is(KeyCode::Up))
    {
        stepTo(currentValue + step);
        return true;
    }
    if (event.is(KeyCode::Left) || event.is(KeyCode::Down))
    {
        stepTo(currentValue - step);
        return true;
    }
    return false;
}

CursorKind ValueControl::cursor(Point)
{
    return enabledFlag ? CursorKind::PointingHand : CursorKind::Default;
}

bool ValueControl::performSemanticAction(const SemanticActionRequest& request)
{
    double target = 0.0;
    switch (static_cast<SemanticAction>(request.action))
    {
    case SemanticAction::Press:
        activate();
        return true;
    case SemanticAction::Focus:
        requestFocus();
        return true;
    case SemanticAction::Increment:
        target = currentValue + step;
        break;
    case SemanticAction::Decrement:
        target = currentValue - step;
        break;
    case SemanticAction::SetValue:
        if (!request.value)
            return false;
        target = *request.value;
        break;
    default:
        return false;
    }
    if (!std::isfinite(target))
        return false;
    stepTo(target);
    return true;
}

} // namespace zvui::components
