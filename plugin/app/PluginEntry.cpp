#include "plugin/processor/NurvoProcessor.h"

// The framework's factory: every plug-in format and the standalone wrapper make their processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new nurvo::NurvoProcessor();
}
