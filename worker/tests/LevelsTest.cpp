#include "worker/Levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace nurvo
{
namespace
{

TEST(Levels, BlockEnergiesAverageChannelsPerTenthOfASecond)
{
    EXPECT_TRUE(blockEnergies(nullptr, nullptr, 0).empty());
    std::vector<float> left(4411, 0.5f);
    std::vector<float> right(4411, 0.0f);
    left[4410] = std::numeric_limits<float>::infinity();
    right[4410] = 1.0f;
    const auto stereo = blockEnergies(left.data(), right.data(), left.size());
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_DOUBLE_EQ(stereo[0], 0.125);
    EXPECT_DOUBLE_EQ(stereo[1], 0.5); // the infinite sample counts as 0
    left[4410] = std::numeric_limits<float>::quiet_NaN();
    const auto mono = blockEnergies(left.data(), nullptr, left.size());
    EXPECT_DOUBLE_EQ(mono[0], 0.25);
    EXPECT_DOUBLE_EQ(mono[1], 0.0);

    // Handed on in pieces that end inside and on the blocks' edges: the same values to the last bit.
    std::vector<float> first(3 * 4410 + 7), second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        first[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        second[i] = static_cast<float>(std::cos(0.003 * static_cast<double>(i)));
    }
    BlockEnergies pieces;
    std::size_t at = 0;
    for (const std::size_t piece : std::initializer_list<std::size_t>{1, 4409, 3, 8820, 4})
    {
        pieces.add(first.data() + at, second.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(std::move(pieces).finish(), blockEnergies(first.data(), second.data(), first.size()));
}

TEST(Levels, StemLevelTakesTheLoudestAudibleStretch)
{
    const double mixPower = 1e-2; // -20 dB
    const std::vector<double> mix(40, mixPower);
    // Exactly 24 dB below the mix is present; further below is quiet.
    std::vector<double> stem(40, mixPower * std::pow(10.0, -2.4));
    EXPECT_NEAR(stemLevel(stem, mix), -24.0f, 1e-4);
    EXPECT_FALSE(isStemQuiet(-24.0f));
    EXPECT_TRUE(isStemQuiet(-24.001f));
    // A stem loud only where the mix is below -50 dB does not count.
    std::vector<double> quietMix(40, 1e-6);
    EXPECT_EQ(stemLevel(std::vector<double>(40, 1e-2), quietMix), -200.0f);
    // A stem below -50 dB does not count either, and empty inputs give -200.
    EXPECT_EQ(stemLevel(std::vector<double>(40, 1e-6), mix), -200.0f);
    EXPECT_EQ(stemLevel({}, mix), -200.0f);
    // Shorter than two seconds: the whole length is one window.
    EXPECT_NEAR(stemLevel(std::vector<double>(3, mixPower), std::vector<double>(5, mixPower)), 0.0f, 1e-6);
    // One loud stretch among quiet ones sets the level.
    std::vector<double> partly(40, 1e-5);
    for (int i = 10; i < 30; ++i)
        partly[i] = mixPower;
    EXPECT_NEAR(stemLevel(partly, mix), 0.0f, 1e-6);
}

TEST(Levels, RmsInDecibels)
{
    EXPECT_EQ(rmsDb(nullptr, 0), -200.0f);
    const std::vector<float> silence(100, 0.0f);
    EXPECT_EQ(rmsDb(silence.data(), silence.size()), -200.0f);
    const std::vector<float> half(100, 0.5f);
    EXPECT_NEAR(rmsDb(half.data(), half.size()), -6.0206f, 1e-4);
}

} // namespace
} // namespace nurvo
