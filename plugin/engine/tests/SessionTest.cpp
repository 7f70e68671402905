/*
 * Drives a session through reading, analysing and resting, and checks the snapshots it publishes.
 * Without a runner an analysis ends in Failed after the file is decoded; with the scripted runner
 * the test itself decides when the analysis reports and ends, through state it shares with the
 * runner. A test takes the current snapshot before it starts work and waits from there, so that a
 * quick change is not missed. Serial numbers count the publications, and comparing two snapshot
 * pointers shows whether anything was published in between.
 */
#include "plugin/engine/Session.h"

#include "testing/WavFiles.h"
#include "plugin/engine/tests/support/ScriptedRunner.h"
#include "testing/SoxFiles.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::LaneStatus;
using nurvo::Session;
using nurvo::SessionStatus;
using nurvo::SnapshotPtr;
using nurvo::testing::ScriptedRunner;
using nurvo::testing::TempFolder;

// Every publication from `seen` on until a resting one, in order.
std::vector<SnapshotPtr> untilResting(Session& session, SnapshotPtr seen)
{
    std::vector<SnapshotPtr> sequence;
    for (;;)
    {
        // A snapshot that is replaced before this thread looks is skipped, so callers rely on the
        // last entry and not on the number of entries.
        seen = session.waitForChange(seen);
        sequence.push_back(seen);
        if (nurvo::isResting(seen->status))
            return sequence;
    }
}

// Reduces a lane to its pitches, so that two lanes can be compared in one expectation that prints
// both lists when it fails.
std::vector<int> pitches(const nurvo::Lane& lane)
{
    std::vector<int> out;
    for (const auto& note : lane.notes)
        out.push_back(note.pitch);
    return out;
}

// The pitch tells both the delivery and the lane: 60 gives 60 in lane 0 and 61 in lane 1. Lane 2
// comes back Silent and without notes, so each result also covers a part that has nothing to show.
nurvo::Lanes lanesWithNote(int pitch)
{
    auto lanes = nurvo::makeLanes();
    for (auto& lane : lanes)
    {
        lane.status = LaneStatus::Done;
        lane.notes.push_back(nurvo::Note{1.0, 0.5, pitch + lane.part, 0.8f, true, false});
    }
    lanes[2].status = LaneStatus::Silent;
    lanes[2].notes.clear();
    return lanes;
}

struct SessionTest : ::testing::Test
{
    juce::File wav(const char* name, double rate, int channels, int samples)
    {
        const auto file = temp / name;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(nurvo::testing::writeSineWav(file, rate, channels, samples));
        return file;
    }

    // Has to come before the first file is opened; without a runner the analysis ends in Failed.
    // The session owns the runner from here on, and the test reaches it through the shared script.
    void useScriptedRunner() { session.setRunner(std::make_unique<ScriptedRunner>(script)); }

    // Opens a file with the scripted runner and lets it finish with the given lanes.
    SnapshotPtr analyseToReady(const juce::File& file, int pitch)
    {
        // The script keeps the starts of the whole test, so the wait has to ask for one more than
        // there were; a fixed 1 would be met at once by an earlier run.
        const auto before = script->started.size();
        session.analyseFile(file, 100.0, false, false, false, {});
        ScriptedRunner::waitForStarts(*script, before + 1);
        // Taken while the runner is working, before it is told to finish. Taken afterwards it
        // could already be the Ready snapshot, and the wait below would then look for a change
        // that does not come.
        const auto seen = session.snapshot();
        ScriptedRunner::finish(*script, lanesWithNote(pitch), "");
        return untilResting(session, seen).back();
    }

    // Members are destroyed in reverse order, so the session is gone before the folder whose files
    // it may still be reading.
    TempFolder temp;
    Session session;
    std::shared_ptr<ScriptedRunner::Shared> script = std::make_shared<ScriptedRunner::Shared>();
};

