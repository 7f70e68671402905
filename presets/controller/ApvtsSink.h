#pragma once

#include "presets/PresetApply.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace nurvo::presets
{

// The host parameters as the preset library's sink, for the length of one application. Values are
// set silently and announced afterwards, so the host and the tree learn of the new preset in one go.
class ApvtsSink final : public zv::preset::ParameterSink
{
  public:
    ApvtsSink(const std::vector<juce::RangedAudioParameter*>& parameterList, juce::AudioProcessor& owner);

    double value(std::size_t fieldIndex) const override;
    void setValue(std::size_t fieldIndex, double plainValue) override;
    void announce(std::size_t fieldIndex) override;
    void beginGesture(std::size_t fieldIndex) override;
    void endGesture(std::size_t fieldIndex) override;
    void commit() override;

  private:
    juce::RangedAudioParameter& parameter(std::size_t fieldIndex) const;

    const std::vector<juce::RangedAudioParameter*>& parameters;
    juce::AudioProcessor& processor;
};

} // namespace nurvo::presets
