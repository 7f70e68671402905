/*
 * Tests pitch tracking on generated signals whose pitch and level are known beforehand. The
 * helpers build a sine, run trackPitch with fixed settings and drop the frames from before the
 * analysis window has filled. The tests then compare each frame's pitch, period, position and
 * voiced flag, and the overall level, with values worked out from the signal. Pitches are MIDI
 * note numbers, with 69 at 440 Hz.
 */
#include "engine/analysis/PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// The level sets the peak, not the RMS: -20 gives an amplitude of 0.1. A sine's RMS lies about 3
// dB lower, which is why the level tests expect -73 for -70 and -13 for -10.
std::vector<float> sine(double hz, double dbfs, double seconds, double rate)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return samples;
}

// The two null arguments leave out the optional ones. The first of them is the cancel flag, which
// the last test supplies.
nurvo::PitchTrack track(const std::vector<float>& samples, double rate)
{
    return nurvo::trackPitch(samples.data(), static_cast<std::int64_t>(samples.size()), rate, 75.0f, 1100.0f,
                             nullptr, nullptr);
}

// Frames after the first 60 ms, once the analysis window is full.
std::vector<nurvo::PitchFrame> settled(const nurvo::PitchTrack& pitchTrack)
{
    std::vector<nurvo::PitchFrame> frames;
    for (const auto& frame : pitchTrack.frames)
        if (frame.position > static_cast<std::int64_t>(0.06 * pitchTrack.sampleRate))
            frames.push_back(frame);
    return frames;
}

TEST(PitchTracker, SteadySineGivesItsPitchAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 16000.0})
    {
        SCOPED_TRACE(rate);
        const auto result = track(sine(220.0, -20.0, 1.0, rate), rate);
        // The hop is in samples and follows the rate, so frames stay about 2.7 ms apart: 128
        // samples at 48000 Hz and 43 at 16000 Hz.
        EXPECT_EQ(result.hop, rate == 44100.0 ? 116 : rate == 48000.0 ? 128 : 43);
        const auto frames = settled(result);
        // A second holds over 370 frames, and the first 60 ms take away about 23. The count keeps
        // the loop below from passing on too few frames.
        ASSERT_GT(frames.size(), 300u);
        for (const auto& frame : frames)
        {
            ASSERT_TRUE(frame.voiced) << frame.position;
            // 220 Hz is one octave below 440 Hz, so the note is 69 - 12 = 57. Its period at 44100
            // Hz is about 200.5 samples.
            EXPECT_NEAR(frame.pitch, 57.0f, 0.05f) << frame.position;
            EXPECT_NEAR(frame.period, rate / 220.0, 0.05 * rate / 220.0);
        }
    }
}

TEST(PitchTracker, FramePositionIsThePushedCountMinusTheLatency)
{
    const double rate = 44100.0;
    const auto result = track(sine(220.0, -20.0, 0.5, rate), rate);
    for (std::size_t i = 0; i < result.frames.size(); ++i)
    {
        const auto& frame = result.frames[i];
        // Frame i appears once i + 1 hops have been pushed, so the first one, at a hop of 116,
        // belongs to 116 samples.
        const std::int64_t pushed = static_cast<std::int64_t>(i + 1) * result.hop;
        // A period of zero or less means no period was found, so there's no latency to subtract
        // and the position equals the pushed count.
        if (frame.period <= 0.0f)
            EXPECT_EQ(frame.position, pushed);
        else
        {
            EXPECT_LT(frame.position, pushed);
            EXPECT_GT(frame.position, pushed - 1000);
        }
    }
}

TEST(PitchTracker, LevelGateFollowsTheSignalDownToItsFloor)
{
    const double rate = 44100.0;
    const auto quiet = track(sine(220.0, -70.0, 0.5, rate), rate);
    EXPECT_NEAR(quiet.levelDb, -73.0f, 0.2f);
    for (const auto& frame : settled(quiet))
        EXPECT_TRUE(frame.voiced);
    // At -100 dB even a clean sine must count as unvoiced, although the one at -70 is still
    // voiced.
    const auto inaudible = track(sine(220.0, -100.0, 0.5, rate), rate);
    for (const auto& frame : inaudible.frames)
        EXPECT_FALSE(frame.voiced);
    const auto silent = track(std::vector<float>(22050, 0.0f), rate);
    // All-zero input has no finite level in decibels, so the tracker reports -200 instead of minus
    // infinity.
    EXPECT_EQ(silent.levelDb, -200.0f);
    for (const auto& frame : silent.frames)
        EXPECT_FALSE(frame.voiced);
}

