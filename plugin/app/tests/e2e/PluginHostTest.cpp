/*
 * Loads the plug-in bundle as a host would and checks it from outside, through its description,
 * parameters, audio and saved state. The fixture points the user folders at a scratch folder
 * before a test loads the plug-in. The analysis tests write a WAV file there, name it in the
 * plug-in's state through analyse, and read the result from the NurvoEdit element of the state
 * saved afterwards.
 */
#include "plugin/app/tests/e2e/HostState.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"
#include "testing/TestMelody.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{

using nurvo::hosttest::analyse;
using nurvo::hosttest::bundle;
using nurvo::hosttest::installedDataFolder;
using nurvo::hosttest::pluginState;
using nurvo::hosttest::scratchUserFolders;

// The host's rate differs on purpose from nothing in the state test, while the analysis tests
// write their files at 44100 Hz.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;


// The plug-in owns the parameter returned; null means that no parameter has exactly this name
// within 64 characters.
juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(64) == name)
            return parameter;
    return nullptr;
}

// The pitches of a lane's notes as the saved edit holds them: a count, then per note its start and length
// (doubles), pitch, velocity and active flag (bytes), little-endian, in the framework's base-64 text.
std::vector<int> lanePitches(const juce::XmlElement& edit, int index)
{
    std::vector<int> pitches;
    for (const auto* lane : edit.getChildWithTagNameIterator("Lane"))
    {
        // A lane without an index reads as -1 and so matches none of the lanes the tests ask for.
        if (lane->getIntAttribute("index", -1) != index)
            continue;
        juce::MemoryBlock bytes;
        // Text that does not decode, or is too short for the four-byte count, gives -1. No pitch
        // read below can be negative, so this differs from an empty lane and fails every
        // comparison the tests make.
        if (!bytes.fromBase64Encoding(lane->getStringAttribute("notes")) || bytes.getSize() < 4)
            return {-1};
        // The stream reads from bytes without copying, so bytes must outlive it.
        juce::MemoryInputStream stream(bytes, false);
        const int count = stream.readInt();
        // A note takes 8 + 8 + 1 + 1 + 1 = 19 bytes, so two notes make a block of 4 + 38 = 42. The
        // second condition stops at the last whole note when the count promises more than the data
        // holds.
        for (int note = 0; note < count && stream.getNumBytesRemaining() >= 19; ++note)
        {
            stream.skipNextBytes(16);
            // readByte returns a signed char; the cast keeps values above 127 from turning
            // negative.
            pitches.push_back(static_cast<std::uint8_t>(stream.readByte()));
            // Steps over velocity and active flag to the start of the next note.
            stream.skipNextBytes(2);
        }
    }
    // Empty for a lane without notes and also for a lane that is not there.
    return pitches;
}

// Gives each test its own user folders and a format manager that knows only VST3. A test's plug-in
// instances are locals of its body, so they are gone before TearDown deletes the folders.
class PluginHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before load, because the plug-in finds its options and caches through the
        // environment variables set here.
        scratch = scratchUserFolders();
        // The manager takes ownership of the format, which load then fetches as number 0.
        formats.addFormat(new juce::VST3PluginFormat());
    }

    void TearDown() override { scratch.deleteRecursively(false); }

    // Scans the bundle and creates an instance of its one plug-in type. Null when the scan finds
    // none or several, or when creation fails; callers must check.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        formats.getFormat(0)->findAllTypesForFile(types, bundle().getFullPathName());
        if (types.size() != 1)
            return nullptr;
        // Copied because types deletes its descriptions on return, while the tests read this one
        // afterwards.
        description = *types[0];
        juce::String error;
        auto plugin = formats.createPluginInstance(description, rate, blockSize, error);
        // Reports the host's message without ending the test; the caller's own null check does
        // that.
        EXPECT_TRUE(error.isEmpty()) << error;
        return plugin;
    }

    // Declared first so that it is destroyed last: the framework must still be up while the
    // formats go.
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
    // The sample index runs on across blocks, so the sine has no jump: block 1 starts at 0.02 *
    // 512 = 10.24. The channel number shifts the phase by one radian, so swapped channels would
    // show.
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.02 * (block * blockSize + i) + c)));
        // processBlock works in place, so the input has to be copied first. The comparison is
        // exact: even a tiny gain or rounding change fails.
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

    // Moves both values away from the saved ones, or a restore that did nothing would pass.
    sensitivity->setValueNotifyingHost(0.1f);
    tempo->setValueNotifyingHost(0.9f);
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(sensitivity->getValue(), 0.73f, 1e-6f);
    EXPECT_NEAR(tempo->getValue(), 0.25f, 1e-6f);

    // A second instance takes the state of the first.
    auto second = load();
    ASSERT_NE(second, nullptr);
    // This instance was never prepared for playback, so the state must restore without that.
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto* secondSensitivity = parameterNamed(*second, "Sensitivity");
    ASSERT_NE(secondSensitivity, nullptr);
    EXPECT_NEAR(secondSensitivity->getValue(), 0.73f, 1e-6f);

    plugin->releaseResources();
}

