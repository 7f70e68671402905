#include "plugin/processor/EditStateTree.h"
#include "plugin/processor/NurvoProcessor.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionStatus;
using nurvo::SnapshotPtr;

// A processor connected to the development engine, with its caches and models in a private folder.
struct Bed
{
    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment data{"XDG_DATA_HOME", (temp / "data").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment cache{"XDG_CACHE_HOME", (temp / "cache").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", (temp / "runtime").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment models{"NURVO_MODELS_DIR", nullptr};
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    nurvo::engine::EngineOptions options() const
    {
        nurvo::engine::EngineOptions options;
        options.engineFolder = juce::File(NURVO_DEV_ENGINE_DIR);
        options.cacheFolder = temp / "analyses";
        options.modelPlaces = nurvo::engine::ModelPlaces{{}, {}, temp / "models"};
        return options;
    }

    bool hasWorker() const { return juce::File(NURVO_DEV_ENGINE_DIR).getChildFile("nurvo-worker").existsAsFile(); }

    juce::File writeTones() const
    {
        constexpr double rate = 44100.0;
        const int frames = static_cast<int>(4.0 * rate);
        juce::AudioBuffer<float> buffer(2, frames);
        buffer.clear();
        const int pitches[] = {60, 64, 67, 72};
        for (int tone = 0; tone < 4; ++tone)
        {
            const double frequency = 440.0 * std::pow(2.0, (pitches[tone] - 69) / 12.0);
            for (int i = 0; i < frames / 4; ++i)
            {
                const double t = i / rate;
                const auto value = static_cast<float>(0.25 * std::sin(2.0 * M_PI * frequency * t));
                buffer.setSample(0, tone * frames / 4 + i, value);
                buffer.setSample(1, tone * frames / 4 + i, value);
            }
        }
        const auto file = temp / "tones.wav";
        nurvo::testing::writeWavFile(file, buffer, rate, 24);
        return file;
    }
};

// Waits for the analysis that a load started to end in a resting state.
SnapshotPtr waitForResult(NurvoProcessor& processor, std::uint64_t after)
{
    auto seen = processor.session.snapshot();
    while (seen == nullptr || seen->serial <= after
           || (seen->status != SessionStatus::Ready && seen->status != SessionStatus::Failed))
        seen = processor.session.waitForChange(seen);
    processor.session.waitUntilIdle();
    return processor.session.snapshot();
}

TEST(ProcessorAnalysis, AnAnalysedAndEditedFileComesBackFromTheHostState)
{
    Bed bed;
    if (!bed.hasWorker())
        GTEST_SKIP() << "nurvo-worker is not in " << NURVO_DEV_ENGINE_DIR;
    const auto file = bed.writeTones();

    juce::MemoryBlock state;
    {
        NurvoProcessor processor;
        processor.connectEngine(bed.options());
        // Multi mode: the development engine carries no Engine 1.0 set for Single mode.
        ASSERT_TRUE(processor.setSplitMode(0));
        const auto before = processor.session.snapshot()->serial;
        ASSERT_TRUE(processor.loadFile(file, true));
        const auto result = waitForResult(processor, before);
        ASSERT_EQ(result->status, SessionStatus::Ready) << result->error;
        processor.adoptSnapshot(nullptr);
        processor.editSession.addNote(2, 4.0, 40);
        ASSERT_TRUE(processor.editSession.saved()->lanes[2].edited);
        processor.getStateInformation(state);
    }

    NurvoProcessor restored;
    restored.connectEngine(bed.options());
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // The lanes are there at once; the audio comes back in the background without a new analysis.
    const auto shown = restored.session.snapshot();
    ASSERT_EQ(shown->status, SessionStatus::Ready);
    const auto saved = restored.editSession.saved();
    ASSERT_TRUE(saved->valid);
    EXPECT_TRUE(saved->lanes[2].edited);
    bool added = false;
    for (const auto& note : saved->lanes[2].notes)
        added = added || (note.pitch == 40 && note.start == 4.0);
    EXPECT_TRUE(added);
    EXPECT_EQ(restored.splitMode.load(), 0);

    restored.session.waitUntilIdle();
    EXPECT_NE(restored.session.audio(), nullptr);
    EXPECT_EQ(restored.session.snapshot()->status, SessionStatus::Ready);
    EXPECT_EQ(restored.session.file(), file);
}

// Waits for a ready snapshot whose tempo is the given one (re-decoded by the engine link); null after 30 s.
SnapshotPtr waitForTempo(NurvoProcessor& processor, double bpm)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto seen = processor.session.snapshot();
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (seen->status == SessionStatus::Ready && seen->bpm == bpm)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = processor.session.snapshot();
    }
    return nullptr;
}

