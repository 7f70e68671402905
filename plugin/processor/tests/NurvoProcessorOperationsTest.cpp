/*
 * Drives the processor's operations directly: loads, mode changes, retries, audibility, sound
 * choices, preview and capture. The accepted loads name files that do not exist, so their analysis
 * runs in the session and ends in Failed, and waitUntilIdle is called before the test goes on.
 * Where a finished result is needed, a hand-built snapshot is passed to adoptSnapshot,
 * suggestNoteStyle or refreshPreview instead. Expected values are read back from the parameters,
 * the session's snapshot and the preview player.
 */
#include "plugin/processor/NurvoProcessor.h"
#include "plugin/processor/tests/support/ProcessorFixtures.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::NurvoProcessor;
using nurvo::SessionSnapshot;
using nurvo::SessionStatus;
using nurvo::test::plainValue;
using nurvo::test::ProcessorTest;
using nurvo::test::setPlain;
using Operations = ProcessorTest;

// A ready snapshot whose Music lane holds one note per given length in seconds (at 120 BPM).
SessionSnapshot snapshotWithLengths(const std::vector<double>& seconds, std::uint64_t serial = 5)
{
    // Two beats a second at 120 BPM, so a length of 0.5 s is stored as 1.0. The starts grow by 1.0
    // whatever the lengths are, which keeps the notes in order with no equal starts.
    SessionSnapshot snapshot;
    snapshot.status = SessionStatus::Ready;
    snapshot.fileName = "song.wav";
    snapshot.seconds = 30.0;
    snapshot.bpm = 120.0;
    snapshot.serial = serial;
    for (auto& lane : snapshot.lanes)
        lane.status = nurvo::LaneStatus::Done;
    double start = 0.0;
    for (double length : seconds)
    {
        snapshot.lanes[1].notes.push_back({start, length * 2.0, 60, 0.8f, true, false});
        start += 1.0;
    }
    return snapshot;
}

// Gives a path and creates nothing. A load of it is accepted by its extension, and the missing
// file shows later, as a failed analysis.
juce::File missingFile(const char* name)
{
    return nurvo::test::scratchUserFolders().getChildFile(name);
}

TEST_F(Operations, OpensTheAudioTypesTheReadersKnow)
{
    // The extension decides, in either case of letters. None of these files exist, so the answer
    // cannot come from their content, and a bare "wav" has no extension.
    const std::pair<const char*, bool> cases[] = {
        {"a.wav", true}, {"a.AIF", true}, {"a.aiff", true}, {"a.flac", true}, {"a.MP3", true},
        {"a.m4a", true}, {"a.ogg", true}, {"a.aac", false}, {"a.mid", false}, {"wav", false},
    };
    for (const auto& [name, supported] : cases)
        EXPECT_EQ(nurvo::isSupportedAudioFile(missingFile(name)), supported) << name;

    NurvoProcessor processor;
    // Neither mode's load would set 33, so finding it afterwards shows that a refused load writes
    // no settings.
    setPlain(processor, "sensitivity", 33.0f);
    EXPECT_FALSE(processor.loadFile(missingFile("song.aac"), true));
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Empty);
    EXPECT_EQ(plainValue(processor, "sensitivity"), 33.0f);
}

