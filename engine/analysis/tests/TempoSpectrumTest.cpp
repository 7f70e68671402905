/*
 * Compares the fast spectral pass of the tempo analysis with slow, simple calculations. The first
 * test holds logOnePlus against the long double logarithm. The second runs plainEnvelopes, which
 * takes one frame at a time through fft and logOnePlus, and demands exactly the same flux and rise
 * from spectralEnvelopes. As both sides of that comparison use logOnePlus, an error in it shows up
 * in the first test and not in the second.
 */
#include "engine/analysis/TempoSpectrum.h"

#include "engine/analysis/TempoFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace nurvo::tempo
{
namespace
{

TEST(TempoSpectrum, LogOnePlusRoundsToTheNearestFloatButNextToAHalfway)
{
    // A new seed for each run widens the coverage over time. It is printed so that a failing run
    // can be repeated by putting the number in here.
    const unsigned seed = std::random_device{}();
    std::printf("log1p seed %u\n", seed);
    std::mt19937 random(seed);
    // Both sides of the series' end at 2^-7, tiny values, exact powers of two, values past 2^53 where 1 + x
    // rounds, a wide spread of floats and the magnitudes of spectra as the pass scales them.
    std::vector<float> values{0.0f,         1e-30f,  0x1p-29f, 0x1p-20f, 0x1p-7f, 0.0078125001f, 0.0078124f,
                              0.41421f,     1.0f,    3.0f,     7.0f,     0x1p24f, 0x1p53f,       0x1p60f,
                              3.4028235e38f};
    // The upper bound is the bit pattern of the largest finite float. Drawing bit patterns instead
    // of values spreads the samples evenly over the exponents, with no negatives, infinities or
    // NaNs.
    std::uniform_int_distribution<std::uint32_t> bits(0, 0x7f7fffff);
    for (int i = 0; i < 3000000; ++i)
    {
        const std::uint32_t word = bits(random);
        float value;
        std::memcpy(&value, &word, sizeof value);
        values.push_back(value);
    }
    std::uniform_real_distribution<float> magnitude(0.0f, 1200.0f);
    for (int i = 0; i < 1000000; ++i)
        values.push_back(100.0f * magnitude(random));
    std::size_t far = 0, beside = 0;
    for (const float x : values)
    {
        const long double exact = log1pl(x);
        // Rounding the wider result to float gives the reference value; an exact match needs no
        // further check.
        const float nearest = static_cast<float>(exact);
        const float value = logOnePlus(x);
        if (value == nearest)
            continue;
        // Only a neighbour of the nearest float, and only where the exact value lies next to halfway.
        const long double halfway = (static_cast<long double>(value) + nearest) / 2;
        const bool neighbour = value == std::nextafter(nearest, value > nearest ? 1e39f : -1e39f);
        // Neighbouring floats differ by at least about 2^-24 of their value, so 2^-40 allows a
        // miss only within a tiny fraction of one step around the halfway point.
        far += !neighbour || std::abs(exact - halfway) > 0x1p-40L * std::abs(exact);
        ++beside;
    }
    EXPECT_EQ(far, 0u);
    // There are 4000015 values and the division is in integers, so fewer than 40 may differ from
    // the nearest float.
    EXPECT_LT(beside, values.size() / 100000) << "next to halfway only by chance";
    EXPECT_EQ(logOnePlus(0.0f), 0.0f);
    // Adding 1 to so small a number gives exactly 1, so a plain log(1 + x) would return zero here.
    EXPECT_EQ(logOnePlus(1e-30f), 1e-30f);
    EXPECT_EQ(logOnePlus(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, so it can't be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(logOnePlus(std::numeric_limits<float>::quiet_NaN())));
}

// The envelopes as the spectral pass states them, one frame at a time through tempo::fft.
void plainEnvelopes(const SpectralPass& pass, const std::vector<float>& samples, std::int32_t frames,
                    std::vector<double>& flux, std::vector<double>& rise)
{
    // The window's length sets the frame size. The caller has to supply at least (frames - 1) *
    // hop + n samples, and empty output vectors, since values are appended.
    const auto n = static_cast<int>(pass.window.size());
    std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(n));
    // A real signal has a mirrored spectrum, so the bins from 0 to n / 2 hold all of it.
    std::vector<float> logs(static_cast<std::size_t>(n / 2 + 1)), previous(logs.size());
    double previousLow = 0.0;
    for (int frame = 0; frame < frames; ++frame)
    {
        for (int j = 0; j < n; ++j)
            spectrum[static_cast<std::size_t>(j)] = {samples[static_cast<std::size_t>(frame * pass.hop + j)] *
                                                         pass.window[static_cast<std::size_t>(j)] *
                                                         pass.levelScale,
                                                     0.0f};
        fft(spectrum);
        double lowEnergy = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            // The magnitude is computed in double and rounded to float once. Doing this in another
            // order would change last bits, which the exact comparison below would report.
            const double re = spectrum[static_cast<std::size_t>(k)].real();
            const double im = spectrum[static_cast<std::size_t>(k)].imag();
            const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im));
            logs[static_cast<std::size_t>(k)] = logOnePlus(100.0f * magnitude);
            // Bin 0, the constant part of the signal, is left out of the low band.
            if (k >= 1 && k <= pass.lowBandTop)
                lowEnergy += static_cast<double>(magnitude) * static_cast<double>(magnitude);
        }
        const double low = std::sqrt(lowEnergy);
        // The first frame has no predecessor, so each envelope has frames - 1 entries.
        if (frame >= 1)
        {
            double change = 0.0;
            for (std::size_t k = 0; k < logs.size(); ++k)
                change += std::max(0.0f, logs[k] - previous[k]);
            flux.push_back(change);
            rise.push_back(std::max(0.0, low - previousLow));
        }
        // The old buffer is reused for the next frame, which overwrites all of its bins before
        // reading them.
        std::swap(logs, previous);
        previousLow = low;
    }
}

