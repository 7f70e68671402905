/*
 * Feeds synthetic tones and matching note lists to intervalFeatures and checks which partner pitch
 * each pitch is paired with, in what order, and what the count, co-occurrence and distance
 * features hold. The partners are not returned, so the tests recognise them by their counts and
 * distances. The helpers below it are tested on their own: onsetSpectrum for an audio position,
 * splitBlocks for normalising a profile, and unmixProfiles for the linear system.
 */
#include "engine1/decisions/features/IntervalFeatures.h"

#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace nurvo::engine1
{
namespace
{

// A candidate takes three consecutive rows, one for each of the shifts -12, 0 and 12, so candidate
// c starts at c * perCandidate.
constexpr std::size_t perCandidate = 3 * intervalRowWidth;

// Notes of the given pitches, each pitch `count` times, one every 0.3 s, with the audio that plays them.
struct Played
{
    std::vector<Note> notes;
    Waveform waveform;
};

Played play(const std::vector<std::pair<std::int32_t, int>>& pitchCounts)
{
    Played played;
    std::vector<nurvo::testing::Tone> tones;
    double time = 0.2;
    // Notes last 0.25 s and start 0.3 s apart, so no two of them sound together. The time runs on
    // across pitches, and its final value sets the length of the audio.
    for (const auto& [pitch, count] : pitchCounts)
        for (int i = 0; i < count; ++i, time += 0.3)
        {
            played.notes.push_back({time, time + 0.25, pitch});
            tones.push_back({pitch, time, 0.25, 0.2, 4});
        }
    played.waveform = floatToInt16(nurvo::testing::renderTones(tones, time + 0.5, 22050.0), 32767.0f);
    return played;
}

TEST(IntervalFeatures, TooFewPitchClassesGiveNoCandidates)
{
    // Seven notes, but only three distinct pitches. The next test also has three pitch classes,
    // spread over four pitches, and does give candidates.
    const auto three = play({{60, 3}, {64, 2}, {67, 2}});
    EXPECT_TRUE(intervalFeatures(three.waveform, three.notes).pitches.empty());
    // Four distinct pitches of one class: none of them has a partner of another class.
    const auto octaves = play({{48, 1}, {60, 1}, {72, 1}, {84, 1}});
    const auto none = intervalFeatures(octaves.waveform, octaves.notes);
    EXPECT_TRUE(none.pitches.empty());
    EXPECT_TRUE(none.features.empty());
}

TEST(IntervalFeatures, EachPitchTakesTheNearestPartnerOfEveryOtherClass)
{
    // Counts 1..4 tell the partners apart by the count feature as well.
    const auto played = play({{60, 1}, {64, 2}, {67, 3}, {76, 4}});
    const auto candidates = intervalFeatures(played.waveform, played.notes);
    // Pitches ascend, and within a pitch the partners come nearest first: for 64 that is 67, at
    // distance 3, before 60, at distance 4.
    EXPECT_EQ(candidates.pitches, (std::vector<std::int32_t>{60, 60, 64, 64, 67, 67, 76, 76}));
    ASSERT_EQ(candidates.features.size(), candidates.pitches.size() * perCandidate);
    const std::map<std::int32_t, int> count{{60, 1}, {64, 2}, {67, 3}, {76, 4}};
    // r = 60: 64 and 67 (76 shares 64's class); 64: 67 and 60 (76 is its octave); 67: 64 and 60; 76: 67 and
    // 60 (64 is its octave).
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{60, 64}, {60, 67}, {64, 67}, {64, 60},
                                                                      {67, 64}, {67, 60}, {76, 67}, {76, 60}};
    for (std::size_t c = 0; c < expected.size(); ++c)
    {
        const auto [r, g] = expected[c];
        const float* rows = candidates.features.data() + c * perCandidate;
        for (std::size_t row = 0; row < 3; ++row)
        {
            const std::int32_t shift = static_cast<std::int32_t>(row) * 12 - 12;
            // Each row carries two halves of 22 values, and the counts and the distance must be
            // the same in both.
            for (const std::size_t half : {0u, 22u})
            {
                const float* values = rows + row * intervalRowWidth + half;
                EXPECT_EQ(values[0], static_cast<float>(count.at(r))) << c;
                EXPECT_EQ(values[1], static_cast<float>(count.at(g))) << c;
                // For r = 60 and g = 64 the three rows hold 16, 4 and 8.
                EXPECT_EQ(values[3], static_cast<float>(std::abs(r - g + shift))) << c;
                // The small excess over 1 leaves room for float rounding.
                for (std::size_t k = 4; k < 22; ++k)
                    EXPECT_TRUE(std::isfinite(values[k]) && values[k] >= 0.0f && values[k] <= 1.0001f)
                        << c << " " << k;
            }
        }
    }
}

TEST(IntervalFeatures, ATieInDistanceGoesToTheMoreFrequentPitchThenTheLower)
{
    for (const auto& [count60, count72, partner] :
         std::vector<std::tuple<int, int, std::int32_t>>{{1, 2, 72}, {2, 1, 60}, {1, 1, 60}})
    {
        const auto played = play({{60, count60}, {63, 1}, {66, 1}, {72, count72}});
        const auto candidates = intervalFeatures(played.waveform, played.notes);
        // r = 66 has one partner of class 0 (60 or 72, both 6 away) and one of class 3 (63). Under the shift
        // -12 the distance feature |66 - G - 12| is 6 for 60, 18 for 72 and 9 for 63.
        std::vector<float> distances;
        // Index 3 lies in the first row, whose shift is -12. In the unshifted row 60 and 72 would
        // both give 6 and could not be told apart.
        for (std::size_t c = 0; c < candidates.pitches.size(); ++c)
            if (candidates.pitches[c] == 66)
                distances.push_back(candidates.features[c * perCandidate + 3]);
        EXPECT_EQ(distances, (std::vector<float>{9.0f, partner == 60 ? 6.0f : 18.0f}))
            << count60 << " " << count72;
    }
}

TEST(IntervalFeatures, ANoteNearTwoStartsBelongsToBothGroups)
{
    Played played = play({{71, 1}});
    // The audio is 1.0 s long and plays another pitch. The features checked here depend on the
    // note list alone, so it need not match.
    played.notes = {{1.00, 1.3, 60}, {1.04, 1.3, 64}, {1.08, 1.3, 67}, {2.0, 2.3, 71}};
    const auto candidates = intervalFeatures(played.waveform, played.notes);
    // Groups at 1.00 {60, 64}, 1.04 {60, 64, 67}, 1.08 {64, 67}: 64 occurs in 3, 60 and 67 in 2.
    ASSERT_FALSE(candidates.pitches.empty());
    ASSERT_EQ(candidates.pitches[0], 60);
    // Two groups hold both 60 and 64, and each adds 1 / sqrt(3 x 2), about 0.408, so the feature
    // is about 0.816.
    const double term = 1.0 / (std::sqrt(3.0) * std::sqrt(2.0));
    EXPECT_EQ(candidates.features[2], static_cast<float>(term + term)); // the first partner of 60 is 64
    EXPECT_EQ(candidates.features[3], 16.0f);                           // |60 - 64 - 12|
}

TEST(OnsetSpectrum, UnitBlocksAtAnOnsetAndZerosFarBeforeTheAudio)
{
    const auto waveform =
        floatToInt16(nurvo::testing::renderTones({{69, 0.0, 0.5, 0.3, 3}}, 1.0, 22050.0), 32767.0f);
    FrameSpectrum spectrum(3072, 16384);
    const auto profile = onsetSpectrum(spectrum, waveform, 0.0);
    ASSERT_EQ(profile.size(), onsetProfileWidth);
    for (std::size_t block = 0; block < 6; ++block)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < onsetProfileBins; ++i)
        {
            const double value = profile[block * onsetProfileBins + i];
            EXPECT_GE(value, 0.0);
            sum += value * value;
        }
        EXPECT_NEAR(sum, 1.0, 1e-9) << block;
    }
    // Half-semitone bins from MIDI 21: A4 is bin 96.
    const auto* level = profile.data() + onsetProfileBins;
    // (69 - 21) x 2 = 96.
    EXPECT_EQ(std::max_element(level, level + onsetProfileBins) - level, 96);
    // Without any signal the blocks stay zero; scaling them to unit length would divide by zero.
    EXPECT_EQ(onsetSpectrum(spectrum, waveform, -1.0), std::vector<double>(onsetProfileWidth, 0.0));
}

