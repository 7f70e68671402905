/*
 * Checks the tempo estimator from its smallest parts up to whole signals: the Fourier transform,
 * loop-length arithmetic, ratio matching, the reconciling of a detection with a hint, and the
 * complete estimate. Signals are generated in memory by clickTrack and silence, and expectEstimate
 * compares the three result fields in one call. Click tracks exercise beat detection, while silent
 * buffers leave just the loop length and the hint to decide. Calls to reconcileTempo pass made-up
 * detections, so its rules are tested without audio.
 */
#include "engine/analysis/TempoEstimate.h"
#include "engine/analysis/TempoFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace
{

namespace tempo = nurvo::tempo;

constexpr double rate = 44100.0;

juce::AudioBuffer<float> silence(double seconds, int channels = 1)
{
    // Rounds instead of truncating, so a length such as 19.2 s becomes 846720 samples even if the
    // product lands just below it.
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(std::lround(seconds * rate)));
    buffer.clear();
    return buffer;
}

// Short decaying noise bursts on every beat, starting at firstBeat seconds.
juce::AudioBuffer<float> clickTrack(double bpm, double seconds, double firstBeat, int channels = 1)
{
    juce::AudioBuffer<float> buffer = silence(seconds, channels);
    // The seed is fixed, so two calls with the same timing give identical clicks. The mono and
    // stereo comparison depends on this.
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const int burst = static_cast<int>(0.02 * rate);
    // Beats are spaced by 60 / bpm, for example 0.46875 s at 128 BPM. The last burst may run past
    // the end, so the inner loop also stops at the buffer's length.
    for (double beat = firstBeat; beat < seconds; beat += 60.0 / bpm)
    {
        const int start = static_cast<int>(std::lround(beat * rate));
        for (int i = 0; i < burst && start + i < buffer.getNumSamples(); ++i)
        {
            // Drawn once per sample, before the channel loop, so the channels are equal and the
            // noise sequence doesn't depend on their number. The level falls to 1/e after 4 ms,
            // about 176 samples.
            const float value = 0.5f * noise(generator) * std::exp(-static_cast<float>(i) / (0.004f * 44100.0f));
            for (int channel = 0; channel < channels; ++channel)
                buffer.setSample(channel, start + i, value);
        }
    }
    return buffer;
}

void expectEstimate(const tempo::TempoEstimate& actual, double bpm, double downbeat, bool confident)
{
    // Tolerates a few units in the last place, so callers have to expect the rounded tempo and the
    // snapped downbeat, not approximate ones.
    EXPECT_DOUBLE_EQ(actual.bpm, bpm);
    EXPECT_DOUBLE_EQ(actual.downbeatSeconds, downbeat);
    EXPECT_EQ(actual.confident, confident);
}

TEST(TempoFft, MatchesTheDirectTransform)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const std::size_t size : {1u, 2u, 8u, 64u})
    {
        std::vector<std::complex<double>> data(size);
        for (auto& x : data)
            x = {value(generator), value(generator)};
        // This copy and the next are taken before the transform, which overwrites its argument.
        std::vector<std::complex<float>> single(data.begin(), data.end());
        const auto input = data;
        tempo::fft(data);
        tempo::fft(single);
        for (std::size_t k = 0; k < size; ++k)
        {
            std::complex<double> expected = 0.0;
            for (std::size_t n = 0; n < size; ++n)
                expected += input[n] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * n) / double(size));
            // Bins are compared unscaled, as the direct sum has no 1/N factor. The bound for float
            // is far wider because single precision carries about seven digits.
            EXPECT_NEAR(std::abs(data[k] - expected), 0.0, 1e-12) << "size " << size << " bin " << k;
            EXPECT_NEAR(std::abs(std::complex<double>(single[k]) - expected), 0.0, 1e-5);
        }
    }
}

