/*
 * Drives a PreviewPlayer from a single thread: a request such as play, stop or seek is made, then
 * renderPreview runs the audio side, so the order of the hand-over is fixed. Many tests run at
 * 1000 Hz, where one sample is one millisecond, and play a ramp whose sample values reveal which
 * source index was heard. A listen mix of 0 leaves only the audio and 100 only the notes, which
 * isolates what is measured.
 */
#include "plugin/processor/PreviewPlayer.h"
#include "plugin/processor/tests/support/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

using nurvo::preview::PreviewEvent;
using nurvo::preview::PreviewPlayer;
using nurvo::test::audioSchedule;
using nurvo::test::makeAudio;
using nurvo::test::renderPreview;

// Index of "Sine" in the sound list. The level tests use it because its peak is known.
constexpr int sineSound = 9;

// Every sample different and exact in float: (index + 1) / 16384.
float ramp(int, int index)
{
    // Dividing by a power of two keeps the value exact, so it can be compared with == and turned
    // back into an index by x * 16384 - 1. Adding one keeps index 0 distinct from silence.
    return static_cast<float>(index + 1) / 16384.0f;
}

// Covers from up to but not including to, and stops at the end of the samples. An empty range
// gives 0.
float peakOf(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

TEST(PreviewPlayerTest, EqualRatesCopyTheAudioExactly)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(2 * 8192);
    for (auto& v : values)
        v = uniform(random);
    const auto audio = makeAudio(44100.0, 2, 8192, [&](int c, int i) { return values[std::size_t(c * 8192 + i)]; });

    PreviewPlayer player;
    player.prepare(44100.0);
    player.setSchedule(audioSchedule(audio));
    ASSERT_NE(player.play(0.0, 0.0, 0.0), 0);
    const auto out = renderPreview(player, 4096);
    // After the 5 ms fade-in every sample is the source sample itself.
    for (std::size_t i = 221; i < 4096; ++i)
    {
        // 5 ms at 44100 Hz is 220.5 samples, so 221 is the first index past the fade. Exact
        // equality demands a gain of exactly 1 and no interpolation at equal rates.
        ASSERT_EQ(out.left[i], audio->buffer.getSample(0, int(i))) << i;
        ASSERT_EQ(out.right[i], audio->buffer.getSample(1, int(i))) << i;
    }
    // Ten samples in, the fade has reached only about a twentieth of full level. The small
    // constant covers a random source sample close to zero.
    EXPECT_LT(std::abs(out.left[10]), std::abs(audio->buffer.getSample(0, 10)) * 0.1f + 1e-9f);
}

TEST(PreviewPlayerTest, OtherSourceRatesAreInterpolated)
{
    // A 1 kHz mono sine at 48 kHz played on a 44.1 kHz output, on both sides.
    const auto audio = makeAudio(48000.0, 1, 48000,
                                 [](int, int i) { return static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)); });
    PreviewPlayer player;
    player.prepare(44100.0);
    player.setSchedule(audioSchedule(audio));
    player.play(0.0, 0.0, 0.0);
    const auto out = renderPreview(player, 8192);
    double worst = 0.0;
    for (std::size_t i = 300; i < 8192; ++i)
    {
        // Expected value at the same moment in time, not at the same index: output sample 441 is
        // 10 ms, which is source sample 480.
        const double expected = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0);
        worst = std::max(worst, std::abs(out.left[i] - expected));
        ASSERT_EQ(out.left[i], out.right[i]);
    }
    // Straight-line interpolation would be wrong by up to about (2 * pi / 48)^2 / 8 = 0.002 here,
    // ten times this limit, so a better method is required.
    EXPECT_LT(worst, 2e-4);
}