TEST_F(SessionTest, WithoutARunnerTheFileIsReadThenFails)
{
    const auto file = wav("tone.wav", 44100, 2, 44100);
    const auto start = session.snapshot();
    EXPECT_EQ(start->status, SessionStatus::Empty);
    session.analyseFile(file, 0.0, false, true, true, {});
    const auto sequence = untilResting(session, start);
    // The reading snapshot may already have been replaced when this thread looks, so check the last one
    // whole.
    const auto& failed = *sequence.back();
    EXPECT_EQ(failed.status, SessionStatus::Failed);
    EXPECT_EQ(failed.error, "The note engine is not part of this build yet.");
    // Reading is publication 1 and the failure is 2; no Analysing snapshot comes between them when
    // there is no runner.
    EXPECT_EQ(failed.serial, 2u);
    EXPECT_EQ(failed.fileName, "tone.wav");
    EXPECT_DOUBLE_EQ(failed.seconds, 1.0);
    // The file was opened with a tempo of 0, which leaves the default of 120 in place.
    EXPECT_EQ(failed.bpm, 120.0);
    EXPECT_FALSE(failed.classic); // kept only for a Single analysis
    EXPECT_EQ(failed.waveMin.size(), 2048u);
    EXPECT_FALSE(session.isBusy());
    EXPECT_EQ(session.file(), file);
}

TEST_F(SessionTest, ChannelsAndOverviewOfDecodedFiles)
{
    struct Case
    {
        const char* name;
        int channels;
        int samples;
        int expectedChannels;
    };
    // More than two channels come out as two, while mono stays mono. The short file has fewer
    // samples than the overview has columns.
    for (const auto& c : {Case{"mono.wav", 1, 30000, 1}, Case{"stereo.wav", 2, 30000, 2},
                          Case{"six.wav", 6, 30000, 2}, Case{"short.wav", 2, 1000, 2}})
    {
        SCOPED_TRACE(c.name);
        const auto file = wav(c.name, 48000, c.channels, c.samples);
        const auto seen = session.snapshot();
        session.analyseFile(file, 0.0, false, false, false, {});
        const auto done = untilResting(session, seen).back();
        // The decoded audio stays available although the analysis failed for want of a runner, so
        // this test needs no script.
        const auto audio = session.audio();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->buffer.getNumChannels(), c.expectedChannels);
        EXPECT_EQ(audio->buffer.getNumSamples(), c.samples);
        EXPECT_EQ(audio->sampleRate, 48000.0);
        ASSERT_EQ(done->waveMin.size(), 2048u);
        ASSERT_EQ(done->waveMax.size(), 2048u);
        // 30000 samples give about 14.6 to a column, but 1000 samples have to serve 2048 columns,
        // so there several columns take the same sample.
        for (std::size_t i = 0; i < 2048; ++i)
        {
            ASSERT_LE(done->waveMin[i], done->waveMax[i]) << "column " << i << " holds at least one sample";
            ASSERT_GE(done->waveMin[i], -1.0f);
            ASSERT_LE(done->waveMax[i], 1.0f);
        }
    }
}

TEST_F(SessionTest, EveryOpenableFormatIsDecoded)
{
    if (!nurvo::testing::haveSox())
        GTEST_SKIP() << "sox is not installed";
    for (const char* extension : {"aif", "aiff", "flac", "ogg", "mp3"})
    {
        SCOPED_TRACE(extension);
        const auto file = temp.folder.getChildFile(juce::String("tone.") + extension);
        ASSERT_TRUE(nurvo::testing::writeSoxTone(file, 0.5));
        const auto seen = session.snapshot();
        session.analyseFile(file, 0.0, false, false, false, {});
        const auto done = untilResting(session, seen).back();
        // This sentence is the proof of decoding: a file that cannot be read ends with another
        // one, before the runner is looked for.
        EXPECT_EQ(done->error, "The note engine is not part of this build yet.");
        const auto audio = session.audio();
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->buffer.getNumChannels(), 2);
        EXPECT_NEAR(done->seconds, 0.5, 0.06); // lossy codecs pad a little
    }
}

