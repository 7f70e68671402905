/*
 * Translates between the preset library's field positions and plain values and the host
 * parameters' 0 to 1 scale, looking parameters up in a list it only borrows, so that list and the
 * processor must outlive the sink.
 */
#include "presets/controller/ApvtsSink.h"

#include <cassert>

namespace nurvo::presets
{

ApvtsSink::ApvtsSink(const std::vector<juce::RangedAudioParameter*>& parameterList,
                     juce::AudioProcessor& owner)
    : parameters(parameterList), processor(owner)
{
}

juce::RangedAudioParameter& ApvtsSink::parameter(std::size_t fieldIndex) const
{
    // The assertion vanishes under NDEBUG, so the caller must rule out null entries beforehand, as
    // PresetController::selectPreset does.
    assert(fieldIndex < parameters.size() && parameters[fieldIndex] != nullptr);
    return *parameters[fieldIndex];
}

double ApvtsSink::value(std::size_t fieldIndex) const
{
    auto& target = parameter(fieldIndex);
    return target.convertFrom0to1(target.getValue());
}

void ApvtsSink::setValue(std::size_t fieldIndex, double plainValue)
{
    auto& target = parameter(fieldIndex);
    target.setValue(target.convertTo0to1(static_cast<float>(plainValue)));
}

void ApvtsSink::announce(std::size_t fieldIndex)
{
    auto& target = parameter(fieldIndex);
    // Sends the value the parameter holds now, so setValue has to come first.
    target.sendValueChangedMessageToListeners(target.getValue());
}

void ApvtsSink::beginGesture(std::size_t fieldIndex)
{
    parameter(fieldIndex).beginChangeGesture();
}

void ApvtsSink::endGesture(std::size_t fieldIndex)
{
    parameter(fieldIndex).endChangeGesture();
}

void ApvtsSink::commit()
{
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails{}.withProgramChanged(true));
}

} // namespace nurvo::presets