TEST_F(Operations, ANewFileTakesTheSettingsOfItsMode)
{
    NurvoProcessor processor;
    ASSERT_TRUE(processor.loadFile(missingFile("single.wav"), true));
    // Checked before the wait: the mode's values are in place when loadFile returns, not when the
    // analysis ends.
    EXPECT_EQ(plainValue(processor, "sensitivity"), 60.0f);
    EXPECT_EQ(plainValue(processor, "hold"), 50.0f);
    EXPECT_EQ(plainValue(processor, "minLength"), 20.0f);
    processor.session.waitUntilIdle();

    // Single mode runs no heuristic on the result.
    processor.adoptSnapshot(std::make_shared<const SessionSnapshot>(snapshotWithLengths(std::vector<double>(20, 0.5), 999)));
    // The same twenty notes would give 100 in Multi mode, so 20 shows that the result was left
    // alone.
    EXPECT_EQ(plainValue(processor, "minLength"), 20.0f);

    ASSERT_TRUE(processor.setSplitMode(0)); // the failed file is analysed again in Multi mode
    processor.session.waitUntilIdle();
    ASSERT_TRUE(processor.loadFile(missingFile("multi.wav"), true));
    // These are Multi's values until a result arrives. suggestNoteStyle gives the same three for a
    // snapshot with too few notes to judge.
    EXPECT_EQ(plainValue(processor, "sensitivity"), 84.0f);
    EXPECT_EQ(plainValue(processor, "hold"), 50.0f);
    EXPECT_EQ(plainValue(processor, "minLength"), 50.0f);
    processor.session.waitUntilIdle();

    // The first finished analysis after the load gets the heuristic's values, and only that one.
    processor.adoptSnapshot(std::make_shared<const SessionSnapshot>(snapshotWithLengths(std::vector<double>(20, 0.5), 999)));
    EXPECT_EQ(plainValue(processor, "hold"), 60.0f);
    EXPECT_EQ(plainValue(processor, "minLength"), 100.0f);
    // Stands for a change made after the load. A second run of the heuristic on the same lengths
    // would put back 100.
    setPlain(processor, "minLength", 250.0f);
    processor.adoptSnapshot(std::make_shared<const SessionSnapshot>(snapshotWithLengths(std::vector<double>(20, 0.5), 1000)));
    EXPECT_EQ(plainValue(processor, "minLength"), 250.0f);
}

TEST_F(Operations, TheNoteStyleFollowsTheNoteLengths)
{
    struct Case
    {
        std::vector<double> lengths;
        const char* label;
        float hold;
        float minLength;
    };
    // Twenty notes are enough for a judgement, while the seven of the last case are not, although
    // they are as long as the held ones.
    std::vector<double> mixed(20, 0.2);
    // Three notes have to be short: with two, the third shortest would still be 0.2. A percentile
    // of 0.1 s gives a minLength of 60 in the mixed style, and 0.05 s gives 50.
    mixed[0] = mixed[1] = mixed[2] = 0.1; // the tenth percentile is the third shortest of 20
    std::vector<double> mixedShortest = mixed;
    mixedShortest[0] = mixedShortest[1] = mixedShortest[2] = 0.05;
    const Case cases[] = {
        {std::vector<double>(20, 0.5), "held", 60.0f, 100.0f},
        {mixed, "mixed", 50.0f, 60.0f},
        {mixedShortest, "mixed", 50.0f, 50.0f},
        {std::vector<double>(20, 0.1), "short", 50.0f, 50.0f},
        {std::vector<double>(7, 0.5), "few notes", 50.0f, 50.0f},
    };
    // One processor serves the whole table, so a suggestion must come from the snapshot it is
    // given and not from the case before.
    NurvoProcessor processor;
    for (const auto& c : cases)
    {
        const auto style = processor.suggestNoteStyle(snapshotWithLengths(c.lengths));
        EXPECT_EQ(style.label, c.label);
        EXPECT_EQ(style.sensitivity, 84.0f) << c.label;
        EXPECT_EQ(style.hold, c.hold) << c.label;
        EXPECT_EQ(style.minLength, c.minLength) << c.label;
    }
}

TEST_F(Operations, SplitModeAndTestModelChoices)
{
    NurvoProcessor processor;
    // A new processor is already in Single mode, which is 1. Asking for the current mode still
    // returns true.
    EXPECT_TRUE(processor.setSplitMode(1));
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Empty); // the same mode starts nothing
    EXPECT_TRUE(processor.setSplitMode(7)); // any mode but Single is Multi
    EXPECT_EQ(processor.splitMode.load(), 0);
    EXPECT_EQ(processor.session.snapshot()->status, SessionStatus::Empty); // nothing analysed yet: only the mode changes
    EXPECT_TRUE(processor.setSplitMode(-1));
    EXPECT_EQ(processor.splitMode.load(), 0);
    // No file has been loaded, so there is nothing to analyse again.
    EXPECT_FALSE(processor.retryAnalysis());
    for (int index = 0; index < 4; ++index)
        EXPECT_FALSE(processor.setTestModel(index));
}

