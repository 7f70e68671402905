/*
 * Wraps changes to one host parameter in matching begin and end calls, with the active flag
 * keeping a second begin or a stray end from reaching the host. The callbacks that bindValue
 * installs share ownership of the gesture, so it lives at least as long as they do.
 */
#include "plugin/ui/editor/ParamGesture.h"

#include "zvui/components/ValueControl.h"

#include <algorithm>

namespace nurvo::ui
{

ParamGesture::~ParamGesture()
{
    if (!active || parameter == nullptr)
        return;
    onBegin = {};
    onEnd = {};
    parameter->endChangeGesture();
}

void ParamGesture::begin()
{
    if (parameter == nullptr || active)
        return;
    if (onBegin)
        onBegin();
    parameter->beginChangeGesture();
    active = true;
}

void ParamGesture::end()
{
    if (parameter == nullptr || !active)
        return;
    parameter->endChangeGesture();
    active = false;
    if (onEnd)
        onEnd();
}

void ParamGesture::setValue(double normalised)
{
    if (parameter == nullptr)
        return;
    // A drag finds the gesture open and leaves it open; a key step finds it closed, so begin, the
    // clamped value (1.3 becomes 1.0) and end all happen here.
    const bool opened = !active;
    if (opened)
        begin();
    parameter->setValueNotifyingHost(static_cast<float>(std::clamp(normalised, 0.0, 1.0)));
    if (opened)
        end();
}

void bindValue(zvui::components::ValueControl& control, const std::shared_ptr<ParamGesture>& gesture)
{
    control.onGestureBegin = [gesture] { gesture->begin(); };
    control.onChange = [gesture](double value) { gesture->setValue(value); };
    control.onGestureEnd = [gesture] { gesture->end(); };
    if (gesture->parameter != nullptr)
        control.defaultValue = gesture->parameter->getDefaultValue();
    control.fineFactor = 0.25;
}

} // namespace nurvo::ui
