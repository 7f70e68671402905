/*
 * Turns pointer, key and accessibility input into hover and press state and calls to the virtual
 * activate(). A press starts on pointer down, which captures the pointer, and activates on pointer
 * up only if the control is still pressed and enabled, was not dragged, and is released inside its
 * bounds. The setters drop unchanged values where they can compare them, then repaint or rebuild
 * the semantics as needed. Subclasses supply describeSemantics() and must call refreshSemantics()
 * themselves once constructed far enough for it to work.
 */
#include "zvui/components/Control.h"

#include <cmath>

namespace zvui::components
{

Control::Control()
{
    setCacheMode(1);
    setFocusable(true);
}

void Control::activate() {}
void Control::enabledChanged() {}

bool Control::performSemanticAction(const SemanticActionRequest& request)
{
    switch (static_cast<SemanticAction>(request.action))
    {
    case SemanticAction::Focus:
        requestFocus();
        return true;
    case SemanticAction::Press:
        activate();
        return true;
    default:
        return false;
    }
}

void Control::setHovered(bool value)
{
    if (hovered == value)
        return;
    // Pointer moves set the hover state again each time, so only a real change may reach
    // repaint().
    hovered = value;
    repaint();
}

void Control::setPressed(bool value)
{
    if (pressed == value)
        return;
    pressed = value;
    repaint();
}

bool Control::hitTest(Point local)
{
    return enabledFlag && localBounds().contains(local);
}

void Control::pointerExit(const PointerEvent&)
{
    setHovered(false);
}

EventResponse Control::dispatchPointerDown(const PointerEvent&)
{
    if (!enabledFlag)
        return EventResponse::Ignored;
    setHovered(true);
    dragged = false;
    setPressed(true);
    requestFocus();
    return EventResponse::Capture;
}

bool Control::dispatchPointerMove(const PointerEvent&)
{
    if (!enabledFlag)
        return false;
    setHovered(true);
    return true;
}

bool Control::dispatchPointerDrag(const PointerEvent& event)
{
    // Sticky for the whole press: once one event reports a drag, moving back to the start does not
    // make the release a click.
    dragged = dragged || event.wasDragged != 0;
    return true;
}

bool Control::dispatchPointerUp(const PointerEvent& event)
{
    const bool wasDragged = dragged || event.wasDragged != 0;
    dragged = false;
    // The press may have ended already through pointerCancel() or setEnabled(false); the release
    // is then consumed without activating.
    if (!pressed)
        return true;
    // Cleared before activate(), so callbacks run with the control already released.
    pressed = false;
    repaint();
    if (enabledFlag && !wasDragged && localBounds().contains(event.position))
        activate();
    return true;
}

void Control::pointerCancel(uint32_t)
{
    setPressed(false);
    dragged = false;
    setHovered(false);
}

bool Control::dispatchKeyDown(const KeyEvent& event)
{
    // Key repeats are refused, so holding Space flips a toggle once instead of continuously.
    if (!enabledFlag || event.isRepeat)
        return false;
    if (event.is(KeyCode::Return) || event.is(KeyCode::Space))
    {
        activate();
        return true;
    }
    return false;
}

void Control::setEnabled(bool enabled)
{
    if (enabled == enabledFlag)
        return;
    enabledFlag = enabled;
    // The subclass's focusableWhenEnabled has the last word, so enabling does not give focus to a
    // control that opted out.
    setFocusable(enabled && focusableWhenEnabled);
    if (!enabled)
    {
        // A control disabled in mid-press must forget the press, or it would stay drawn as pressed
        // and could activate on release after being enabled again.
        hovered = false;
        pressed = false;
        dragged = false;
    }
    refreshSemantics();
    repaint();
    // Runs last, so an override sees the new flag, the cleared pointer state and the refreshed
    // semantics.
    enabledChanged();
}

void Control::setLook(const HouseLook& look)
{
    houseLook = look;
    repaint();
}

void Control::setTooltip(std::string tooltip)
{
    if (tooltip == tooltipText)
        return;
    tooltipText = std::move(tooltip);
    refreshSemantics();
}

void Control::setAccessibleLabel(std::string label)
{
    if (label == accessibleLabelText)
        return;
    accessibleLabelText = std::move(label);
    refreshSemantics();
}

void Control::setTextScale(float scale)
{
    // Replaced before the comparison, so NaN, infinity, zero and negative scales all mean 1 and
    // cause no repaint when the scale is already 1.
    if (!std::isfinite(scale) || scale <= 0.0f)
        scale = 1.0f;
    if (scale == scaleOfText)
        return;
    scaleOfText = scale;
    repaint();
}

void Control::refreshSemantics()
{
    SemanticDescriptor descriptor = describeSemantics();
    // A control without a label is taken out of the accessibility tree rather than exposed
    // unnamed.
    if (descriptor.label.empty())
    {
        clearSemantics();
        return;
    }
    // The handler holds a weak reference and looks the control up on each request, so a request
    // arriving after its destruction returns false. The enabled state is also read at that moment,
    // not when the descriptor was built.
    const WeakViewRef self = weakRef();
    setSemantics(std::move(descriptor),
                 [self](const SemanticActionRequest& request)
                 {
                     auto* control = dynamic_cast<Control*>(self.lock());
                     if (control == nullptr || !control->isEnabled())
                         return false;
                     return control->performSemanticAction(request);
                 });
}

SemanticDescriptor Control::makeDescriptor(uint8_t role, const std::string& defaultLabel) const
{
    SemanticDescriptor descriptor;
    descriptor.role = role;
    descriptor.label = accessibleLabelText.empty() ? defaultLabel : accessibleLabelText;
    descriptor.description = tooltipText;
    descriptor.disabled = !enabledFlag;
    return descriptor;
}

std::string tooltipAt(View& root, Point point)
{
    for (View* view = root.findViewAt(point); view != nullptr; view = view->parent())
        if (const auto* control = dynamic_cast<const Control*>(view);
            control != nullptr && !control->tooltip().empty())
            return control->tooltip();
    return {};
}

} // namespace zvui::components
