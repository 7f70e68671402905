/*
 * Gives parameter tests a tree built from the real layout without the rest of the plugin. The tree
 * has to belong to an AudioProcessor, so the class overrides what that base requires with empty or
 * neutral answers. Tests reach the parameters through the lookup or the public tree.
 */
#pragma once

#include "plugin/processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nurvo::test
{

// The least processor that lets a parameter tree take the layout, as a host would see it.
class ParameterHost final : public juce::AudioProcessor
{
public:
    // The tree registers the layout's parameters with this processor; the null means that no undo
    // manager records their changes.
    ParameterHost() : parameters(*this, nullptr, "NurvoState", params::createLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One program rather than none, as some hosts cope badly with zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // The identifier must be one that the layout defines; the assertion stops a debug build on any
    // other.
    juce::RangedAudioParameter& parameter(const juce::String& identifier)
    {
        auto* found = parameters.getParameter(identifier);
        jassert(found != nullptr);
        return *found;
    }

    juce::AudioProcessorValueTreeState parameters;
};

} // namespace nurvo::test
