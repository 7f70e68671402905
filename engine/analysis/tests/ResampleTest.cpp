/*
 * Tests sample rate conversion: which arguments it refuses, how long its output is, and how well
 * it treats the signal. Tones and an impulse go through resample, and the result is measured for
 * level, timing and leftover energy. The refusal tests compare exact messages, which also shows
 * the order of the checks.
 */
#include "engine/analysis/Resample.h"

#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace nurvo
{
namespace
{

std::vector<float> sine(double frequency, double rate, std::size_t count, double amplitude = 0.5)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return samples;
}

// Amplitude of one frequency by correlation with a sine and a cosine, away from the edges.
double amplitudeAt(const std::vector<float>& samples, double frequency, double rate)
{
    // A tenth is dropped at both ends, where the filter sees the signal's start or end and the
    // level isn't steady.
    const std::size_t margin = samples.size() / 10;
    double sineSum = 0.0;
    double cosineSum = 0.0;
    for (std::size_t i = margin; i < samples.size() - margin; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * frequency * i / rate;
        sineSum += samples[i] * std::sin(phase);
        cosineSum += samples[i] * std::cos(phase);
    }
    const double count = static_cast<double>(samples.size() - 2 * margin);
    // Against a matching wave, a tone of amplitude A averages A / 2, hence the factor 2. Combining
    // the sine and cosine sums makes the result independent of the tone's phase.
    return 2.0 * std::hypot(sineSum, cosineSum) / count;
}

// Catches Error alone. Another exception type leaves the helper and fails the test through gtest.
void expectThrowsMessage(const std::function<void()>& call, const char* message)
{
    try
    {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), message);
    }
}

TEST(Resample, RefusesRatesThatAreNotPositive)
{
    const float one = 0.25f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& rates : {std::pair{0.0, 44100.0}, {44100.0, 0.0}, {-48000.0, 44100.0}, {nan, 22050.0},
                              {44100.0, nan}})
    {
        expectThrowsMessage([&] { resample(&one, 1, rates.first, rates.second); },
                            "nurvo::resample: sample rates must be positive");
        // Empty input with a null pointer must still be refused, so the rates are checked before
        // the shortcut for no samples.
        expectThrowsMessage([&] { resample(nullptr, 0, rates.first, rates.second); },
                            "nurvo::resample: sample rates must be positive");
    }
}

TEST(Resample, OutputLengthRoundsHalvesUp)
{
    struct Case
    {
        std::size_t count;
        double in;
        double out;
        std::size_t expected;
    };
    // The length is count * out / in, rounded: 7 samples at half the rate give 3.5 and so 4, and
    // 100 samples from 48000 to 44100 Hz give 91.875 and so 92. A single sample halved gives 0.5
    // and still yields one.
    for (const Case& c : {Case{1, 44100, 22050, 1}, Case{44101, 44100, 22050, 22051}, Case{0, 48000, 44100, 0},
                          Case{48000, 48000, 44100, 44100}, Case{48001, 48000, 44100, 44101},
                          Case{7, 44100, 22050, 4}, Case{100, 48000, 44100, 92}})
    {
        const std::vector<float> input(c.count, 0.1f);
        EXPECT_EQ(resample(input.data(), c.count, c.in, c.out).size(), c.expected)
            << c.count << " samples " << c.in << " -> " << c.out;
    }
}

TEST(Resample, EqualRatesCopyExactly)
{
    // 7.0 lies far outside the usual range of -1 to 1 and must come back unclipped, and the tiny
    // 1e-30 must not be lost.
    const std::vector<float> input = {0.1f, -0.3f, 1e-30f, 7.0f, -0.0f};
    EXPECT_EQ(resample(input.data(), input.size(), 32000, 32000), input);
}

TEST(Resample, RefusesInputsOfTwoToTheThirtySamples)
{
    // The length is checked before a sample is read, so a one-sample buffer stands in for the input.
    const float one = 0.0f;
    expectThrowsMessage([&] { resample(&one, std::size_t{1} << 30, 48000, 44100); },
                        "nurvo::resample: input too long");
    // The limit covers the output too: one sample from 1 Hz to 2e9 Hz would become two billion,
    // more than 2^30.
    expectThrowsMessage([&] { resample(&one, 1, 1, 2e9); }, "nurvo::resample: input too long");
}

TEST(Resample, KeepsPassBandAndTimingAndRejectsAliases)
{
    // 48 kHz to 44.1 kHz: a 1 kHz tone keeps its level, and an impulse keeps its time.
    const auto tone = sine(1000.0, 48000.0, 48000);
    const auto converted = resample(tone.data(), tone.size(), 48000, 44100);
    // The tolerance is one part in ten thousand of the level, under 0.001 dB.
    EXPECT_NEAR(amplitudeAt(converted, 1000.0, 44100.0), 0.5, 0.5e-4);

    std::vector<float> impulse(48000, 0.0f);
    impulse[24000] = 1.0f;
    const auto moved = resample(impulse.data(), impulse.size(), 48000, 44100);
    const auto peak = std::max_element(moved.begin(), moved.end()) - moved.begin();
    // Sample 24000 at 48 kHz is half a second, which is sample 22050 at the new rate. A filter
    // delay left in the output would move the peak.
    EXPECT_EQ(peak, 22050);

    // 44.1 kHz to 22.05 kHz: a 15 kHz tone lies above the new Nyquist frequency and must vanish.
    const auto high = sine(15000.0, 44100.0, 44100);
    const auto halved = resample(high.data(), high.size(), 44100, 22050);
    double energy = 0.0;
    for (std::size_t i = 2205; i < halved.size() - 2205; ++i)
        energy += double(halved[i]) * halved[i];
    // 4410 is the 2205 samples skipped at both ends, so this is a mean square. The added 1e-30
    // keeps the logarithm finite when the output is exactly zero.
    EXPECT_LT(10.0 * std::log10(energy / (halved.size() - 4410) + 1e-30), -120.0);
}

} // namespace
} // namespace nurvo
