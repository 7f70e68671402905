#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace zvui::components
{
class ValueControl;
}

namespace nurvo::ui
{

// Binds one control to one host parameter: every change reaches the host inside a change gesture, a drag as
// one gesture and any other change (a key step, the wheel, accessibility) as a gesture of its own. onBegin
// runs before a gesture opens and onEnd after it closed; the editor makes each gesture one undo step with them.
struct ParamGesture
{
    explicit ParamGesture(juce::RangedAudioParameter* bound = nullptr) : parameter(bound) {}
    // An open gesture is ended with the host without onEnd: the editor ends its own beforehand.
    ~ParamGesture();
    ParamGesture(const ParamGesture&) = delete;
    ParamGesture& operator=(const ParamGesture&) = delete;

    // Nothing without a parameter or while open.
    void begin();
    // Nothing without a parameter or while closed.
    void end();
    // Sets the parameter (clamped to 0..1), opening and closing a gesture around it when none is open.
    void setValue(double normalised);

    juce::RangedAudioParameter* parameter = nullptr;
    bool active = false;
    std::function<void()> onBegin;
    std::function<void()> onEnd;
};

// The control's gesture callbacks drive the binding; its default value (a double click) becomes the
// parameter's default, and Shift moves a drag or wheel step a quarter as far.
void bindValue(zvui::components::ValueControl& control, const std::shared_ptr<ParamGesture>& gesture);

} // namespace nurvo::ui