TEST(PreviewPlayerTest, ListenMixAndPartVolumesScaleAudioAndNotes)
{
    struct Case
    {
        const char* what;
        float listenMix;
        // Entry 0 is the audio's volume in dB, and entries 1 to 3 belong to the note lanes with
        // the same numbers.
        PreviewPlayer::PartVolumes volumes;
        std::int64_t noteLane;
        double audioGain;
        double notesGain;
    };
    // In the middle of the mix both sides get the square root of one half, so their powers add up
    // to 1.
    const double half = std::sqrt(0.5);
    // Gains multiply: at mix 50 with the audio at -6 dB the gain is 0.707 * 0.501 = 0.354, so a
    // source of 0.5 is expected at 0.177. The ends are special: -60 dB means exactly 0 rather than
    // 0.001, and +10 dB counts as +6 dB, a factor of about 2.
    const Case cases[] = {
        {"audio only", 0.0f, {0, 0, 0, 0}, 1, 1.0, 0.0},
        {"notes only", 100.0f, {0, 0, 0, 0}, 2, 0.0, 1.0},
        {"equal power middle", 50.0f, {0, 0, 0, 0}, 3, half, half},
        {"out of range mix clamps", 140.0f, {0, 0, 0, 0}, 1, 0.0, 1.0},
        {"audio at -6 dB", 50.0f, {-6, 0, 0, 0}, 1, half * std::pow(10.0, -6.0 / 20.0), half},
        {"vocals at -12 dB", 50.0f, {0, -12, 0, 0}, 1, half, half * std::pow(10.0, -12.0 / 20.0)},
        {"another part's volume leaves the note", 50.0f, {0, -12, 0, 0}, 2, half, half},
        {"-60 dB is silence", 50.0f, {-60, 0, 0, -60}, 3, 0.0, 0.0},
        {"+10 dB is held at +6 dB", 50.0f, {10, 0, 10, 0}, 2, half * std::pow(10.0, 0.3), half * std::pow(10.0, 0.3)},
    };
    const float notePeak = 0.25f * 0.35f; // a Sine note at full velocity
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            PreviewPlayer player;
            // A constant source makes any sample after the fade-in a direct reading of the gain.
            player.setSchedule(audioSchedule(makeAudio(44100.0, 2, 44100, [](int, int) { return 0.5f; })));
            player.play(0.0, 0.0, 0.0);
            const auto out = renderPreview(player, 4096, c.listenMix, c.volumes);
            EXPECT_NEAR(out.left[3000], 0.5 * c.audioGain, 1e-6);
            EXPECT_NEAR(out.right[3000], 0.5 * c.audioGain, 1e-6);
        }
        {
            PreviewPlayer player;
            auto schedule = std::make_unique<nurvo::preview::PreviewSchedule>();
            // With no audio the length is set by hand. One second is longer than the 8192 samples
            // rendered, so the note is still held while its peak is measured.
            schedule->lengthSeconds = 1.0;
            schedule->events = {PreviewEvent{0.0, 1.0, 69, 127, sineSound, c.noteLane}};
            player.setSchedule(std::move(schedule));
            player.play(0.0, 0.0, 0.0);
            const auto out = renderPreview(player, 8192, c.listenMix, c.volumes);
            // Skips the first 1000 samples to leave out the note's attack. Pitch 69 repeats about
            // every 100 samples, so the rest contains many full peaks.
            EXPECT_NEAR(peakOf(out.left, 1000, 8192), notePeak * c.notesGain, notePeak * 1e-3);
            EXPECT_EQ(out.left, out.right);
        }
    }
}

TEST(PreviewPlayerTest, VolumeChangesRampOverTenMillisecondsWhilePlaying)
{
    PreviewPlayer player;
    player.setSchedule(audioSchedule(makeAudio(44100.0, 1, 44100, [](int, int) { return 1.0f; })));
    player.play(0.0, 0.0, 0.0);
    // Gets past the fade-in, so the next render shows the volume ramp alone.
    renderPreview(player, 1024);
    const auto out = renderPreview(player, 1024, 0.0f, {-60.0f, 0, 0, 0});
    // 10 ms at 44100 Hz is 441 equal steps, and the first sample is already one step down. Index
    // 220 is therefore at 1 - 221/441, about 0.499, and index 440 is the first at zero. The step
    // count depends on the player running at 44100 Hz without a prepare call.
    EXPECT_NEAR(out.left[0], 1.0 - 1.0 / 441.0, 1e-6);
    EXPECT_NEAR(out.left[220], 1.0 - 221.0 / 441.0, 1e-6);
    EXPECT_EQ(out.left[440], 0.0f);
    EXPECT_EQ(out.left[1000], 0.0f);
}

TEST(PreviewPlayerTest, RangeStartsAtItsStartAndLoopsWithoutAFade)
{
    const auto audio = makeAudio(1000.0, 1, 12000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));
    // Played from 10 s with the range 4 to 8 s: it starts at 4 s.
    ASSERT_NE(player.play(10.0, 4.0, 8.0), 0);
    const auto out = renderPreview(player, 9000, 0.0f, {0, 0, 0, 0}, 256);
    // The fade-in takes five samples at 1000 Hz, so checking starts at 5. At k = 4000 the source
    // index is back at 4000 and must be at full level at once, which rules out a fade or a gap at
    // the loop point.
    for (std::size_t k = 5; k < 9000; ++k)
        ASSERT_EQ(out.left[k], ramp(0, 4000 + int(k % 4000))) << k;
    EXPECT_TRUE(player.isPlaying());
    // 9000 samples are two passes of 4 s and one more second, so the head stands at 4 + 1 = 5.
    EXPECT_NEAR(player.position(), 5.0, 1e-9);
}

