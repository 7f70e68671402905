/*
 * Drives the capture recorder as an audio host would and checks the WAV file it leaves behind. A
 * test calls start, pushes blocks with a play position, and lets the capture end by finish, by
 * stop, by the host stopping or looping back, or at the length limit. Finishing the file takes its
 * own time, so tests wait for the written state before they take the result, and taking it brings
 * the recorder back to idle. Expected frame counts follow from block size, sample rate and tempo.
 */
#include "plugin/processor/CaptureRecorder.h"
#include "plugin/processor/tests/support/CaptureWaiting.h"
#include "testing/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace
{

using nurvo::capture::CapturePosition;
using nurvo::capture::CaptureRecorder;
using nurvo::capture::CaptureState;
using nurvo::test::waitForState;
using nurvo::testing::readWavFile;

// Asks the soxi command line tool for one property of the file and returns its first output line,
// trimmed. Error output is discarded, so a missing tool or an unreadable file gives an empty
// string rather than noise in the test log.
std::string soxi(const char* option, const juce::File& file)
{
    const auto command = juce::String("soxi ") + option + " \"" + file.getFullPathName() + "\" 2>/dev/null";
    std::FILE* pipe = popen(command.toRawUTF8(), "r");
    if (pipe == nullptr)
        return {};
    char line[256] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    return read ? juce::String(line).trim().toStdString() : std::string();
}

// Host blocks at a steady tempo: each block advances the play position by its own length.
struct Host
{
    double rate = 48000.0;
    int blockSize = 480;
    CapturePosition position{true, true, true, 0.0, 120.0, 4.0};
    // Constant but different values, so a swapped or missing channel shows in a single sample.
    // Each block is read from the front, so blockSize must not exceed 48000.
    std::vector<float> left = std::vector<float>(48000, 0.25f);
    std::vector<float> right = std::vector<float>(48000, -0.5f);

    void play(CaptureRecorder& recorder, int blocks, bool mono = false)
    {
        for (int b = 0; b < blocks; ++b)
        {
            recorder.push(left.data(), mono ? nullptr : right.data(), blockSize, position);
            // Seconds in the block times beats per second: 480 / 48000 * 120 / 60 is 0.02 beat.
            // With a tempo of 0 the position stands still.
            position.ppqPosition += blockSize / rate * position.bpm / 60.0;
        }
    }
};

class CaptureRecorderTest : public ::testing::Test
{
protected:
    // Used only for its unique path, under which the captures go. A temporary file deletes itself
    // but not a folder with content, hence the recursive delete in TearDown.
    juce::TemporaryFile folder;
    juce::File target;
    CaptureRecorder recorder;

    void SetUp() override { target = folder.getFile().getChildFile("Captures").getChildFile("take.wav"); }
    void TearDown() override
    {
        // Ends a capture that a failed assertion left running before its folder is deleted.
        recorder.stop();
        folder.getFile().deleteRecursively();
    }
};

TEST_F(CaptureRecorderTest, MidBarPlayStartGivesABarAlignedStereoTwentyFourBitFile)
{
    Host host;
    host.position.ppqPosition = 5.5; // 1.5 beats into the second bar of 4/4 at 120 BPM
    ASSERT_TRUE(recorder.start(target, host.rate));
    EXPECT_EQ(recorder.state(), CaptureState::armed);

    // Nothing is recorded while the host is stopped.
    host.position.isPlaying = false;
    host.play(recorder, 3);
    EXPECT_EQ(recorder.state(), CaptureState::armed);
    host.position.isPlaying = true;
    // The three blocks above moved the position to 5.56 although the host was stopped; it goes
    // back so that the lead is exactly 1.5 beats.
    host.position.ppqPosition = 5.5;
    host.play(recorder, 100); // one second
    EXPECT_EQ(recorder.state(), CaptureState::recording);
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 1.0);
    EXPECT_FALSE(recorder.takeResult().file.exists()); // still recording: nothing taken
    EXPECT_EQ(recorder.state(), CaptureState::recording);

    host.position.isPlaying = false; // the host stops: the capture ends by itself
    host.play(recorder, 1);
    ASSERT_TRUE(waitForState(recorder, CaptureState::written));
    const auto result = recorder.takeResult();
    EXPECT_EQ(recorder.state(), CaptureState::idle);
    ASSERT_EQ(result.file, target);
    EXPECT_DOUBLE_EQ(result.seconds, 1.0);
    // The bar began at beat 4, so 1.5 beats are missing; at 0.5 seconds a beat that is 0.75
    // seconds, or 36000 frames of silence ahead of the 48000 recorded ones.
    EXPECT_DOUBLE_EQ(result.leadSilenceSeconds, 0.75);
    EXPECT_DOUBLE_EQ(result.hostBpm, 120.0);
    EXPECT_TRUE(result.hostTempoKnown);
    EXPECT_EQ(result.droppedBlocks, 0);
    // The peak is an absolute value over both channels; here it comes from the right one at -0.5.
    EXPECT_FLOAT_EQ(result.peak, 0.5f);

    // GTEST_SKIP returns from the test body, so everything below, the sample checks included, runs
    // only where soxi answers.
    if (soxi("-c", target).empty())
        GTEST_SKIP() << "soxi is not installed";
    EXPECT_EQ(soxi("-c", target), "2");
    EXPECT_EQ(soxi("-b", target), "24");
    EXPECT_EQ(soxi("-r", target), "48000");
    EXPECT_EQ(soxi("-s", target), "84000");

    const auto audio = readWavFile(target);
    ASSERT_EQ(audio.getNumSamples(), 36000 + 48000);
    EXPECT_EQ(audio.getMagnitude(0, 0, 36000), 0.0f);
    EXPECT_EQ(audio.getMagnitude(1, 0, 36000), 0.0f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 36000), 0.25f);
    EXPECT_FLOAT_EQ(audio.getSample(1, 36000), -0.5f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 84000 - 1), 0.25f);
}