TEST_F(PluginHost, AnalysesTheAudioItsStateNamesWithTheEngineInItsBundle)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName();
    const auto audio = scratch.getChildFile("tones.wav");
    const auto tones = nurvo::testing::renderTones({{60, 0.1, 0.8}, {67, 1.0, 0.8}, {72, 2.0, 0.8}}, 3.0, 44100.0);
    // Both channels carry the same mono signal.
    juce::AudioBuffer<float> buffer(2, static_cast<int>(tones.size()));
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, tones.data(), buffer.getNumSamples());
    ASSERT_TRUE(nurvo::testing::writeWavFile(audio, buffer, 44100.0, 24));

    // A project that names an audio file without an edit: the plug-in analyses it with its own engine.
    const auto saved = analyse(*plugin, audio, "multi");
    ASSERT_NE(saved, nullptr);
    const auto* edit = saved->getChildByName("NurvoEdit");
    ASSERT_NE(edit, nullptr) << "the analysis did not finish";
    EXPECT_EQ(edit->getStringAttribute("fileName"), "tones.wav");
    EXPECT_NEAR(edit->getDoubleAttribute("seconds"), 3.0, 1e-9);
    EXPECT_EQ(edit->getNumChildElements(), 3);
}

// The default Single mode (Engine 1.0) gathers its set by digest from the models folders. The built plug-in
// finds the development store through NURVO_MODELS_DIR; the installed one, run by the install test, finds
// only what the install put in the user's models folder (NURVO_MODELS_DIR unset, and the test watches that
// nothing is downloaded).
TEST_F(PluginHost, AnalysesAMelodyInTheDefaultSingleModeWithTheEngine1SetFromTheModelsFolder)
{
    const juce::File devModels(juce::String(NURVO_DEV_ENGINE_DIR) + "/models");
    // Comes before load and stays in force to the end of the test, so it covers both the loading
    // and the analysis.
    const nurvo::testing::ScopedEnvironment models(
        "NURVO_MODELS_DIR",
        installedDataFolder() != juce::File() ? nullptr : devModels.getFullPathName().toRawUTF8());
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName();

    constexpr double audioRate = 44100.0;
    const auto tones =
        nurvo::testing::renderTones(nurvo::testing::melodyTones(), nurvo::testing::melodySeconds, audioRate);
    juce::AudioBuffer<float> buffer(2, static_cast<int>(tones.size()));
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, tones.data(), buffer.getNumSamples());
    const auto audio = scratch.getChildFile("melody.wav");
    ASSERT_TRUE(nurvo::testing::writeWavFile(audio, buffer, audioRate, 32));

    // Reads the mode before analyse touches the state, so the default is proved and not merely
    // assumed.
    juce::MemoryBlock fresh;
    plugin->getStateInformation(fresh);
    const auto freshState = pluginState(fresh);
    ASSERT_NE(freshState, nullptr);
    ASSERT_EQ(freshState->getStringAttribute("splitMode"), "single") << "Single is the default mode";

    // The null split mode leaves the attribute as the plug-in saved it, so the run uses the
    // default checked above.
    const auto saved = analyse(*plugin, audio, nullptr);
    ASSERT_NE(saved, nullptr);
    const auto* edit = saved->getChildByName("NurvoEdit");
    ASSERT_NE(edit, nullptr) << "the Single analysis did not become ready";
    EXPECT_EQ(saved->getStringAttribute("splitMode"), "single");
    EXPECT_EQ(edit->getStringAttribute("fileName"), "melody.wav");
    const std::vector<int> melody(nurvo::testing::melodyPitches.begin(), nurvo::testing::melodyPitches.end());
    // The whole vector is compared, so an extra, missing or misplaced note fails as well as a
    // wrong pitch.
    EXPECT_EQ(lanePitches(*edit, 1), melody);
    // The melody must lie in lane 1 alone. Unreadable notes would give -1 here and fail, not pass
    // as empty.
    EXPECT_TRUE(lanePitches(*edit, 0).empty());
    EXPECT_TRUE(lanePitches(*edit, 2).empty());
}

} // namespace