TEST(SplitBlocks, NonPositiveValuesDropAndBlocksGetUnitLength)
{
    std::vector<double> profile(onsetProfileWidth, 0.0);
    profile[0] = 3.0;
    profile[1] = 4.0;
    // The negative value must go before the length is taken: 3 and 4 alone give length 5, hence
    // 0.6 and 0.8.
    profile[2] = -5.0;
    // NaN is dropped as well, and a block left without positive values stays zero.
    profile[onsetProfileBins] = std::nan("");
    const auto blocks = splitBlocks(profile);
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_DOUBLE_EQ(blocks[0][0], 0.6);
    EXPECT_DOUBLE_EQ(blocks[0][1], 0.8);
    EXPECT_EQ(blocks[0][2], 0.0);
    EXPECT_EQ(blocks[1], std::vector<double>(onsetProfileBins, 0.0));
}

TEST(UnmixProfiles, SolvesTheRegularisedSystem)
{
    const std::vector<std::vector<double>> c{{1.0, 0.4, 0.2}, {0.4, 1.5, 0.3}, {0.2, 0.3, 0.8}};
    const std::vector<std::vector<double>> p{
        {1.0, 0.0, 2.0, -1.0}, {0.5, 1.0, 0.0, 3.0}, {0.25, 0.5, 1.0, 0.0}};
    // Checks the residual of (C + 0.25 I) X = P rather than a stored X, so any solver that is
    // accurate enough passes.
    const auto x = unmixProfiles(c, p);
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 4; ++column)
        {
            double value = 0.25 * x[row][column];
            for (std::size_t k = 0; k < 3; ++k)
                value += c[row][k] * x[k][column];
            EXPECT_NEAR(value, p[row][column], 1e-9);
        }
}

} // namespace
} // namespace nurvo::engine1
