/*
 * Tests onset detection in two layers. Synthetic plucks go through detectOnsets, to check times,
 * strengths and fingerprints, and hand-made flux curves go straight into onsetPeakFrames, to pin
 * each picking rule at its limit. Both layers meet in the short input, whose number of flux frames
 * decides whether a peak is possible at all.
 */
#include "engine1/decisions/features/OnsetDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace nurvo::engine1
{
namespace
{

// Plucked strings: an instant attack whose upper partials die away faster than the fundamental.
Waveform plucks(const std::vector<std::pair<double, double>>& startsAndFrequencies, double seconds)
{
    std::vector<double> audio(static_cast<std::size_t>(seconds * 22050.0), 0.0);
    for (const auto& [start, frequency] : startsAndFrequencies)
    {
        const auto first = static_cast<std::size_t>(std::llround(start * 22050.0));
        for (std::size_t i = first; i < audio.size(); ++i)
        {
            const double t = static_cast<double>(i - first) / 22050.0;
            // The h-th partial starts at 0.3 / h and decays at the rate 3 + 6h per second, so 9
            // for the fundamental and 51 for the eighth. The 10 kHz limit keeps partials below
            // half the sample rate, where they would alias.
            for (int h = 1; h <= 8 && h * frequency < 10000.0; ++h)
                audio[i] += 0.3 / h * std::exp(-t * (3.0 + 6.0 * h)) *
                            std::sin(2.0 * std::numbers::pi * h * frequency * t);
        }
    }
    return doubleToInt16(audio, 32767.0);
}

// The plucks are 0.6 s apart. By then the fundamental has decayed to exp(-5.4), about 0.5 %, so an
// earlier string hardly masks the next attack.
const std::vector<std::pair<double, double>> eightPlucks{{0.5, 196.0}, {1.1, 246.9}, {1.7, 293.7},
                                                         {2.3, 392.0}, {2.9, 329.6}, {3.5, 220.0},
                                                         {4.1, 440.0}, {4.7, 261.6}};

TEST(DetectOnsets, EightPlucksGiveEightAttacks)
{
    const auto onsets = detectOnsets(plucks(eightPlucks, 5.5));
    // Must stop the test on a mismatch, since the loop indexes eightPlucks by onset number.
    ASSERT_EQ(onsets.size(), eightPlucks.size());
    for (std::size_t i = 0; i < onsets.size(); ++i)
    {
        const double expectedMs = eightPlucks[i].first * 1000.0;
        EXPECT_NEAR(onsets[i].timeMs, expectedMs, 5.0) << i;
        EXPECT_GT(onsets[i].strength, 0.0);
        EXPECT_TRUE(onsets[i].notes.empty());
        ASSERT_EQ(onsets[i].features.size(), 2724u);
        double norm = 0.0;
        for (double value : onsets[i].features)
            norm += value * value;
        EXPECT_NEAR(norm, 1.0, 1e-9);
    }
    // Fingerprints of one pitch match better than those of different pitches.
    const auto again = detectOnsets(plucks({{0.5, 196.0}, {1.1, 196.0}, {1.7, 440.0}}, 2.5));
    ASSERT_EQ(again.size(), 3u);
    // The fingerprints have unit length, so the plain dot product is their cosine similarity.
    const auto similarity = [](const SpectralOnset& a, const SpectralOnset& b)
    {
        double dot = 0.0;
        for (std::size_t k = 0; k < a.features.size(); ++k)
            dot += a.features[k] * b.features[k];
        return dot;
    };
    EXPECT_GT(similarity(again[0], again[1]), similarity(again[0], again[2]));
}

TEST(DetectOnsets, SilenceAndShortInputsGiveNone)
{
    EXPECT_TRUE(detectOnsets(Waveform(22050, 0)).empty());
    EXPECT_TRUE(detectOnsets({}).empty());
    std::mt19937 random(18);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    Waveform loud(4070);
    for (auto& sample : loud)
        sample = static_cast<std::int16_t>(noise(random));
    // Peaks are accepted from frame 14 to frame F - 24, as the rules below show. With F = 37 that
    // range is empty, so even loud noise gives no onset; from 38 frames on, frame 14 becomes
    // possible.
    EXPECT_TRUE(detectOnsets(loud).empty()); // 37 frames
    EXPECT_EQ(onsetFlux(loud).size(), 37u);
    loud.push_back(0);
    EXPECT_EQ(onsetFlux(loud).size(), 38u);
}

std::vector<double> fluxWithPeaks(std::size_t frames,
                                  const std::vector<std::pair<std::size_t, double>>& peaks)
{
    std::vector<double> flux(frames, 0.0);
    for (const auto& [frame, value] : peaks)
        flux[frame] = value;
    return flux;
}

TEST(OnsetPeakFrames, PeakRules)
{
    struct Case
    {
        const char* name;
        std::vector<double> flux;
        std::vector<std::int64_t> peaks;
    };
    const auto plateau = [](std::size_t from, double level)
    {
        // A plateau below the peak at 40, from `from` to 39, and the largest flux far away at 70.
        auto flux = fluxWithPeaks(100, {{40, 1.0}, {70, 1.5}});
        for (std::size_t k = from; k < 40; ++k)
            flux[k] = level;
        return flux;
    };
    // From the peak of 1.0 at frame 40 the flux falls backwards by 0.01 on this plateau and by
    // 0.04 on the one at 0.96. The threshold 0.022 times the largest flux, 1.5, is 0.033 and lies
    // between the two. The 1.2 at frame 10 is then the higher value reached first or second; it
    // comes too early to be listed as a peak itself.
    auto risesFirst = plateau(11, 0.99);
    risesFirst[10] = 1.2;
    auto fallsFirst = plateau(11, 0.96);
    fallsFirst[10] = 1.2;
    // The cases come in pairs on either side of a limit: 21 and 22 frames apart, frames 13 and 14,
    // F - 24 and F - 23 with F = 100. A flat top reports its middle frame.
    const std::vector<Case> cases{
        {"flat top", fluxWithPeaks(100, {{40, 1.0}, {41, 1.0}, {42, 1.0}}), {41}},
        {"21 frames apart", fluxWithPeaks(100, {{30, 1.0}, {51, 0.9}}), {30}},
        {"22 frames apart", fluxWithPeaks(100, {{30, 1.0}, {52, 0.9}}), {30, 52}},
        {"equal peaks: the later wins", fluxWithPeaks(100, {{30, 1.0}, {50, 1.0}}), {50}},
        {"frame 13", fluxWithPeaks(100, {{13, 1.0}}), {}},
        {"frame 14", fluxWithPeaks(100, {{14, 1.0}}), {14}},
        {"frame F - 24", fluxWithPeaks(100, {{76, 1.0}}), {76}},
        {"frame F - 23", fluxWithPeaks(100, {{77, 1.0}}), {}},
        {"below 0.045 g", fluxWithPeaks(100, {{40, 1.0}, {60, 0.02}}), {40}},
        {"rises above it before falling 0.022 g", risesFirst, {70}},
        {"falls 0.022 g first", fallsFirst, {40, 70}},
        {"never falls before the first frame", plateau(0, 0.99), {70}},
        {"silence", std::vector<double>(100, 0.0), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onsetPeakFrames(c.flux), c.peaks) << c.name;
}

} // namespace
} // namespace nurvo::engine1
