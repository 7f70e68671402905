/*
 * Checks that input over an hour long is refused, and that samples which are not finite numbers
 * load as zeros. The second test writes two WAV files that differ at three samples, loads both
 * whole and then reads the damaged one again in stretches. Both routes must give exactly the same
 * floats.
 */
#include "worker/Input.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nurvo
{
namespace
{

TEST(Input, LengthIsCheckedAgainstAnHourAtTheFilesOwnRate)
{
    // An hour is 3600 times the rate in frames and is itself still accepted: 3600 * 44100 =
    // 158760000 passes and one frame more is refused. A rate of zero or below is not refused here.
    const struct
    {
        std::size_t frames;
        std::int32_t rate;
        bool refused;
    } cases[] = {
        {3600, 1, false}, {3601, 1, true}, {158760000, 44100, false}, {158760001, 44100, true},
        {5, 0, false},    {5, -3, false},  {0, 44100, false},
    };
    for (const auto& c : cases)
    {
        bool refused = false;
        try
        {
            checkInputLength(c.frames, c.rate, "in.wav");
        }
        catch (const InputError& error)
        {
            EXPECT_STREQ(error.what(), "nurvo: input too long: in.wav");
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.frames << " frames at " << c.rate << " Hz";
    }
}

// Zeroed before resampling, which would otherwise spread them over the filter's length: a file holding them
// reads as the same file with zeros in their place.
TEST(Input, InfiniteAndNanSamplesReadAsZeros)
{
    const testing::ScratchFolder folder("nurvo-input-");
    for (const int rate : {44100, 22050})
    {
        SCOPED_TRACE(rate);
        std::vector<float> zeroed(4000), damaged;
        for (std::size_t i = 0; i < zeroed.size(); ++i)
            zeroed[i] = static_cast<float>(0.5 * std::sin(0.03 * static_cast<double>(i)));
        // Copied before the zeros go in, so the two files differ at the first, one inner and the
        // last sample and nowhere else.
        damaged = zeroed;
        for (const std::size_t at : {0, 1700, 3999})
            zeroed[at] = 0.0f;
        damaged[0] = std::numeric_limits<float>::quiet_NaN();
        damaged[1700] = std::numeric_limits<float>::infinity();
        damaged[3999] = -std::numeric_limits<float>::infinity();
        writeWav(folder / "zeroed.wav", rate, {zeroed.data()}, zeroed.size());
        writeWav(folder / "damaged.wav", rate, {damaged.data()}, damaged.size());
        std::vector<float> left, right, expectedLeft, expectedRight;
        loadInput(folder / "zeroed.wav", expectedLeft, expectedRight);
        loadInput(folder / "damaged.wav", left, right);
        // A NaN equals nothing, itself included, so one left in either vector would fail the
        // comparison.
        EXPECT_EQ(left, expectedLeft);
        EXPECT_EQ(right, expectedRight);

        // Read a stretch at a time where the file is at the flow's rate, the same samples.
        const std::optional<InputStretches> stretches = openInput(folder / "damaged.wav");
        // At 22050 Hz openInput gives no stretches, and the rest of the pass is skipped.
        ASSERT_EQ(stretches.has_value(), rate == 44100);
        if (!stretches)
            continue;
        ASSERT_EQ(stretches->frames, expectedLeft.size());
        std::vector<float> stretchLeft(expectedLeft.size()), stretchRight(expectedLeft.size());
        // 4000 frames are read as 1500, 1500 and 1000, with the infinities in the second and third
        // stretch.
        for (std::size_t first = 0; first < stretches->frames; first += 1500)
        {
            const std::size_t count = std::min<std::size_t>(1500, stretches->frames - first);
            stretches->read(first, count, stretchLeft.data() + first, stretchRight.data() + first);
        }
        EXPECT_EQ(stretchLeft, expectedLeft);
        EXPECT_EQ(stretchRight, expectedRight);
    }
}

} // namespace
} // namespace nurvo