TEST_F(SessionTest, FilesThatCannotBeAnalysedGiveTheirSentences)
{
    // The limit is 1200 seconds. At 1000 samples a second that is 1200000 samples, so this file is
    // one sample too long, and the low rate keeps it small.
    const auto longFile = wav("long.wav", 1000, 1, 1200 * 1000 + 1);
    // Lasts under 3 ms, but its rate of 384000 brings the same sentence as a file that is too
    // long.
    const auto fastFile = wav("fast.wav", 384000, 1, 1000);
    const auto textFile = temp / "text.wav";
    textFile.replaceWithText("not audio at all");
    const auto m4aFile = temp / "song.m4a";
    m4aFile.replaceWithText(juce::String("\0\0\0\x20"
                                         "ftypM4A ",
                                         12) +
                            juce::String::repeatedString("x", 200));
    // Exactly 1200 seconds is still accepted: the file gets past the length check and fails only
    // for want of a runner.
    const auto exactly = wav("twenty.wav", 1000, 1, 1200 * 1000);

    const std::string tooLong = "This file is longer than 20 minutes. Please use a shorter part.";
    const std::string unreadable = "This file could not be read.";
    for (const auto& [file, sentence] : std::vector<std::pair<juce::File, std::string>>{
             {longFile, tooLong},
             {fastFile, tooLong},
             {textFile, unreadable},
             {m4aFile, unreadable},
             {temp / "missing.flac", unreadable},
             {exactly, "The note engine is not part of this build yet."}})
    {
        SCOPED_TRACE(file.getFileName());
        // The session still rests in Failed from the file before, so the wait has to start from
        // that snapshot and look for a newer one.
        const auto seen = session.snapshot();
        session.analyseFile(file, 0.0, false, false, false, {});
        const auto done = untilResting(session, seen).back();
        EXPECT_EQ(done->status, SessionStatus::Failed);
        EXPECT_EQ(done->error, sentence);
    }
}

TEST_F(SessionTest, AScriptedRunnerDrivesReadingAnalysingReady)
{
    useScriptedRunner();
    const auto file = wav("tone.wav", 44100, 2, 22050);
    SnapshotPtr reading;
    // The provider runs on the session's thread after reading and before the analysing snapshot.
    session.setTimeAxisProvider(
        [&](double, double)
        {
            reading = session.snapshot();
            nurvo::tempo::TimeAxis axis;
            axis.tempo = 90.0;
            axis.leadBeats = 1.5;
            return axis;
        });
    session.analyseFile(file, 100.0, false, false, false, {});
    // The provider has returned by the time the runner starts, so this wait also makes it sound to
    // read the captured snapshot on the test's thread.
    ScriptedRunner::waitForStarts(*script, 1);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->serial, 1u);
    EXPECT_EQ(reading->status, SessionStatus::Reading);
    EXPECT_EQ(reading->bpm, 100.0);
    ScriptedRunner::waitForStarts(*script, 1);
    const auto analysing = session.snapshot();
    EXPECT_EQ(analysing->serial, 2u);
    EXPECT_EQ(analysing->status, SessionStatus::Analysing);
    // The provider's tempo of 90 replaces the 100 given with the file, and the runner's request
    // below carries the same value.
    EXPECT_EQ(analysing->bpm, 90.0);
    EXPECT_EQ(analysing->leadBeats, 1.5);
    EXPECT_GT(analysing->analysisStart, 0);
    const auto& request = script->started.at(0);
    EXPECT_EQ(request.file, file);
    EXPECT_EQ(request.bpm, 90.0);
    EXPECT_DOUBLE_EQ(request.seconds, 0.5);
    EXPECT_EQ(request.algo, -1);
    EXPECT_TRUE(request.onDownload);

    ScriptedRunner::finish(*script, lanesWithNote(60), "");
    // Read without waiting: the result has been published by the time finish returns.
    const auto ready = session.snapshot();
    EXPECT_EQ(ready->serial, 3u);
    EXPECT_EQ(ready->status, SessionStatus::Ready);
    EXPECT_EQ(ready->lanes[0].status, LaneStatus::Done);
    EXPECT_EQ(ready->lanes[2].status, LaneStatus::Silent);
    EXPECT_EQ(ready->lanes[1].notes.at(0).pitch, 61);
    EXPECT_EQ(ready->notesProgress, 1.0f);
    EXPECT_EQ(ready->remainingSeconds, -1.0);
    EXPECT_FALSE(session.isBusy());

    // A report that arrives after the result is dropped.
    ScriptedRunner::report(*script, 0.5f, 0.5f, 3.0);
    // Compares the pointers, not the contents: the same object means that the late report
    // published nothing.
    EXPECT_EQ(session.snapshot(), ready);
}