TEST(PreviewPlayerTest, EndingAndStoppingReturnThePlayHeadToThePlayPosition)
{
    const auto audio = makeAudio(1000.0, 1, 3000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));

    // Reaching the end of the audio.
    player.play(2.0, 0.0, 0.0);
    // Starting at 2 s in 3 s of audio leaves 1000 samples, so the last 200 rendered are silent.
    auto out = renderPreview(player, 1200, 0.0f, {0, 0, 0, 0}, 100);
    EXPECT_EQ(out.left[500], ramp(0, 2500));
    EXPECT_EQ(out.left[1100], 0.0f);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.position(), 2.0);

    // Playing from the very end starts from the top.
    player.play(3.0, 0.0, 0.0);
    out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    EXPECT_EQ(out.left[50], ramp(0, 50));
    // Counted from the top: 100 samples are 0.1 s.
    EXPECT_NEAR(player.position(), 0.1, 1e-9);

    // The user's stop: the play head is back at once, the audio fades out over 5 ms.
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // The head returns to the position given to play, 3.0, although the sound started from the
    // top.
    EXPECT_DOUBLE_EQ(player.position(), 3.0);
    out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    // The output still holds the tail of the fade although isPlaying is already false. By index 5
    // the five steps are over.
    EXPECT_GT(out.left[0], 0.0f);
    EXPECT_EQ(out.left[5], 0.0f);
    EXPECT_DOUBLE_EQ(player.position(), 3.0);

    // Idle: the output is left as it was.
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    player.render(left.data(), right.data(), 64, 0.0f, {0, 0, 0, 0});
    // The buffer was filled with 0.5 beforehand, so this shows an idle render neither clears nor
    // adds to it.
    EXPECT_EQ(left, std::vector<float>(64, 0.5f));
}

TEST(PreviewPlayerTest, SeekFadesOutMovesAndFadesBackIn)
{
    const auto audio = makeAudio(1000.0, 1, 8000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));

    player.seek(4.0); // stopped: nothing happens
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.position(), 0.0);

    player.play(0.0, 0.0, 0.0);
    renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    player.seek(5.0);
    // The target is reported before any block has been rendered, though the sound has not moved
    // yet.
    EXPECT_DOUBLE_EQ(player.position(), 5.0);
    const auto out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    // The first sample still comes from the old place, index 100, one fade step down at a gain of
    // 0.8.
    EXPECT_NEAR(out.left[0], 0.8f * ramp(0, 100), 1e-7);
    // The fade reaches 0 after five steps of 0.2 (give or take the float rounding of the last one);
    // there the play head moves, and five samples later the audio plays at full level again.
    std::size_t jump = 4;
    // Finds the sample where the move happens, at index 4, 5 or 6 depending on rounding. The
    // checks below are measured from it, so they do not depend on which one it is.
    while (jump < 7 && out.left[jump] != 0.0f)
        ++jump;
    ASSERT_LT(jump, 7u);
    // Source index 5000 falls on the jump itself. The five-step fade-in follows, with one sample
    // more allowed for rounding.
    for (std::size_t j = jump + 6; j < 100; ++j)
        ASSERT_EQ(out.left[j], ramp(0, 5000 + int(j - jump))) << j;
    // Samples from the jump on count towards the new position: a jump at 4 gives 5.096.
    EXPECT_NEAR(player.position(), 5.0 + (100.0 - double(jump)) / 1000.0, 1e-9);
}

TEST(PreviewPlayerTest, FullRingIsReportedAndStopAndSeekAreNeverLost)
{
    const auto audio = makeAudio(1000.0, 1, 8000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));
    const auto first = player.play(0.0, 0.0, 0.0);
    ASSERT_NE(first, 0);
    // Lets the audio side take the play out of the ring, so the count below starts from an empty
    // one.
    renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);

    // Queues auditions until one is refused and returns how many fitted. Nothing is rendered in
    // between, so no room is freed while counting.
    auto fillRing = [&]
    {
        int queued = 0;
        while (player.audition(60, 100, 0, 1))
            ++queued;
        return queued;
    };
    EXPECT_EQ(fillRing(), static_cast<int>(PreviewPlayer::ringSize));
    // 0 means the play was refused. The playback already running, and its position, must be
    // unaffected.
    EXPECT_EQ(player.play(2.0, 0.0, 0.0), 0);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.position(), 0.1);

    // A seek while the ring is full still arrives (the auditions are not heard at listen mix 0).
    player.seek(5.0);
    auto out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    // Turns the sample back into its source index. With the jump at 4, 5 or 6, output sample 50
    // holds index 5046, 5045 or 5044, hence the tolerance of 1.
    EXPECT_NEAR(out.left[50] * 16384.0f - 1.0f, 5045.0f, 1.0f);

    fillRing();
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    out = renderPreview(player, 200, 0.0f, {0, 0, 0, 0}, 100);
    // Silence from index 5 on shows that the stop arrived although the ring was full when it was
    // made.
    EXPECT_EQ(peakOf(out.left, 5, 200), 0.0f);
    EXPECT_FALSE(player.isPlaying());

    // Once the ring has room again, play works as before.
    const auto next = player.play(1.0, 0.0, 0.0);
    // Play numbers grow, so a later play can be told from an earlier one.
    EXPECT_GT(next, first);
    out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    EXPECT_EQ(out.left[50], ramp(0, 1050));
}