TEST_F(CaptureRecorderTest, LeadSilenceOnlyOffTheBarLineAndWithAKnownTempo)
{
    struct Case
    {
        const char* what;
        CapturePosition position;
        int expectedLeadFrames;
    };
    // In the 3/4 case the bar began at beat 6, so one beat is missing: 60 / 90 seconds at 48000 Hz
    // is 32000 frames. Position 8.005 is only 0.005 beat past the bar line at 8 and counts as on
    // it. The last two cases lack what the lead is worked out from, yet they still record.
    const Case cases[] = {
        {"within 0.01 beat of a bar line", {true, true, true, 8.005, 120.0, 4.0}, 0},
        {"3/4 bar at 90 BPM", {true, true, true, 7.0, 90.0, 3.0}, 32000},
        {"host without a position", {false, false, false, 0.0, 0.0, 4.0}, 0},
        {"tempo without a play position", {true, true, false, 5.5, 120.0, 4.0}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Host host;
        host.position = c.position;
        ASSERT_TRUE(recorder.start(target, host.rate));
        host.play(recorder, 10, true);
        // The host is still playing here; finish ends the capture from the user's side and keeps
        // what was recorded.
        recorder.finish();
        ASSERT_TRUE(waitForState(recorder, CaptureState::written));
        const auto result = recorder.takeResult();
        EXPECT_DOUBLE_EQ(result.leadSilenceSeconds, c.expectedLeadFrames / host.rate);
        const auto audio = readWavFile(result.file);
        ASSERT_EQ(audio.getNumSamples(), c.expectedLeadFrames + 4800);
        // A mono host puts its channel on both sides.
        EXPECT_FLOAT_EQ(audio.getSample(1, c.expectedLeadFrames), 0.25f);
        EXPECT_FLOAT_EQ(audio.getSample(0, c.expectedLeadFrames), 0.25f);
        // Each case records to the same target, so the next one finds the path empty again.
        result.file.deleteFile();
    }
}

TEST_F(CaptureRecorderTest, LoopingBackEndsTheCaptureButASmallStepBackDoesNot)
{
    Host host;
    ASSERT_TRUE(recorder.start(target, host.rate));
    host.play(recorder, 10);
    // Ten blocks reached beat 0.2, so this goes back to 0. A step of that size is tolerated, while
    // the full beat below counts as a loop.
    host.position.ppqPosition -= 0.2;
    host.play(recorder, 5);
    EXPECT_EQ(recorder.state(), CaptureState::recording);
    host.position.ppqPosition -= 1.0; // the host loops back
    host.play(recorder, 1);
    // Not compared with one state, because the file may or may not be complete by now.
    EXPECT_NE(recorder.state(), CaptureState::recording);
    host.play(recorder, 5); // ignored once finishing
    ASSERT_TRUE(waitForState(recorder, CaptureState::written));
    const auto result = recorder.takeResult();
    // Ten blocks before the small step and five after it are kept; the block that arrives after
    // the jump is not part of the capture.
    EXPECT_DOUBLE_EQ(result.seconds, 15 * 480 / 48000.0);
    EXPECT_EQ(readWavFile(result.file).getNumSamples(), 15 * 480);
}

TEST_F(CaptureRecorderTest, CancellingLeavesNoFile)
{
    // Armed and stopped by the user: nothing was recorded, nothing is left.
    ASSERT_TRUE(recorder.start(target, 48000.0));
    // The file exists as soon as the recorder is armed, so finishing without any audio has to
    // remove it again.
    ASSERT_TRUE(target.existsAsFile());
    EXPECT_FALSE(recorder.start(target, 48000.0)); // one capture at a time
    recorder.finish();
    EXPECT_EQ(recorder.state(), CaptureState::idle);
    EXPECT_FALSE(target.exists());

    // stop while recording deletes the unfinished file.
    Host host;
    ASSERT_TRUE(recorder.start(target, host.rate));
    host.play(recorder, 20);
    recorder.stop();
    EXPECT_EQ(recorder.state(), CaptureState::idle);
    EXPECT_FALSE(target.exists());
    host.play(recorder, 2); // pushes after a stop change nothing
    EXPECT_EQ(recorder.state(), CaptureState::idle);
    EXPECT_FALSE(target.exists());

    // Refused starts leave the recorder idle.
    EXPECT_FALSE(recorder.start(target, 0.0));
    // A regular file stands where the target's folder would have to be, so the folder cannot be
    // created.
    const auto blocker = folder.getFile().getChildFile("not a folder");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_FALSE(recorder.start(blocker.getChildFile("take.wav"), 48000.0));
    EXPECT_EQ(recorder.state(), CaptureState::idle);
}

TEST_F(CaptureRecorderTest, DroppedBlocksBecomeSilenceSoLaterAudioKeepsItsPlace)
{
    // At 1000 Hz the ring holds eight seconds; a nine-second block can never fit and is dropped.
    ASSERT_TRUE(recorder.start(target, 1000.0));
    const CapturePosition noHost{};
    const std::vector<float> before(100, 0.5f), dropped(9000, 0.75f), after(100, 0.25f);
    recorder.push(before.data(), nullptr, 100, noHost);
    recorder.push(dropped.data(), nullptr, 9000, noHost);
    recorder.push(after.data(), nullptr, 100, noHost);
    recorder.push(dropped.data(), nullptr, 9000, noHost); // dropped at the very end
    recorder.finish();
    ASSERT_TRUE(waitForState(recorder, CaptureState::written));
    const auto result = recorder.takeResult();
    // Both long blocks count as dropped, yet their 9000 frames each stay in the length: 100 + 9000
    // + 100 + 9000 is 18200 frames at 1000 Hz. Their 0.75 never reaches the peak.
    EXPECT_EQ(result.droppedBlocks, 2);
    EXPECT_DOUBLE_EQ(result.seconds, 18.2);
    EXPECT_FLOAT_EQ(result.peak, 0.5f);

    const auto audio = readWavFile(result.file);
    ASSERT_EQ(audio.getNumSamples(), 18200);
    EXPECT_FLOAT_EQ(audio.getSample(0, 99), 0.5f);
    EXPECT_EQ(audio.getMagnitude(0, 100, 9000), 0.0f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 9100), 0.25f);
    EXPECT_FLOAT_EQ(audio.getSample(1, 9199), 0.25f);
    EXPECT_EQ(audio.getMagnitude(0, 9200, 9000), 0.0f);
}