TEST_F(SessionTest, ProgressReportsMarkTheLaneBeingWorkedOn)
{
    useScriptedRunner();
    session.analyseFile(wav("tone.wav", 44100, 2, 22050), 0.0, false, false, false, {});
    ScriptedRunner::waitForStarts(*script, 1);

    // The fraction of 1.5 is held at 1, while the byte count is passed on as it is.
    ScriptedRunner::download(*script, 1.5f, 1000);
    auto now = session.snapshot();
    EXPECT_EQ(now->downloadFraction, 1.0f);
    EXPECT_EQ(now->downloadBytes, 1000);
    // Kept to see that the start moves forward once the download gives way to the analysis.
    const auto startBefore = now->analysisStart;

    struct Step
    {
        float split;
        float notes;
        int findingLane; // -1: none
    };
    // The lanes are worked on from last to first: notes at 0.1 mark lane 2, 0.5 lane 1 and 0.9
    // lane 0. While the split is unfinished no lane is marked.
    for (const auto& step :
         {Step{0.5f, 0.0f, -1}, Step{1.0f, 0.1f, 2}, Step{1.0f, 0.5f, 1}, Step{1.0f, 0.9f, 0}})
    {
        ScriptedRunner::report(*script, step.split, step.notes, 12.0);
        now = session.snapshot();
        EXPECT_EQ(now->downloadFraction, -1.0f);
        EXPECT_EQ(now->remainingSeconds, 12.0);
        // Only one lane is marked at a time. A lane that was marked before goes back to Waiting,
        // not to Done, since its notes arrive only with the final result.
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_EQ(now->lanes[static_cast<std::size_t>(lane)].status,
                      lane == step.findingLane ? LaneStatus::FindingNotes : LaneStatus::Waiting);
    }
    EXPECT_GT(now->analysisStart, startBefore); // the download time is not counted

    // A sentence that is not empty makes the run a failure, whatever the lanes hold, and it is
    // shown word for word.
    ScriptedRunner::finish(*script, nurvo::makeLanes(), "The engine stopped unexpectedly. Please try again.");
    EXPECT_EQ(session.snapshot()->status, SessionStatus::Failed);
    EXPECT_EQ(session.snapshot()->error, "The engine stopped unexpectedly. Please try again.");
}

TEST_F(SessionTest, CancellingASecondFileRestoresTheFirstFilesReadySnapshot)
{
    useScriptedRunner();
    // With nothing to cancel the call publishes nothing either, so the serial stays at 0.
    EXPECT_FALSE(session.cancel()); // nothing in progress
    EXPECT_EQ(session.snapshot()->serial, 0u);

    const auto first = wav("first.wav", 44100, 2, 22050);
    const auto ready = analyseToReady(first, 60);
    const auto firstAudio = session.audio();

    session.analyseFile(wav("second.wav", 44100, 1, 44100), 0.0, false, false, false, {});
    ScriptedRunner::waitForStarts(*script, 2);
    EXPECT_EQ(session.snapshot()->fileName, "second.wav");
    ASSERT_TRUE(session.cancel());

    const auto back = session.snapshot();
    EXPECT_EQ(back->status, SessionStatus::Ready);
    EXPECT_EQ(back->fileName, "first.wav");
    EXPECT_EQ(pitches(back->lanes[1]), pitches(ready->lanes[1]));
    // The restored snapshot takes a new serial and not its old one, so serials keep rising for
    // anyone who compares them. With the first file ready at 3, the second uses 4 and 5, and this
    // one is 6.
    EXPECT_EQ(back->serial, ready->serial + 3); // reading and analysing of the second file, then this one
    EXPECT_EQ(session.file(), first);
    // The same audio object as before: it was kept during the second file's run and not decoded
    // again.
    EXPECT_EQ(session.audio(), firstAudio);
    EXPECT_FALSE(session.isBusy());

    // The cancelled analysis can publish nothing any more.
    ScriptedRunner::finish(*script, lanesWithNote(70), "");
    EXPECT_EQ(session.snapshot(), back);
}