TEST(TempoEstimate, ClickTracksGiveTheirTempoAndFirstBeat)
{
    struct Case
    {
        double bpm;
        double seconds;
        double firstBeat;
    };
    // None of these lengths may pass as a loop. Eight bars in 20.3 s would be 94.58 BPM and in
    // 21.7 s 88.48, neither whole. 60 s at 128 BPM is exactly 32 bars, but it exceeds the 48 s
    // loop limit, so confident stays false there too.
    for (const Case c : {Case{128.0, 20.3, 0.2}, Case{100.0, 21.7, 0.35}, Case{128.0, 60.0, 0.1}})
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, " << c.seconds << " s");
        const auto result = tempo::estimate(clickTrack(c.bpm, c.seconds, c.firstBeat), rate, nullptr, 0.0);
        EXPECT_DOUBLE_EQ(result.bpm, c.bpm);
        EXPECT_NEAR(result.downbeatSeconds, c.firstBeat, 0.015);
        EXPECT_FALSE(result.confident);

        // The temporary click track lives until the end of this full expression, so its read
        // pointer stays valid during the call.
        const auto detection = tempo::detectBeat(
            clickTrack(c.bpm, c.seconds, c.firstBeat).getReadPointer(0),
            static_cast<std::int32_t>(std::lround(c.seconds * rate)), rate, nullptr);
        // The raw detection may be off by up to 0.1 BPM, whereas the estimate above has to hit the
        // tempo itself: the rounding happens between the two.
        EXPECT_NEAR(detection.bpm, c.bpm, 0.1);
        EXPECT_GE(detection.phaseContrast, 2.2);
        EXPECT_GE(detection.periodicity, 0.25);
    }
}

TEST(TempoEstimate, MonoAndEqualStereoAgree)
{
    const auto mono = tempo::estimate(clickTrack(128.0, 20.3, 0.2, 1), rate, nullptr, 0.0);
    const auto stereo = tempo::estimate(clickTrack(128.0, 20.3, 0.2, 2), rate, nullptr, 0.0);
    // Compared exactly, since two identical channels have to lead to the same result as one.
    EXPECT_EQ(mono.bpm, stereo.bpm);
    EXPECT_EQ(mono.downbeatSeconds, stereo.downbeatSeconds);
    EXPECT_EQ(mono.confident, stereo.confident);
}

TEST(TempoEstimate, SilentFilesTakeTheLoopLengthAndTheHint)
{
    struct Case
    {
        double seconds;
        double hint;
        double bpm;
        bool confident;
    };
    // Columns are length, hint, expected tempo and confidence. With four beats to a bar, n bars in
    // s seconds give 240 * n / s BPM: 19.2 s and eight bars give 100, while 19.5 s gives 98.46 and
    // is refused. A hint of 30 would fit 16 s as exactly two bars, so that row fails if the range
    // check on hints is lost.
    const Case cases[] = {
        {2.0, 0.0, 120.0, true},   // one bar at 120, too short to detect anything
        {19.2, 0.0, 100.0, true},  // eight bars at 100
        {19.5, 0.0, 0.0, false},   // no whole number of bars
        {2.4, 0.0, 100.0, true},   // one bar at 100
        {2.4, 50.0, 50.0, true},   // no bar count fits 50, but the loop is twice the hint
        {2.4, 200.0, 200.0, true}, // two bars at 200
        {16.0, 120.0, 120.0, true},
        {16.0, 30.0, 120.0, true},  // out-of-range hints are ignored
        {16.0, 310.0, 120.0, true},
        {60.0, 0.0, 0.0, false},   // longer than 48 s: never a loop
        {64.0, 60.0, 60.0, true},  // ... but a hint that fits 16 bars still holds
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, hint " << c.hint);
        expectEstimate(tempo::estimate(silence(c.seconds), rate, nullptr, c.hint), c.bpm, 0.0, c.confident);
    }
}

TEST(TempoEstimate, LoopTempoTable)
{
    // The second argument is the beats per bar: 8 bars of 4 are 32 beats, and 32 * 60 / 19.2 =
    // 100.
    const auto eightBars = tempo::loopTempo(19.2, 4.0);
    EXPECT_TRUE(eightBars.found);
    EXPECT_EQ(eightBars.bars, 8);
    EXPECT_DOUBLE_EQ(eightBars.beats, 32.0);
    EXPECT_DOUBLE_EQ(eightBars.bpm, 100.0);
    EXPECT_TRUE(eightBars.wholeBpm);
    EXPECT_FALSE(tempo::loopTempo(19.5, 4.0).wholeBpm);
    EXPECT_FALSE(tempo::loopTempo(48.1, 4.0).found);
    EXPECT_FALSE(tempo::loopTempo(0.0, 4.0).found);
    // NaN compares false with everything, so a plain "less than or equal to zero" test would let
    // it through.
    EXPECT_FALSE(tempo::loopTempo(std::nan(""), 4.0).found);
    EXPECT_FALSE(tempo::loopTempo(10.0, -4.0).found);
}