TEST(PitchTracker, PeakLevelIsTheLoudestFortyMilliseconds)
{
    auto samples = sine(440.0, -40.0, 1.0, 44100.0);
    const auto loud = sine(440.0, -10.0, 0.1, 44100.0);
    // The loud stretch lasts 100 ms, so a 40 ms window of 1764 samples fits wholly inside it and
    // reads its full level, untouched by the quiet part.
    std::copy(loud.begin(), loud.end(), samples.begin() + 20000);
    EXPECT_NEAR(nurvo::peakLevelDb(samples.data(), static_cast<std::int64_t>(samples.size()), 44100.0), -13.0f, 0.1f);
    // 100 samples can't fill one 40 ms window, and the result is the level used for silence.
    EXPECT_EQ(nurvo::peakLevelDb(samples.data(), 100, 44100.0), -200.0f);
}

TEST(PitchTracker, WeakOddHarmonicsStillGiveTheTruePeriod)
{
    // 110 Hz with a weak fundamental and weak odd harmonics: the NSDF peaks at half the period
    // nearly as high as at the period itself; the half-period test moves the choice to the period.
    const double rate = 44100.0;
    std::vector<float> samples(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const double t = double(i) / rate;
        samples[i] = static_cast<float>(0.1 * (0.35 * std::sin(2 * std::numbers::pi * 110 * t)
                                               + std::sin(2 * std::numbers::pi * 220 * t)
                                               + 0.3 * std::sin(2 * std::numbers::pi * 330 * t)
                                               + 0.6 * std::sin(2 * std::numbers::pi * 440 * t)));
    }
    const auto frames = settled(track(samples, rate));
    ASSERT_FALSE(frames.empty());
    std::size_t voiced = 0;
    for (const auto& frame : frames)
        if (frame.voiced)
        {
            ++voiced;
            // 110 Hz is note 45. Choosing the half period would give 57, an octave too high, and
            // fail here.
            EXPECT_NEAR(frame.pitch, 45.0f, 0.1f) << frame.position;
        }
    // The pitch is checked only on voiced frames, so this count keeps the test from passing when
    // most frames are unvoiced.
    EXPECT_GT(voiced, frames.size() * 9 / 10);
}

TEST(PitchTracker, LargeJumpLandsCleanlyOnTheNewPitch)
{
    const double rate = 44100.0;
    auto samples = sine(220.0, -20.0, 0.5, rate);
    // 349.23 Hz is note 65, eight semitones above 57. A blend of the two, such as 61, is more than
    // one semitone from both and fails below.
    const auto higher = sine(349.23, -20.0, 0.5, rate);
    samples.insert(samples.end(), higher.begin(), higher.end());
    const auto result = track(samples, rate);
    const auto change = static_cast<std::int64_t>(0.5 * rate);
    for (const auto& frame : settled(result))
    {
        if (!frame.voiced)
            continue;
        // Frames whose window straddles the change may sit between; none strays further.
        EXPECT_TRUE(std::fabs(frame.pitch - 57.0f) < 1.0f || std::fabs(frame.pitch - 65.0f) < 1.0f)
            << frame.position << " " << frame.pitch;
        // 700 samples are about 16 ms. Earlier frames must hold the old pitch closely, and frames
        // over 20 ms after the change must hold the new one.
        if (frame.position < change - 700)
        {
            EXPECT_NEAR(frame.pitch, 57.0f, 0.3f) << frame.position;
        }
        if (frame.position > change + static_cast<std::int64_t>(0.02 * rate))
        {
            EXPECT_NEAR(frame.pitch, 65.0f, 0.3f) << frame.position;
        }
    }
}

TEST(PitchTracker, CancelBeforeTheCallGivesNoFrames)
{
    const auto samples = sine(220.0, -20.0, 0.5, 44100.0);
    // The flag is set before the call, so tracking must stop before it stores its first frame.
    std::atomic<bool> cancel{true};
    const auto result = nurvo::trackPitch(samples.data(), static_cast<std::int64_t>(samples.size()), 44100.0, 75.0f,
                                          1100.0f, &cancel, nullptr);
    EXPECT_TRUE(result.frames.empty());
}

} // namespace