TEST_F(Operations, RetryAnalysesAFailedFileAgain)
{
    NurvoProcessor processor;
    ASSERT_TRUE(processor.loadFile(missingFile("gone.wav"), false));
    processor.session.waitUntilIdle();
    // Keeps the failed snapshot alive, so that its serial can be compared after the retry has put
    // another in its place.
    const auto failed = processor.session.snapshot();
    ASSERT_NE(failed, nullptr);
    ASSERT_EQ(failed->status, SessionStatus::Failed);
    ASSERT_TRUE(processor.retryAnalysis());
    processor.session.waitUntilIdle();
    // The retry fails as well, so the status would look the same. The larger serial shows that a
    // new analysis ran.
    EXPECT_GT(processor.session.snapshot()->serial, failed->serial);
    processor.applyPendingChanges(); // nothing runs: nothing changes
    EXPECT_EQ(processor.splitMode.load(), 1);
}

TEST_F(Operations, MuteWinsOverSoloAndSolosOfHiddenLanesDoNotCount)
{
    // The hidden value has one bit a lane: 1 for Vocals, 2 for Music, 4 for Bass. The audible
    // array begins with the audio row, followed by those three. With soloMusic and soloBass on and
    // hidden at 2, the Music solo is ignored and the Bass solo leaves just the last entry true.
    // Hiding does not mute: in the row before, Music is hidden and still audible.
    struct Case
    {
        std::vector<const char*> on;
        int hidden;
        std::array<bool, 4> audible;
    };
    const Case cases[] = {
        {{}, 0, {true, true, true, true}},
        {{"muteVocals", "soloVocals"}, 0, {false, false, false, false}}, // still soloed, so the rest is silent too
        {{"soloMusic"}, 0, {false, false, true, false}},
        {{"muteAudio"}, 0, {false, true, true, true}},
        {{"soloBass", "soloAudio", "muteAudio"}, 0, {false, false, false, true}},
        {{"soloMusic"}, 2, {true, true, true, true}},         // the only solo is on a hidden lane
        {{"soloMusic", "soloBass"}, 2, {false, false, false, true}},
        {{"soloAudio"}, 7, {true, false, false, false}},        // the audio row has no lane to hide
        {{"soloVocals"}, 6, {false, true, false, false}},
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, so that no switch stays on from the one before.
        NurvoProcessor processor;
        for (const char* id : c.on)
            setPlain(processor, id, 1.0f);
        processor.hiddenLanes.store(c.hidden);
        EXPECT_EQ(processor.partsAudible(), c.audible) << c.on.size() << " switches on, hidden " << c.hidden;
    }
}

TEST_F(Operations, SoundChoicesAreTheChosenIndices)
{
    NurvoProcessor processor;
    EXPECT_EQ(processor.soundChoices(), (std::array<int, 3>{0, 0, 7}));
    // The array runs Vocals, Music, Bass. The 4 lands in the middle, and 12 is held at 9, the
    // highest index.
    processor.setParameterValue("soundMusic", 4.0f);
    processor.setParameterValue("soundBass", 12.0f); // beyond the list: the last sound
    EXPECT_EQ(processor.soundChoices(), (std::array<int, 3>{0, 4, 9}));
}

