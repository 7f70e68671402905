#pragma once

// A host's view of the plug-in's state: the blocks it keeps in a project, and a project that names an audio
// file for the plug-in to analyse.
#include "testing/MessageLoop.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace nurvo::hosttest
{

// The bundle folder that holds the module in Contents/<architecture>/: the built one, or the one that
// NURVO_VST3_MODULE names (the install test runs these tests on the installed plug-in).
inline juce::File bundle()
{
    const char* chosen = std::getenv("NURVO_VST3_MODULE");
    const juce::File module(chosen != nullptr && chosen[0] == '/' ? juce::String::fromUTF8(chosen)
                                                                  : juce::String(NURVO_VST3_MODULE));
    return module.getParentDirectory().getParentDirectory().getParentDirectory();
}

// The data folder that an install filled (its user models folder included), when the install test names
// one in NURVO_HOST_DATA_HOME; empty otherwise.
inline juce::File installedDataFolder()
{
    const char* folder = std::getenv("NURVO_HOST_DATA_HOME");
    return folder != nullptr && folder[0] == '/' ? juce::File(juce::String::fromUTF8(folder)) : juce::File();
}

// The plug-in reads its options and caches from the per-user folders: keep them inside a scratch folder
// (the data folder stays the install's when the install test names it). mkdtemp gives every test its own
// folder, whatever else runs at the same time; the test removes it.
inline juce::File scratchUserFolders()
{
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-plugin-host-").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    {
        auto child = folder.getChildFile(name);
        if (std::string_view(name) == "XDG_DATA_HOME" && installedDataFolder() != juce::File())
            child = installedDataFolder();
        child.createDirectory();
        setenv(name, child.getFullPathName().toRawUTF8(), 1);
    }
    return folder;
}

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

    std::unique_ptr<juce::XmlElement> saved;
    nurvo::testing::runMessagesUntil(
        [&]
        {
            juce::MemoryBlock now;
            plugin.getStateInformation(now);
            saved = pluginState(now);
            return saved != nullptr && saved->getChildByName("NurvoEdit") != nullptr;
        },
        std::chrono::seconds(120));
    return saved;
}

} // namespace nurvo::hosttest
