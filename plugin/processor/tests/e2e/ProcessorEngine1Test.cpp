// The processor's default Single mode, Engine 1.0, through the engine link and the built worker, with the
// development set found in the development model store as an installed set would be.
#include "platform/ChildProcess.h"
#include "plugin/engine/AnalysisLog.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/AnalysisBed.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/TestMelody.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionStatus;
using nurvo::SnapshotPtr;
using nurvo::test::waitForResult;

const juce::File devEngine(NURVO_DEV_ENGINE_DIR);

// The base's environment variables are set before these members are built, so JUCE starts up with
// the private folders already in place. Destruction runs in reverse, which shuts JUCE down before
// the variables are restored and the folder goes.
struct Bed : nurvo::test::PrivateUserFolders
{
    nurvo::testing::ScopedEnvironment models{
        "NURVO_MODELS_DIR", devEngine.getChildFile("models").getFullPathName().toRawUTF8()};
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    nurvo::engine::EngineOptions options() const
    {
        nurvo::engine::EngineOptions options;
        options.engineFolder = devEngine;
        // Inside the bed's own temporary folder, so the first load cannot hit an earlier run's
        // entry and the second can only find what the first one stored.
        options.cacheFolder = temp / "analyses";
        options.modelBaseUrl = "http://127.0.0.1:9/nurvo-models"; // nothing may be downloaded
        return options;
    }

    juce::File writeMelody() const
    {
        constexpr double rate = 44100.0;
        const auto audio = nurvo::testing::renderTones(nurvo::testing::melodyTones(), nurvo::testing::melodySeconds, rate);
        // The buffer starts with undefined contents, so the mono melody is copied over the full
        // length of both channels.
        juce::AudioBuffer<float> buffer(2, static_cast<int>(audio.size()));
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, audio.data(), static_cast<int>(audio.size()));
        const auto file = temp / "melody.wav";
        nurvo::testing::writeWavFile(file, buffer, rate, 32);
        return file;
    }
};

// Keeps the lane's note order, so a comparison checks pitches, their order and their count, but
// not timing or velocity.
std::vector<int> pitchesOf(const nurvo::Lane& lane)
{
    std::vector<int> pitches;
    for (const auto& note : lane.notes)
        pitches.push_back(note.pitch);
    return pitches;
}

TEST(ProcessorEngine1, TheDefaultSingleModeShowsTheMelodyInTheMusicLaneAndCachesIt)
{
    Bed bed;
    if (!devEngine.getChildFile("nurvo-worker").existsAsFile())
        GTEST_SKIP() << "nurvo-worker is not in " << NURVO_DEV_ENGINE_DIR;
    const auto file = bed.writeMelody();

    NurvoProcessor processor;
    processor.connectEngine(bed.options());
    // The test never sets a mode, so this confirms the default that the single-lane expectations
    // below rest on.
    ASSERT_EQ(processor.currentSplitMode(), nurvo::SplitMode::Single);

    const std::vector<int> melody(nurvo::testing::melodyPitches.begin(), nurvo::testing::melodyPitches.end());
    // Read before the load, because waitForResult only accepts a resting snapshot with a higher
    // serial; read afterwards, it could already be the result's own.
    auto before = processor.session.snapshot()->serial;
    ASSERT_TRUE(processor.loadFile(file, true));
    const auto first = waitForResult(processor, before);
    // The wait also ends on Failed, so the status is settled before any lane is looked at.
    ASSERT_EQ(first->status, SessionStatus::Ready) << first->error;
    EXPECT_TRUE(first->single);
    EXPECT_EQ(pitchesOf(first->lanes[1]), melody);
    EXPECT_TRUE(first->lanes[0].notes.empty());
    EXPECT_TRUE(first->lanes[2].notes.empty());
    const auto log = nurvo::engine::analysisLogFile().loadFileAsString();
    EXPECT_TRUE(log.contains("SINGLE start primary worker")) << log;
    EXPECT_TRUE(log.contains("backend engine1-cpu-fallback")) << log;

    // The same file again comes from the analysis cache, without a worker.
    const auto processes = nurvo::platform::ChildProcess::startedCount();
    // Taken anew, since against the old serial the first result would still count as newer and end
    // the wait at once.
    before = processor.session.snapshot()->serial;
    ASSERT_TRUE(processor.loadFile(file, true));
    const auto second = waitForResult(processor, before);
    ASSERT_EQ(second->status, SessionStatus::Ready) << second->error;
    EXPECT_EQ(nurvo::platform::ChildProcess::startedCount(), processes);
    EXPECT_TRUE(nurvo::engine::analysisLogFile().loadFileAsString().contains("SINGLE Engine 1.0 cache hit"));
    EXPECT_EQ(pitchesOf(second->lanes[1]), melody);
}

} // namespace