TEST(TempoEstimate, HintIsTakenForRelatedDetectedTempi)
{
    // Against the hint of 120 these are the ratios 1/2, 2/3, 3/4, 4/5, 1, 4/3 and 3/2, each also
    // tried 0.4 % off to either side.
    for (const double detected : {60.0, 80.0, 90.0, 96.0, 120.0, 160.0, 180.0})
        for (const double drift : {0.996, 1.0, 1.004})
        {
            SCOPED_TRACE(detected * drift);
            // 16 s at 120 BPM is 32 beats, or eight whole bars, so the result is a confident loop
            // and the detected phase of 0.2 s gives way to a downbeat at zero.
            expectEstimate(tempo::reconcileTempo({detected * drift, 0.2, 0.5, 3.0}, 16.0, 120.0), 120.0, 0.0, true);
        }
    expectEstimate(tempo::reconcileTempo({}, 16.0, 120.0), 120.0, 0.0, true);
    // 100 is no simple ratio of 120: the detection stands.
    expectEstimate(tempo::reconcileTempo({100.0, 0.3, 0.5, 3.0}, 16.0, 120.0), 100.0, 0.3, false);
}

TEST(TempoEstimate, RoundingAndPhaseSnapping)
{
    // The 60 s length keeps the loop rule out, leaving rounding alone: 128.04 goes to the whole
    // number, 128.2 is too far from one, 127.456 keeps two decimals, and 30 is out of range and
    // gives no tempo.
    expectEstimate(tempo::reconcileTempo({128.04, 0.2, 0.5, 3.0}, 60.0, 0.0), 128.0, 0.2, false);
    expectEstimate(tempo::reconcileTempo({128.2, 0.2, 0.5, 3.0}, 60.0, 0.0), 128.2, 0.2, false);
    expectEstimate(tempo::reconcileTempo({127.456, 0.2, 0.5, 3.0}, 60.0, 0.0), 127.46, 0.2, false);
    expectEstimate(tempo::reconcileTempo({30.0, 0.2, 0.5, 3.0}, 60.0, 0.0), 0.0, 0.0, false);
    // A beat at 120 BPM lasts 0.5 s, so these phases lie 5 % of a beat after one beat and 5 %
    // before the next. Both count as on the beat and snap to zero.
    expectEstimate(tempo::reconcileTempo({120.0, 0.05 * 0.5, 0.5, 3.0}, 60.0, 0.0), 120.0, 0.0, false);
    expectEstimate(tempo::reconcileTempo({120.0, 0.95 * 0.5, 0.5, 3.0}, 60.0, 0.0), 120.0, 0.0, false);
    // A snapped phase on a loop-compatible detection takes the loop tempo.
    expectEstimate(tempo::reconcileTempo({99.8, 0.01, 0.5, 3.0}, 19.2, 0.0), 100.0, 0.0, true);
}

TEST(TempoEstimate, RatioMatch)
{
    EXPECT_TRUE(tempo::ratioMatch(120.0, 120.0, false));
    // 60.3 is 0.5 % above half of 120 and still matches; 121, at 0.83 % above, doesn't.
    EXPECT_TRUE(tempo::ratioMatch(60.3, 120.0, false));
    EXPECT_TRUE(tempo::ratioMatch(90.0, 120.0, false));
    // The ratio 4/5 counts only when the last argument is true; 3/4 above counts without it.
    EXPECT_FALSE(tempo::ratioMatch(96.0, 120.0, false));
    EXPECT_TRUE(tempo::ratioMatch(96.0, 120.0, true));
    EXPECT_FALSE(tempo::ratioMatch(121.0, 120.0, true));
}

TEST(TempoEstimate, CancelGivesTheEmptyResult)
{
    // Set before the calls, so the outcome doesn't depend on timing.
    std::atomic<bool> cancel{true};
    expectEstimate(tempo::estimate(clickTrack(128.0, 20.3, 0.2), rate, &cancel, 0.0), 0.0, 0.0, false);
    // Cancelling wins over the loop rule.
    expectEstimate(tempo::estimate(silence(19.2), rate, &cancel, 0.0), 0.0, 0.0, false);
    const auto clicks = clickTrack(128.0, 20.3, 0.2);
    const auto detection = tempo::detectBeat(clicks.getReadPointer(0), clicks.getNumSamples(), rate, &cancel);
    EXPECT_EQ(detection.bpm, 0.0);
    EXPECT_EQ(detection.periodicity, 0.0);
}

TEST(TempoEstimate, BadInputGivesNoTempo)
{
    // Even a valid hint gives no tempo without samples.
    expectEstimate(tempo::estimate(juce::AudioBuffer<float>(), rate, nullptr, 120.0), 0.0, 0.0, false);
    // The same silence at a proper rate gives 120 BPM from its length, so here the zero rate alone
    // causes the empty result.
    expectEstimate(tempo::estimate(silence(2.0), 0.0, nullptr, 0.0), 0.0, 0.0, false);
    EXPECT_EQ(tempo::detectBeat(nullptr, 100, rate, nullptr).bpm, 0.0);
}

} // namespace
