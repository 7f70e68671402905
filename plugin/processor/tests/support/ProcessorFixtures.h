#pragma once

#include "plugin/processor/NurvoProcessor.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace nurvo::test
{

// Points the per-user folders (options, captures, caches) at a scratch folder for the whole test process,
// before the first processor reads them.
inline const juce::File& scratchUserFolders()
{
    // mkdtemp gives every test process its own folder (ctest runs each test in a process of its own, many
    // at once); it is removed when the process ends.
    static const nurvo::testing::ScratchFolder scratch("nurvo-processor-test-");
    static const juce::File root = [] {
        const juce::File folder(scratch.path().string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        {
            const auto child = folder.getChildFile(name);
            child.createDirectory();
            setenv(name, child.getFullPathName().toRawUTF8(), 1);
        }
        return folder;
    }();
    return root;
}

// A play head that reports whatever the test sets.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    juce::Optional<PositionInfo> info;
};

// The processor under test with the message manager that its timers and parameter tree need.
class ProcessorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { scratchUserFolders(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

inline juce::AudioPlayHead::PositionInfo playingAt(double bpm, double ppq)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(bpm);
    info.setPpqPosition(ppq);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    return info;
}

inline float plainValue(NurvoProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

inline void setPlain(NurvoProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

} // namespace nurvo::test