TEST_F(Operations, AnUnchangedSnapshotHandsThePlayerNoNewSchedule)
{
    NurvoProcessor processor;
    auto& player = processor.previewPlayer;
    const auto shown = snapshotWithLengths({0.5, 0.5, 1.0});
    processor.refreshPreview(shown);
    // The counts below build on this first schedule, so the test stops here if it is missing.
    ASSERT_EQ(player.schedulesHanded(), 1u);

    // The editor refreshes on every new snapshot and revision: the same notes and settings send nothing.
    processor.refreshPreview(shown);
    auto copy = shown;
    copy.serial = 6;
    copy.editView = true; // a fresh copy filled by the edit view, with the same notes
    processor.refreshPreview(copy);
    EXPECT_EQ(player.schedulesHanded(), 1u);

    // What the player would play differently does send a schedule: a note, a mute, a sound.
    auto moved = shown;
    // The third note moves from 2.0 to 2.25, and nothing else differs from the snapshot shown
    // before.
    moved.lanes[1].notes[2].start += 0.25;
    processor.refreshPreview(moved);
    EXPECT_EQ(player.schedulesHanded(), 2u);
    processor.setParameterValue("muteMusic", 1.0f);
    processor.refreshPreview(moved);
    EXPECT_EQ(player.schedulesHanded(), 3u);
    // Both changes are made before one refresh, so they cost one schedule together: 3 becomes 4.
    processor.setParameterValue("muteMusic", 0.0f);
    processor.setParameterValue("soundMusic", 3.0f);
    processor.refreshPreview(moved);
    EXPECT_EQ(player.schedulesHanded(), 4u);
    processor.refreshPreview(moved);
    EXPECT_EQ(player.schedulesHanded(), 4u);
}

TEST_F(Operations, ThePreviewNeedsASchedule)
{
    NurvoProcessor processor;
    // The player is prepared first, so the refusal that follows is due to the missing schedule and
    // not to a missing sample rate.
    processor.prepareToPlay(48000.0, 512);
    EXPECT_FALSE(processor.startPreview(0.0, 0.0));
    processor.refreshPreview(snapshotWithLengths({0.5, 0.5}));
    processor.setPreviewPosition(1.5, true);
    EXPECT_EQ(processor.previewPosition, 1.5);
    EXPECT_TRUE(processor.startPreview(0.0, 0.0));
    EXPECT_TRUE(processor.previewPlayer.isPlaying());
    processor.stopPreview();
    EXPECT_FALSE(processor.previewPlayer.isPlaying());

    // A snapshot that is not ready takes the schedule away; a load clears the position too.
    SessionSnapshot reading;
    reading.status = SessionStatus::Reading;
    processor.refreshPreview(reading);
    EXPECT_FALSE(processor.startPreview(0.0, 0.0));
    // Hands over a schedule again, so that the load below has one to take away.
    processor.refreshPreview(snapshotWithLengths({0.5}));
    ASSERT_TRUE(processor.loadFile(missingFile("next.wav"), false));
    // Read right after loadFile returns: position and schedule go when the load starts, without
    // waiting for its result.
    EXPECT_EQ(processor.previewPosition, 0.0);
    EXPECT_FALSE(processor.startPreview(0.0, 0.0));
    processor.session.waitUntilIdle();
}

TEST_F(Operations, TheVocalAlgorithmFollowsTheParameterWithoutAnalysis)
{
    NurvoProcessor processor;
    processor.setParameterValue("vocalAlgo", 1.0f);
    const auto status = processor.vocalAlgoStatus();
    // The parameter alone sets the current choice. With no analysis there is nothing to derive
    // again, so the other flags stay false and a selection is accepted at once.
    EXPECT_EQ(status.current, 1);
    EXPECT_FALSE(status.busy);
    EXPECT_FALSE(status.locked);
    EXPECT_FALSE(status.needsRederive);
    EXPECT_TRUE(processor.selectVocalAlgo(0));
}

TEST_F(Operations, CaptureNeedsASampleRate)
{
    NurvoProcessor processor;
    // prepareToPlay has not been called, so no sample rate is known. As the start is refused,
    // there is no capture to finish either.
    EXPECT_FALSE(processor.startCapture());
    EXPECT_FALSE(processor.finishCapture());
}

} // namespace
