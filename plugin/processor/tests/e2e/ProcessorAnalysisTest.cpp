/*
 * Drives a NurvoProcessor with the development engine through analysis, note edits and changes of
 * mode, tempo and vocal algorithm, and checks what its saved state holds. The tests write a
 * four-second tone file, start work that runs in the background, and poll the session's snapshots
 * until the wanted one is ready. A ready result is adopted into the edit session before notes are
 * added there. The state is then either loaded into a second processor or parsed directly.
 * Processors made under one Bed share its analysis cache on disk, which is how a restored session
 * can do without a new analysis.
 */
#include "plugin/processor/EditStateTree.h"
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/AnalysisBed.h"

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
using nurvo::test::waitForResult;

// A processor connected to the development engine, with its caches and models in a private folder.
struct Bed : nurvo::test::PrivateUserFolders
{
    nurvo::testing::ScopedEnvironment models{"NURVO_MODELS_DIR", nullptr};
    // JUCE's message manager has to exist for as long as a processor does. The tests create the
    // Bed before their processors, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    nurvo::engine::EngineOptions options() const
    {
        nurvo::engine::EngineOptions options;
        options.engineFolder = juce::File(NURVO_DEV_ENGINE_DIR);
        // Lies in the Bed's own folder, so no analysis from another run is found, while a second
        // processor in the same test does find the first one's results.
        options.cacheFolder = temp / "analyses";
        options.modelPlaces = nurvo::engine::ModelPlaces{{}, {}, temp / "models"};
        return options;
    }

    // The tests skip when the development engine has no worker to run the analysis.
    bool hasWorker() const { return juce::File(NURVO_DEV_ENGINE_DIR).getChildFile("nurvo-worker").existsAsFile(); }