TEST(PreviewPlayerTest, PlayThenStopBeforeTheAudioThreadRunsStaysStopped)
{
    const auto audio = makeAudio(1000.0, 1, 8000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));
    player.play(1.0, 0.0, 0.0);
    player.stop();
    const auto second = player.play(2.0, 0.0, 0.0);
    player.stop();
    auto out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    // Checked from index 0: not even the start of a fade-in may be heard from the two stopped
    // plays.
    EXPECT_EQ(peakOf(out.left, 0, 100), 0.0f);
    // The later play sets the position a stop returns to, even though it never sounded.
    EXPECT_DOUBLE_EQ(player.position(), 2.0);

    // A play after a stop in the same block is heard.
    player.play(3.0, 0.0, 0.0);
    out = renderPreview(player, 100, 0.0f, {0, 0, 0, 0}, 100);
    EXPECT_EQ(out.left[50], ramp(0, 3050));
    EXPECT_TRUE(player.isPlaying());
    // Shows the second play was accepted, so the silence above came from the stop and not from a
    // refused request.
    EXPECT_NE(second, 0);
}

TEST(PreviewPlayerTest, NewScheduleWithTheSameAudioKeepsRunning)
{
    const auto audio = makeAudio(1000.0, 1, 8000, ramp);
    PreviewPlayer player;
    player.prepare(1000.0);
    player.setSchedule(audioSchedule(audio));
    player.play(0.0, 0.0, 0.0);
    renderPreview(player, 500, 0.0f, {0, 0, 0, 0}, 100);

    player.releaseRetired();
    // The same audio object is passed with an added note. The note is not heard at listen mix 0,
    // so the output can be compared with the ramp alone.
    player.setSchedule(audioSchedule(audio, {PreviewEvent{0.7, 0.8, 57, 100, 0, 1}}));
    const auto out = renderPreview(player, 500, 0.0f, {0, 0, 0, 0}, 100);
    // Starts at the first sample: the swap may cause no fade, gap or repeat, and source index 500
    // must follow 499.
    for (std::size_t k = 0; k < 500; ++k)
        ASSERT_EQ(out.left[k], ramp(0, 500 + int(k))) << k;
}

TEST(PreviewPlayerTest, AuditionSoundsAQuarterSecondAndOutlivesAStop)
{
    PreviewPlayer player;
    player.prepare(44100.0);
    // No schedule has been set, so an audition must sound without one.
    ASSERT_TRUE(player.audition(69, 127, sineSound, 2));
    // A quarter second is 11025 samples and the 1764 after it are 40 ms, in which the note dies
    // away. The last 512 leave room to check for silence.
    auto out = renderPreview(player, 11025 + 1764 + 512, 100.0f);
    EXPECT_NEAR(peakOf(out.left, 1000, 11000), 0.25f * 0.35f, 1e-4);
    EXPECT_EQ(peakOf(out.left, 11025 + 1764 + 10, out.left.size()), 0.0f);

    // Silent audio lets the player run while the audition remains the only thing to be heard.
    player.setSchedule(audioSchedule(makeAudio(44100.0, 1, 44100, [](int, int) { return 0.0f; })));
    player.play(0.0, 0.0, 0.0);
    player.audition(69, 127, sineSound, 2);
    renderPreview(player, 512, 100.0f);
    player.stop();
    out = renderPreview(player, 4096, 100.0f);
    // After the 512 samples before the stop, this render ends at sample 4608, well inside the
    // quarter second, so the note must still be at full level.
    EXPECT_NEAR(peakOf(out.left, 1000, 4096), 0.25f * 0.35f, 1e-4);
}

} // namespace
