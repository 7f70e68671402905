#include "worker/Input.h"

#include <gtest/gtest.h>

namespace nurvo
{
namespace
{

TEST(Input, LengthIsCheckedAgainstAnHourAtTheFilesOwnRate)
{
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

} // namespace
} // namespace nurvo
