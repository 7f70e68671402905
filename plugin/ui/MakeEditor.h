#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nurvo
{
class NurvoProcessor;
}

namespace nurvo::ui
{

// The editor that the processor's createEditor hands to the host; owned by the host's editor window and
// destroyed before the processor.
juce::AudioProcessorEditor* makeEditor(NurvoProcessor& processor);

} // namespace nurvo::ui
