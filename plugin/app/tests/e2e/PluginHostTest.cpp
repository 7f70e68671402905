#include "testing/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The plug-in reads its options and caches from the per-user folders: keep them inside a scratch folder.
// mkdtemp gives every test its own folder, whatever else runs at the same time; the test removes it.
juce::File scratchUserFolders()
{
    const juce::File folder(nurvo::testing::createScratchFolder("nurvo-plugin-host-").string());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    {
        const auto child = folder.getChildFile(name);
        child.createDirectory();
        setenv(name, child.getFullPathName().toRawUTF8(), 1);
    }
    return folder;
}

// The bundle folder that holds the built module in Contents/<architecture>/.
juce::File bundle()
{
    return juce::File(NURVO_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

class PluginHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch = scratchUserFolders();
        formats.addFormat(new juce::VST3PluginFormat());
    }

    void TearDown() override { scratch.deleteRecursively(false); }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        formats.getFormat(0)->findAllTypesForFile(types, bundle().getFullPathName());
        if (types.size() != 1)
            return nullptr;
        description = *types[0];
        juce::String error;
        auto plugin = formats.createPluginInstance(description, rate, blockSize, error);
        EXPECT_TRUE(error.isEmpty()) << error;
        return plugin;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::File scratch;
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

TEST_F(PluginHost, LoadsPlaysAudioThroughAndKeepsItsState)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName();
    EXPECT_EQ(description.name, "Nurvo");
    EXPECT_EQ(description.manufacturerName, "Zorvane Sound");
    EXPECT_EQ(description.version, "0.11.16");
    EXPECT_EQ(description.category, "Fx|Analyzer");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_TRUE(plugin->hasEditor());

    plugin->setPlayConfigDetails(2, 2, rate, blockSize);
    plugin->prepareToPlay(rate, blockSize);

    // Without an analysis there is no preview: the host's audio comes back as it went in.
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.02 * (block * blockSize + i) + c)));
        juce::AudioBuffer<float> input(buffer);
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(buffer.getSample(c, i), input.getSample(c, i)) << "block " << block;
    }

    auto* sensitivity = parameterNamed(*plugin, "Sensitivity");
    auto* tempo = parameterNamed(*plugin, "Tempo");
    ASSERT_NE(sensitivity, nullptr);
    ASSERT_NE(tempo, nullptr);
    sensitivity->setValueNotifyingHost(0.73f);
    tempo->setValueNotifyingHost(0.25f);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    sensitivity->setValueNotifyingHost(0.1f);
    tempo->setValueNotifyingHost(0.9f);
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(sensitivity->getValue(), 0.73f, 1e-6f);
    EXPECT_NEAR(tempo->getValue(), 0.25f, 1e-6f);

    // A second instance takes the state of the first.
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto* secondSensitivity = parameterNamed(*second, "Sensitivity");
    ASSERT_NE(secondSensitivity, nullptr);
    EXPECT_NEAR(secondSensitivity->getValue(), 0.73f, 1e-6f);

    plugin->releaseResources();
}

} // namespace