// A newly opened file that does not decode puts back the Ready work of another file, as it rested; with
// nothing ready before, or for the same file again, the failure is shown as usual.
TEST_F(SessionTest, AFileThatDoesNotDecodeBringsBackTheReadyWorkOfAnotherFile)
{
    useScriptedRunner();
    const auto first = wav("first.wav", 44100, 2, 22050);
    const auto longFile = wav("long.wav", 1000, 1, 1200 * 1000 + 1);
    const auto textFile = temp / "text.wav";
    textFile.replaceWithText("not audio at all");

    auto seen = session.snapshot();
    session.analyseFile(textFile, 0.0, false, false, false, {});
    EXPECT_EQ(untilResting(session, seen).back()->status, SessionStatus::Failed);
    // There was no Ready work to put back, so the failure is shown in the snapshot and does not
    // count as a refusal.
    EXPECT_EQ(session.lastRefusal().count, 0u);

    const auto ready = analyseToReady(first, 60);
    const auto firstAudio = session.audio();
    for (const auto& [file, sentence] :
         {std::pair{longFile, "This file is longer than 20 minutes. Please use a shorter part."},
          std::pair{textFile, "This file could not be read."}})
    {
        SCOPED_TRACE(file.getFileName());
        const auto count = session.lastRefusal().count;
        seen = session.snapshot();
        session.analyseFile(file, 0.0, false, false, false, {});
        const auto back = untilResting(session, seen).back();
        EXPECT_EQ(back->status, SessionStatus::Ready);
        EXPECT_EQ(back->fileName, "first.wav");
        // The restored snapshot carries no trace of the failure; the sentence is found only in the
        // refusal read below.
        EXPECT_EQ(back->error, "");
        EXPECT_EQ(pitches(back->lanes[1]), pitches(ready->lanes[1]));
        EXPECT_EQ(back->waveMax, ready->waveMax);
        EXPECT_EQ(session.file(), first);
        EXPECT_EQ(session.audio(), firstAudio);
        EXPECT_FALSE(session.isBusy());
        const auto refusal = session.lastRefusal();
        // The count tells a new refusal from the last one, even if the same file is refused twice
        // with the same sentence.
        EXPECT_EQ(refusal.count, count + 1);
        EXPECT_EQ(refusal.file, file);
        EXPECT_EQ(refusal.sentence, sentence);
        EXPECT_EQ(refusal.kept, first);
    }

    // The kept work is whole: a second file still analyses over it, and cancelling that brings it back.
    session.analyseFile(wav("second.wav", 44100, 1, 44100), 0.0, false, false, false, {});
    // Only the second start of the test, as the refused files failed in reading and did not reach
    // the runner.
    ScriptedRunner::waitForStarts(*script, 2);
    ASSERT_TRUE(session.cancel());
    EXPECT_EQ(session.snapshot()->fileName, "first.wav");
    EXPECT_EQ(session.audio(), firstAudio);

    // The ready file itself failing on a new read is not another file's open.
    ASSERT_TRUE(first.replaceWithText("damaged since"));
    seen = session.snapshot();
    session.analyseFile(first, 0.0, false, false, false, {});
    const auto failed = untilResting(session, seen).back();
    EXPECT_EQ(failed->status, SessionStatus::Failed);
    EXPECT_EQ(failed->error, "This file could not be read.");
    // Still the two refusals from the loop: this failure replaced the Ready snapshot and was not
    // counted.
    EXPECT_EQ(session.lastRefusal().count, 2u);
}

TEST_F(SessionTest, RederiveReplacesOnlyTheVocalsOrFlagsTheFailure)
{
    useScriptedRunner();
    const auto ready = analyseToReady(wav("mix.wav", 44100, 2, 22050), 60);

    ASSERT_TRUE(session.rederive(1));
    ScriptedRunner::waitForStarts(*script, 2);
    EXPECT_EQ(script->started.back().algo, 1);
    const auto analysing = session.snapshot();
    EXPECT_EQ(analysing->status, SessionStatus::Analysing);
    // The notes are taken out of view during the run, even in lane 1, which the result does not
    // replace. The session therefore has to keep the earlier lanes to put them back.
    EXPECT_TRUE(analysing->lanes[1].notes.empty());
    EXPECT_FALSE(session.rederive(0)); // busy

    auto delivered = lanesWithNote(40);
    // This mark on the vocal lane tells which algorithm made it: set for 1, not set for 0. The
    // session compares it with what was asked for.
    delivered[0].tracked = true;
    ScriptedRunner::finish(*script, delivered, "");
    auto after = session.snapshot();
    EXPECT_EQ(after->status, SessionStatus::Ready);
    EXPECT_FALSE(after->vocalAlgoFailed);
    EXPECT_EQ(after->lanes[0].notes.at(0).pitch, 40);
    // The delivery holds 41 in this lane, but the earlier 61 stays, since only lane 0 is taken
    // from a re-derive.
    EXPECT_EQ(pitches(after->lanes[1]), pitches(ready->lanes[1]));

    ASSERT_TRUE(session.rederive(0));
    ScriptedRunner::waitForStarts(*script, 3);
    ScriptedRunner::finish(*script, delivered, ""); // still tracked: algorithm 0 was not applied
    after = session.snapshot();
    // The run itself ended without an error; the flag comes from the mark alone, which does not
    // fit the algorithm asked for.
    EXPECT_TRUE(after->vocalAlgoFailed);
    EXPECT_EQ(after->lanes[0].notes.at(0).pitch, 40);

    // A Single snapshot cannot be re-derived.
    session.analyseFile(wav("single.wav", 44100, 1, 22050), 0.0, true, false, false, {});
    ScriptedRunner::waitForStarts(*script, 4);
    EXPECT_FALSE(session.rederive(1)); // not ready
    ScriptedRunner::finish(*script, lanesWithNote(50), "");
    // The run is over by now, so being busy no longer explains the refusal; it comes from the
    // Single analysis.
    EXPECT_FALSE(session.rederive(1));
}