    // Writes four tones of one second each, one after the other and equal on both channels. Of the
    // 176400 frames, tone 2 fills 88200 to 132299.
    juce::File writeTones() const
    {
        constexpr double rate = 44100.0;
        const int frames = static_cast<int>(4.0 * rate);
        juce::AudioBuffer<float> buffer(2, frames);
        buffer.clear();
        const int pitches[] = {60, 64, 67, 72};
        for (int tone = 0; tone < 4; ++tone)
        {
            // Equal temperament around pitch 69 at 440 Hz: pitch 60 gives 440 × 2^(-9/12), about
            // 261.6 Hz.
            const double frequency = 440.0 * std::pow(2.0, (pitches[tone] - 69) / 12.0);
            for (int i = 0; i < frames / 4; ++i)
            {
                // Time restarts with each tone, so each one begins at a zero of the sine.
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

TEST(ProcessorAnalysis, AnAnalysedAndEditedFileComesBackFromTheHostState)
{
    Bed bed;
    if (!bed.hasWorker())
        GTEST_SKIP() << "nurvo-worker is not in " << NURVO_DEV_ENGINE_DIR;
    const auto file = bed.writeTones();

    // Declared outside the block because it is all that is handed over in memory: the first
    // processor is destroyed at the closing brace, before the second one is made.
    juce::MemoryBlock state;
    {
        NurvoProcessor processor;
        processor.connectEngine(bed.options());
        // Multi mode: this bed keeps the development Engine 1.0 set out of reach (it would be downloaded).
        ASSERT_TRUE(processor.setSplitMode(0));
        // Read before loadFile, so that waitForResult can tell the new result from the snapshot
        // that was there already.
        const auto before = processor.session.snapshot()->serial;
        ASSERT_TRUE(processor.loadFile(file, true));
        const auto result = waitForResult(processor, before);
        ASSERT_EQ(result->status, SessionStatus::Ready) << result->error;
        processor.adoptSnapshot(nullptr);
        // Pitch 40 is not among the tones of the file, so finding it again later points to the
        // edit and not to the analysis.
        processor.editSession.addNote(2, 4.0, 40);
        ASSERT_TRUE(processor.editSession.saved()->lanes[2].edited);
        processor.getStateInformation(state);
    }

    NurvoProcessor restored;
    restored.connectEngine(bed.options());
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // The lanes are there at once; the audio comes back in the background without a new analysis.
    const auto shown = restored.session.snapshot();
    // Checked without waiting: the snapshot has to be ready as soon as setStateInformation
    // returns.
    ASSERT_EQ(shown->status, SessionStatus::Ready);
    const auto saved = restored.editSession.saved();
    ASSERT_TRUE(saved->valid);
    EXPECT_TRUE(saved->lanes[2].edited);
    bool added = false;
    // The exact comparison is intended: beat 4.0 must come through saving and loading unchanged.
    for (const auto& note : saved->lanes[2].notes)
        added = added || (note.pitch == 40 && note.start == 4.0);
    EXPECT_TRUE(added);
    EXPECT_EQ(restored.splitMode.load(), 0);

    // Only the audio needs this wait; the lanes were checked before it.
    restored.session.waitUntilIdle();
    EXPECT_NE(restored.session.audio(), nullptr);
    EXPECT_EQ(restored.session.snapshot()->status, SessionStatus::Ready);
    EXPECT_EQ(restored.session.file(), file);
}

// Waits for a ready snapshot whose tempo is the given one (re-decoded by the engine link); null after 30 s.
SnapshotPtr waitForTempo(NurvoProcessor& processor, double bpm)
{
    // A steady clock keeps the limit at 30 s even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto seen = processor.session.snapshot();
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Exact equality is enough for a tempo such as 60.0, which a float parameter and a double
        // both hold without rounding.
        if (seen->status == SessionStatus::Ready && seen->bpm == bpm)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = processor.session.snapshot();
    }
    // Null lets the caller fail with an assertion instead of hanging.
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
    // Positions are in beats: at 120 BPM the 2 beats from 0 last one second, which is the first
    // tone of the file, pitch 60.
    record.lanes[1].notes = {{0.0, 2.0, 60, 100, true, false}};
    record.lanes[1].model = record.lanes[1].notes;
    // Starts from the processor's own parameter tree and adds the properties and the edit record,
    // so restoreState gets a tree shaped like a saved project.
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
    // The old tempo and lead are kept now, because the expected position is worked out from them
    // after the tempo has changed.
    const double oldBpm = adopted->bpm;
    const double oldLead = adopted->leadBeats;
    processor.editSession.addNote(2, 8.0, 40);
    // Automatic tempo and host tempo are both turned off so that the manual value of 60 BPM
    // decides.
    processor.setParameterValue("tempoAuto", 0.0f);
    processor.setParameterValue("followHost", 0.0f);
    processor.setParameterValue("tempo", 60.0f);
    const auto slower = waitForTempo(processor, 60.0);
    ASSERT_NE(slower, nullptr);

    juce::MemoryBlock state;
    // The test does not adopt the slower snapshot first, so the saved notes must be brought to the
    // new tempo as part of saving. Joining before the state is read keeps the two threads from
    // touching it at once.
    std::thread host([&] { processor.getStateInformation(state); }); // off the message thread
    host.join();
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    const auto tree = juce::ValueTree::fromXml(*xml).getChildWithName("NurvoEdit");
    EXPECT_EQ(static_cast<double>(tree.getProperty("bpm")), 60.0);
    nurvo::edit::Notes notes;
    // The lanes are stored as children in lane order, so child 2 is the lane that received the
    // note.
    ASSERT_TRUE(nurvo::edit::notesFromBase64(tree.getChild(2).getProperty("notes").toString(), notes));
    // Beats after the old lead become seconds, and at 60 BPM one second is one beat, so no further
    // factor is needed. With 120 BPM and both leads 0, beat 8 lies at 4 s and moves to beat 4.
    const double expected = (8.0 - oldLead) * 60.0 / oldBpm + slower->leadBeats;
    bool moved = false;
    for (const auto& note : notes)
        moved = moved || (note.pitch == 40 && std::abs(note.start - expected) < 1e-9);
    EXPECT_TRUE(moved) << "expected the note at beat " << expected;
}

// Waits for a ready snapshot whose Vocals lane is (or is not) the tracked one; null after 30 s.
SnapshotPtr waitForVocals(NurvoProcessor& processor, bool tracked)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto seen = processor.session.snapshot();
        // The session must also be idle, so a ready snapshot seen while a job still runs is not
        // taken for the final one.
        if (seen->status == SessionStatus::Ready && !processor.session.isBusy() && seen->lanes[0].tracked == tracked)
            return seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// The root of a saved state.
std::unique_ptr<juce::XmlElement> savedXml(NurvoProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}

// Looks up the parameter among the PARAM children that JUCE's parameter state writes; -1 means it
// is absent and differs from both valid values, 0 and 1.
double storedVocalAlgo(const juce::XmlElement& state)
{
    for (const auto* child : state.getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == "vocalAlgo")
            return child->getDoubleAttribute("value");
    return -1.0;
}

// Covers both ways to the tracked notes: first they are in the cache and a parameter change is
// enough, then they are deleted and have to be derived again.
TEST(ProcessorAnalysis, TheVocalAlgorithmSwitchesInMultiModeAndTheStateNamesIt)
{
    Bed bed;
    if (!bed.hasWorker())
        GTEST_SKIP() << "nurvo-worker is not in " << NURVO_DEV_ENGINE_DIR;
    const auto file = bed.writeTones();

    juce::MemoryBlock neuralState;
    {
        NurvoProcessor processor;
        processor.connectEngine(bed.options());
        ASSERT_TRUE(processor.setSplitMode(0));
        const auto before = processor.session.snapshot()->serial;
        ASSERT_TRUE(processor.loadFile(file, true));
        ASSERT_EQ(waitForResult(processor, before)->status, SessionStatus::Ready);
        processor.adoptSnapshot(nullptr);

        // The job tracked the vocal stem, so Algorithmic is one parameter change away: no re-derivation.
        auto status = processor.vocalAlgoStatus();
        EXPECT_EQ(status.current, 0);
        EXPECT_FALSE(status.locked);
        ASSERT_FALSE(status.needsRederive);
        // Accepting the choice neither starts a job here nor changes the parameter; the caller
        // sets the parameter itself in the next step.
        EXPECT_TRUE(processor.selectVocalAlgo(1));
        EXPECT_FALSE(processor.session.isBusy());
        processor.setParameterValue("vocalAlgo", 1.0f);
        ASSERT_NE(waitForVocals(processor, true), nullptr); // the engine link decoded the tracked notes
        EXPECT_EQ(processor.vocalAlgoStatus().current, 1);
        auto xml = savedXml(processor);
        ASSERT_NE(xml, nullptr);
        // This attribute tells which algorithm made the lane, and the PARAM value which one is
        // chosen; after a finished switch both must agree.
        EXPECT_EQ(xml->getStringAttribute("algorithmicResult"), "1");
        EXPECT_FALSE(xml->hasAttribute("classicSingle")); // a Multi analysis
        EXPECT_EQ(storedVocalAlgo(*xml), 1.0);

        EXPECT_TRUE(processor.selectVocalAlgo(0));
        processor.setParameterValue("vocalAlgo", 0.0f);
        ASSERT_NE(waitForVocals(processor, false), nullptr);
        xml = savedXml(processor);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("algorithmicResult"), "0");
        // Taken after switching back, so this state describes a lane with algorithm 0 while the
        // cache still holds the tracked notes.
        processor.getStateInformation(neuralState);
    }

    // Without the tracked notes in the cache, Algorithmic needs the Vocals lane derived again.
    for (const auto& companion : (bed.temp / "analyses").findChildFiles(juce::File::findFiles, true, "*.marlune"))
        ASSERT_TRUE(companion.deleteFile());
    // The state is opened as a tree so that a single parameter can be altered before it is
    // restored.
    auto tree = juce::ValueTree::fromXml(
        *juce::AudioProcessor::getXmlFromBinary(neuralState.getData(), static_cast<int>(neuralState.getSize())));
    tree.getChildWithProperty("id", "vocalAlgo").setProperty("value", 1, nullptr); // disagrees with the lane
    NurvoProcessor restored;
    restored.connectEngine(bed.options());
    restored.restoreState(tree);
    restored.session.waitUntilIdle();
    auto status = restored.vocalAlgoStatus();
    // The status goes by the lane that is there and not by the parameter, which was just set to 1.
    EXPECT_EQ(status.current, 0);
    ASSERT_TRUE(status.needsRederive);
    EXPECT_FALSE(status.locked);

    // The state is saved with the algorithm that really made the lane, and the parameter follows it.
    const auto rewritten = savedXml(restored);
    ASSERT_NE(rewritten, nullptr);
    EXPECT_EQ(storedVocalAlgo(*rewritten), 0.0);
    // Saving has also corrected the live parameter, not only the written copy.
    EXPECT_EQ(restored.parameters.getParameter("vocalAlgo")->getValue(), 0.0f);

    // This time accepting the choice starts a job at once, unlike the first switch, where the
    // notes were at hand.
    ASSERT_TRUE(restored.selectVocalAlgo(1));
    EXPECT_TRUE(restored.session.isBusy());
    restored.setParameterValue("vocalAlgo", 1.0f); // as the Vocals menu does once the choice is accepted
    // Waits for the job as well as for the lane, since waitForVocals ignores snapshots while the
    // session is busy.
    const auto algorithmic = waitForVocals(restored, true);
    ASSERT_NE(algorithmic, nullptr);
    EXPECT_FALSE(algorithmic->vocalAlgoFailed);
    restored.adoptSnapshot(nullptr);
    EXPECT_EQ(restored.vocalAlgoStatus().current, 1);
    const auto derived = savedXml(restored);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->getStringAttribute("algorithmicResult"), "1");
    // Lane and parameter agree again, now on 1, so the mismatch put into the tree has left no
    // trace.
    EXPECT_EQ(storedVocalAlgo(*derived), 1.0);
}

} // namespace
