/*
 * These tests check the loudness test on the first 80 ms of a waveform and the silence put before
 * the audio for the opening pass.
 */
#include "engine1/acoustic/OpeningPass.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nurvo::engine1
{
namespace
{

TEST(HasLoudStart, LooksAtTheFirstEightyMillisecondsOnly)
{
    // A magnitude of 127 still counts as quiet, and 128 of either sign is loud.
    std::vector<std::int16_t> waveform(4000, 127);
    waveform[1] = -127;
    EXPECT_FALSE(hasLoudStart(waveform));
    waveform[1764] = 20000; // the first sample after 80 ms
    EXPECT_FALSE(hasLoudStart(waveform));
    waveform[1763] = -128;
    EXPECT_TRUE(hasLoudStart(waveform));
    EXPECT_TRUE(hasLoudStart({0, 128}));
    EXPECT_FALSE(hasLoudStart({}));
}

TEST(OpeningWaveform, PutsTheLeadOfSilenceBeforeTheAudio)
{
    const Waveform padded = openingWaveform({5, -6});
    // 22,528 zeros, which is 88 frames of 256 samples, plus the two given samples.
    ASSERT_EQ(padded.size(), 22530u);
    EXPECT_TRUE(std::all_of(padded.begin(), padded.end() - 2, [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(padded[22528], 5);
    EXPECT_EQ(padded[22529], -6);
}

} // namespace
} // namespace nurvo::engine1