TEST_F(SessionTest, ApplyLanesAcceptsOnlyTheSnapshotItWasDecodedFrom)
{
    useScriptedRunner();
    const auto ready = analyseToReady(wav("mix.wav", 44100, 2, 22050), 60);
    const auto lanes = lanesWithNote(30);
    // Lanes decoded from an older snapshot could overwrite newer work, so a serial that is off by
    // one is refused and nothing is published.
    EXPECT_FALSE(session.applyLanes(lanes, 0.0, 0.0, ready->serial - 1, false));
    EXPECT_EQ(session.snapshot(), ready);

    ASSERT_TRUE(session.applyLanes(lanes, 140.0, -2.0, ready->serial, true));
    const auto applied = session.snapshot();
    EXPECT_EQ(applied->serial, ready->serial + 1);
    EXPECT_EQ(applied->lanes[0].notes.at(0).pitch, 30);
    EXPECT_EQ(pitches(applied->lanes[1]), pitches(ready->lanes[1])); // vocals only
    EXPECT_EQ(applied->bpm, 140.0);
    // The lead of -2 beats is raised to 0, while the tempo given with it is taken as it is.
    EXPECT_EQ(applied->leadBeats, 0.0);
}

TEST_F(SessionTest, KnownTempoOfTheSameLengthIsReused)
{
    useScriptedRunner();
    const auto file = wav("tone.wav", 44100, 2, 44100);
    nurvo::TempoHints hints;
    // Equals the length of the file, 44100 samples at 44100 a second. The hints are tied to this
    // length, so a change to the file's size here has to be made in both places.
    hints.seconds = 1.0;
    hints.detectedBpm = 111.0;
    hints.downbeatSeconds = 0.25;
    session.analyseFile(file, 0.0, false, false, false, hints);
    ScriptedRunner::waitForStarts(*script, 1);
    EXPECT_EQ(session.snapshot()->detectedBpm, 111.0);
    EXPECT_EQ(session.snapshot()->downbeatSeconds, 0.25);
}

TEST_F(SessionTest, RestoreShowsTheSavedNotesAndReloadsTheAudio)
{
    useScriptedRunner();
    nurvo::SessionSnapshot saved;
    saved.fileName = "saved.wav";
    saved.lanes = lanesWithNote(64);
    saved.lanes[0].tracked = true;
    saved.seconds = 0.5;
    saved.error = "old";

    session.restore(temp / "gone.wav", saved, false, false);
    // The saved record still has the default status Empty and an old error. Restoring shows it as
    // Ready without that error, even though the audio file does not exist.
    auto shown = session.snapshot();
    EXPECT_EQ(shown->status, SessionStatus::Ready);
    EXPECT_TRUE(shown->error.empty());
    EXPECT_FALSE(session.isBusy());
    EXPECT_TRUE(script->restoredRequests.empty());

    const auto file = wav("saved.wav", 44100, 2, 22050);
    session.restore(file, saved, true, false);
    // The audio is reloaded in the background after the notes are shown, so the overview and the
    // audio may be missing until the session is idle.
    session.waitUntilIdle();
    shown = session.snapshot();
    EXPECT_EQ(shown->waveMin.size(), 2048u);
    EXPECT_EQ(shown->lanes[0].notes.at(0).pitch, 64);
    ASSERT_EQ(script->restoredRequests.size(), 1u);
    // Derived from the saved vocal lane: it is marked as tracked, so the runner is asked for
    // algorithm 1.
    EXPECT_EQ(script->restoredRequests[0].algo, 1);
    // A restore request carries no download callback, so a runner has to test it before calling
    // it.
    EXPECT_FALSE(script->restoredRequests[0].onDownload);
    EXPECT_TRUE(session.audio());

    session.clear();
    EXPECT_EQ(session.snapshot()->status, SessionStatus::Empty);
    // Clearing drops the audio together with the snapshot, so neither outlives the other.
    EXPECT_FALSE(session.audio());
}

} // namespace