TEST_F(CaptureRecorderTest, TenMinutesEndTheCapture)
{
    // 100 Hz keeps ten minutes small: 60000 frames.
    Host host;
    host.rate = 100.0;
    host.blockSize = 50;
    host.position = CapturePosition{};
    ASSERT_TRUE(recorder.start(target, host.rate));
    // 1199 blocks of 50 frames are 59950, one block short of the limit; the next one reaches 60000
    // and ends the capture.
    host.play(recorder, 1199);
    EXPECT_EQ(recorder.state(), CaptureState::recording);
    host.play(recorder, 1);
    EXPECT_NE(recorder.state(), CaptureState::recording);
    ASSERT_TRUE(waitForState(recorder, CaptureState::written));
    EXPECT_DOUBLE_EQ(recorder.takeResult().seconds, 600.0);
}

TEST(CaptureNamingTest, CapturesAreNamedByLocalTimeAndNeverOverwritten)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const juce::Time when(2026, 11, 30, 4, 5, 6, 0, true); // months count from 0
    const auto first = nurvo::capture::newCaptureFile(folder.getFile(), when);
    EXPECT_EQ(first.getFileName(), "Capture 2026-12-30 040506.wav");
    ASSERT_TRUE(first.create());
    // The first file is on disk by now, so the same second gets a numbered name.
    EXPECT_EQ(nurvo::capture::newCaptureFile(folder.getFile(), when).getFileName(), "Capture 2026-12-30 040506_2.wav");
    EXPECT_EQ(nurvo::capture::capturesFolder().getFileName(), "Captures");
    folder.getFile().deleteRecursively();
}

} // namespace