TEST(ProcessorAnalysis, ASwitchOfModeIsUndoneByCancelAndEditsFollowANewTempo)
{
    Bed bed;
    if (!bed.hasWorker())
        GTEST_SKIP() << "nurvo-worker is not in " << NURVO_DEV_ENGINE_DIR;
    const auto file = bed.writeTones();

    NurvoProcessor processor;
    processor.connectEngine(bed.options());

    // A Single-mode edit of the file, as a saved project brings it back.
    nurvo::edit::Saved record;
    record.valid = true;
    record.fileName = "tones.wav";
    record.seconds = 4.0;
    record.bpm = 120.0;
    record.lanes[1].notes = {{0.0, 2.0, 60, 100, true, false}};
    record.lanes[1].model = record.lanes[1].notes;
    auto saved = processor.parameters.copyState();
    saved.setProperty("audioPath", file.getFullPathName(), nullptr);
    saved.setProperty("splitMode", "single", nullptr);
    saved.appendChild(nurvo::edit::savedToTree(record), nullptr);
    processor.restoreState(saved);
    processor.session.waitUntilIdle();
    ASSERT_EQ(processor.session.snapshot()->status, SessionStatus::Ready);

    // Switching the mode of a ready file analyses it again; cancelling that puts the old mode back.
    ASSERT_TRUE(processor.setSplitMode(0));
    EXPECT_TRUE(processor.session.isBusy());
    EXPECT_FALSE(processor.setSplitMode(1)); // not while the analysis runs
    processor.applyPendingChanges();
    EXPECT_EQ(processor.splitMode.load(), 1);
    processor.session.waitUntilIdle();
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Ready);

    auto before = processor.session.snapshot()->serial;
    ASSERT_TRUE(processor.setSplitMode(0));
    const auto multi = waitForResult(processor, before);
    ASSERT_EQ(multi->status, SessionStatus::Ready) << multi->error;
    EXPECT_FALSE(multi->single);

    // An edit made at 120 BPM keeps its place in seconds when a host saves after the tempo changed.
    processor.adoptSnapshot(nullptr);
    const auto adopted = processor.editSession.saved();
    const double oldBpm = adopted->bpm;
    const double oldLead = adopted->leadBeats;
    processor.editSession.addNote(2, 8.0, 40);
    processor.setParameterValue("tempoAuto", 0.0f);
    processor.setParameterValue("followHost", 0.0f);
    processor.setParameterValue("tempo", 60.0f);
    const auto slower = waitForTempo(processor, 60.0);
    ASSERT_NE(slower, nullptr);

    juce::MemoryBlock state;
    std::thread host([&] { processor.getStateInformation(state); }); // off the message thread
    host.join();
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    const auto tree = juce::ValueTree::fromXml(*xml).getChildWithName("NurvoEdit");
    EXPECT_EQ(static_cast<double>(tree.getProperty("bpm")), 60.0);
    nurvo::edit::Notes notes;
    ASSERT_TRUE(nurvo::edit::notesFromBase64(tree.getChild(2).getProperty("notes").toString(), notes));
    const double expected = (8.0 - oldLead) * 60.0 / oldBpm + slower->leadBeats;
    bool moved = false;
    for (const auto& note : notes)
        moved = moved || (note.pitch == 40 && std::abs(note.start - expected) < 1e-9);
    EXPECT_TRUE(moved) << "expected the note at beat " << expected;
}

} // namespace
