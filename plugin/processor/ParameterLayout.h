#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nurvo::params
{

// The 25 host parameters, in the order hosts list them. Each call builds a fresh set of objects
// that the parameter tree takes over.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// "Auto", then each root's major and minor key: root r is index 1 + 2r (maj) and 2 + 2r (min).
juce::StringArray keyChoices();

// The preview sounds, in the order of the synth's sound table.
juce::StringArray soundNames();

// The texts the host shows, so that the editor's readouts match them.
juce::String percentText(float value);
juce::String msText(float value);
juce::String tempoText(double value);

} // namespace nurvo::params
