// The Engine 1.0 flow's test for a loud start, which decides whether the opening pass runs.
#include "worker/Engine1Flow.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

TEST(HasLoudStart, LooksAtTheFirstEightyMillisecondsOnly)
{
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

} // namespace
} // namespace nurvo
