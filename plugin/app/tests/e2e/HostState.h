#pragma once

// A host's view of the plug-in's state: the blocks it keeps in a project, and a project that names an audio
// file for the plug-in to analyse.
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <memory>

namespace nurvo::hosttest
{

// The host keeps a VST3 plug-in's state as its component's bytes in base 64 inside its own XML; the
// component's bytes begin with the plug-in's own state block.
inline std::unique_ptr<juce::XmlElement> pluginState(const juce::MemoryBlock& hostState)
{
    const auto host =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    const auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || !bytes.fromBase64Encoding(component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
}

inline juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState, const juce::XmlElement& state)
{
    auto host =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(state, bytes);
    auto* component = host->getChildByName("IComponent");
    component->deleteAllChildElements();
    component->addTextElement(bytes.toBase64Encoding());
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*host, changed);
    return changed;
}

// Sets the project's audio file in the plug-in's own state, as a host restoring a project does, and waits
// for the saved edit that only a ready analysis writes (the deadline only ends a test that would hang).
// Null when the plug-in's state could not be read; without "NurvoEdit" when the analysis did not finish.
inline std::unique_ptr<juce::XmlElement> analyse(juce::AudioPluginInstance& plugin, const juce::File& audio,
                                                 const char* splitMode)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    auto state = pluginState(hostState);
    if (state == nullptr)
        return nullptr;
    state->setAttribute("audioPath", audio.getFullPathName());
    if (splitMode != nullptr)
        state->setAttribute("splitMode", splitMode);
    hostState = withPluginState(hostState, *state);
    plugin.setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::unique_ptr<juce::XmlElement> saved;
    while (std::chrono::steady_clock::now() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        juce::MemoryBlock now;
        plugin.getStateInformation(now);
        saved = pluginState(now);
        if (saved != nullptr && saved->getChildByName("NurvoEdit") != nullptr)
            break;
    }
    return saved;
}

} // namespace nurvo::hosttest
