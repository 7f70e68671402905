#include "engine1/decisions/features/NoteEvidenceFeatures.h"

#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nurvo::engine1
{
namespace
{

Waveform rendered(const std::vector<nurvo::testing::Tone>& tones, double seconds)
{
    return floatToInt16(nurvo::testing::renderTones(tones, seconds, 22050.0), 32767.0f);
}

TEST(ContextFeatures, AnEmptyListLeavesOnlyTheLength)
{
    const auto features = contextFeatures({}, {1.0, 1.25, 60});
    EXPECT_EQ(features,
              (std::vector<double>{0.25, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(ContextFeatures, NotesAroundTheOnsetAndTheNearestOctaves)
{
    const Note note{1.0, 1.5, 60};
    const std::vector<Note> list{
        {0.98, 1.2, 64},                 // sounding, starting with it
        {0.5, 1.01, 55},                 // still sounding 25 ms before the onset
        {1.03, 1.3, 48},                 // sounding, starting with it, an octave below
        {2.0, 2.5, 48},                  // further away
        {0.2, 0.4, 24},                  // three octaves below
        {0.75, 1.1, 72},                 // as near as the next one but longer
        {1.25, 1.5, 72}, {1.2, 1.5, 60}, // its pitch, not sounding at the onset
    };
    const auto f = contextFeatures(list, note);
    ASSERT_EQ(f.size(), 23u);
    EXPECT_EQ(std::vector<double>(f.begin(), f.begin() + 7), (std::vector<double>{0.5, 4, 2, 12, -12, 1, 0}));
    // The 72 that started at 0.75 s still sounds at the onset: it is the highest of the four onset notes.
    const std::vector<double> threeBelow{0.8, 0.2, 0.0, 0.0};
    const std::vector<double> twoBelow{2.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(std::vector<double>(f.begin() + 7, f.begin() + 11), threeBelow);
    EXPECT_EQ(std::vector<double>(f.begin() + 11, f.begin() + 15), twoBelow);
    EXPECT_NEAR(f[15], 0.03, 1e-12);
    EXPECT_NEAR(f[16], 0.27, 1e-12);
    EXPECT_NEAR(f[17], 0.27 / 0.5, 1e-12);
    EXPECT_NEAR(f[18], 1.0, 1e-12);
    EXPECT_EQ(std::vector<double>(f.begin() + 19, f.end()), (std::vector<double>{0.25, 0.25, 0.5, 1.0}));
}

TEST(MatchFeatures, BestSamePitchMatch)
{
    const Note note{1.0, 2.0, 60};
    EXPECT_EQ(matchFeatures({}, note), (std::vector<double>{0, 0, 0, 0, 2, 2, 0, 0}));
    // Other pitches, empty notes and far notes without overlap are no candidates.
    EXPECT_EQ(matchFeatures({{1.0, 2.0, 61}, {1.2, 1.2, 60}, {2.3, 2.6, 60}}, note),
              (std::vector<double>{0, 0, 0, 0, 2, 2, 0, 0}));
    // A note without overlap whose end lies within 0.25 s still is one.
    EXPECT_EQ(matchFeatures({{2.0, 2.25, 60}}, note), (std::vector<double>{0, 0, 0, 0, 1, 0.25, 0, 0}));
    // Equal IoU (0.5): the one whose start and end gaps sum smaller wins, even when it comes later.
    EXPECT_EQ(matchFeatures({{0.0, 2.0, 60}, {1.0, 1.5, 60}}, note),
              (std::vector<double>{0.5, 1.0, 0.5, 0.5, 0.0, 0.5, 1, 0}));
    EXPECT_EQ(matchFeatures({{1.0, 1.5, 60}, {0.0, 2.0, 60}}, note),
              (std::vector<double>{0.5, 1.0, 0.5, 0.5, 0.0, 0.5, 1, 0}));
    EXPECT_EQ(matchFeatures({{1.0, 1.5, 60}, {1.0, 2.0, 60}}, note),
              (std::vector<double>{1, 1, 1, 1, 0, 0, 1, 1}));
}

TEST(HarmonicProfile, AHarmonicTonePeaksAtItsPartials)
{
    const Note note{0.5, 1.5, 57}; // 220 Hz
    const auto waveform = rendered({{57, 0.5, 1.0, 0.3, 6}}, 2.0);
    FrameSpectrum spectrum(2048, 8192);
    const auto profile = harmonicProfile(spectrum, waveform, note);
    ASSERT_EQ(profile.size(), 52u);
    // Ratios 0.125 0.25 0.5 0.75 1 1.5 2 2.5 3 4 5 6 7: the fundamental, second and third partial are peaks.
    // (0.125 x 220 Hz lies below 30 Hz, so its level is 0 rather than a level in dB.)
    for (const std::size_t block : {0u, 13u})
    {
        const auto* level = profile.data() + block;
        EXPECT_EQ(level[0], 0.0);
        EXPECT_EQ(std::max_element(level + 1, level + 13) - level, 4) << block;
        for (const std::size_t peak : {4u, 6u, 8u})
        {
            EXPECT_GT(level[peak], level[peak - 1] + 20.0) << block << " " << peak;
            EXPECT_GT(level[peak], level[peak + 1] + 3.0) << block << " " << peak; // 4 is a weaker partial
        }
        EXPECT_GT(level[4], -3.0);
    }
    // Before the onset there is silence: the clamp at -60 dB, so the rise is about 60 dB.
    EXPECT_GT(profile[26 + 4], 55.0);
    EXPECT_NEAR(profile[26 + 4], profile[4] + 60.0, 1e-9);
}

TEST(HarmonicProfile, FrequenciesOutside30To9000HzGiveZeros)
{
    const auto waveform = rendered({{40, 0.2, 1.0, 0.3, 3}, {100, 0.2, 1.0, 0.3, 1}}, 1.5);
    FrameSpectrum spectrum(2048, 8192);
    const auto low =
        harmonicProfile(spectrum, waveform, {0.2, 1.0, 21}); // 27.5 Hz: ratios up to 1 are too low
    for (std::size_t block = 0; block < 4; ++block)
        for (std::size_t ratio = 0; ratio <= 4; ++ratio)
            EXPECT_EQ(low[13 * block + ratio], 0.0);
    EXPECT_NE(low[5], 0.0);                                                 // 1.5 x 27.5 Hz
    const auto high = harmonicProfile(spectrum, waveform, {0.2, 1.0, 108}); // 3 x 4186 Hz
    for (std::size_t block = 0; block < 4; ++block)
        for (std::size_t ratio = 8; ratio < 13; ++ratio)
            EXPECT_EQ(high[13 * block + ratio], 0.0);
    EXPECT_NE(high[6], 0.0); // 2 x 4186 Hz lies inside
}

} // namespace
} // namespace nurvo::engine1