TEST(TempoSpectrum, EightFramesAtATimeGiveTheEnvelopesOfOneAtATime)
{
    const unsigned seed = std::random_device{}();
    std::printf("signal seed %u\n", seed);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (const int n : {512, 1024, 2048})
    {
        SCOPED_TRACE(n);
        SpectralPass pass;
        pass.window.resize(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            pass.window[static_cast<std::size_t>(j)] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / n));
        pass.hop = 221;
        pass.lowBandTop = n / 200;
        pass.levelScale = (1024.0f / static_cast<float>(n)) * 1.7f;
        // Clicks every half second over a chord and noise, then silence: a frame count that is no multiple
        // of the eight frames of a batch.
        std::vector<float> samples(static_cast<std::size_t>(6 * 44100), 0.0f);
        for (std::size_t i = 0; i < 5 * 44100; ++i)
        {
            const double t = static_cast<double>(i) / 44100.0;
            samples[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                            0.1 * std::sin(2 * std::numbers::pi * 277.2 * t) +
                                            (i % 22050 < 40 ? 0.8 : 0.0)) +
                         noise(random);
        }
        // Counts the frames that fit whole. For n = 512, (264600 - 512) / 221 + 1 = 1195, which
        // leaves 3 after batches of eight; 1024 and 2048 give 1193 and 1189 and leave 1 and 5.
        const auto frames =
            static_cast<std::int32_t>((samples.size() - static_cast<std::size_t>(n)) / 221 + 1);
        ASSERT_NE(frames % 8, 0);
        std::vector<double> flux, rise, expectedFlux, expectedRise;
        plainEnvelopes(pass, samples, frames, expectedFlux, expectedRise);
        // Several stretches of frames (512 each) on one and on several threads.
        ASSERT_GT(frames, 1024);
        for (const int threads : {1, 3})
        {
            SCOPED_TRACE(threads);
            ASSERT_TRUE(spectralEnvelopes(pass, samples.data(), frames, nullptr, flux, rise, threads));
            // The vectors aren't cleared between thread counts, so the pass has to replace their
            // contents. Equality is exact: neither batching nor threads may change the order in
            // which a frame's sum is rounded.
            EXPECT_EQ(flux, expectedFlux);
            EXPECT_EQ(rise, expectedRise);
        }
    }
}

TEST(TempoSpectrum, ACancelFlagStopsThePass)
{
    SpectralPass pass;
    pass.window.assign(512, 1.0f);
    std::vector<float> samples(100000, 0.1f);
    std::vector<double> flux, rise;
    // Raised before the pass starts, so both the single-threaded and the threaded run have to
    // notice it. Just the return value is checked, not what the vectors hold.
    const std::atomic<bool> cancel{true};
    for (const int threads : {1, 3})
        EXPECT_FALSE(spectralEnvelopes(pass, samples.data(), 1300, &cancel, flux, rise, threads));
}

} // namespace
} // namespace nurvo::tempo
