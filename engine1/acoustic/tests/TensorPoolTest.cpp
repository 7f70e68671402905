#include "engine1/acoustic/TensorPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nurvo::engine1
{
namespace
{

constexpr std::size_t megabyte = std::size_t{1} << 20;

TEST(BlockPool, AFreedBlockServesTheNextRequestOfAboutItsSizeAndNoLargerOne)
{
    struct Case
    {
        std::size_t first, second;
        bool reused;
    };
    for (const Case& c : {Case{20 * megabyte, 20 * megabyte, true}, Case{20 * megabyte, 17 * megabyte, true},
                          Case{20 * megabyte, 15 * megabyte, false}, Case{17 * megabyte, 20 * megabyte, false},
                          Case{3 * megabyte + 5, 3 * megabyte, true}})
    {
        SCOPED_TRACE(c.second);
        BlockPool pool;
        void* first = pool.take(c.first);
        ASSERT_NE(first, nullptr);
        std::memset(first, 1, c.first);
        pool.giveBack(first);
        void* second = pool.take(c.second);
        ASSERT_NE(second, nullptr);
        std::memset(second, 2, c.second);
        EXPECT_EQ(second == first, c.reused);
        EXPECT_EQ(pool.figures().reused, c.reused ? 1u : 0u);
        EXPECT_EQ(pool.figures().mapped, c.reused ? 1u : 2u);
        pool.giveBack(second);
    }
}

TEST(BlockPool, HoldsNeverMoreThanTheMostInUseAtOnceAndTrimGivesTheFreeBlocksBack)
{
    // Passes of different tensor sizes one after the other, several tiles of each in flight.
    BlockPool pool;
    std::size_t most = 0;
    for (const std::size_t size : {32 * megabyte, 17 * megabyte, 23 * megabyte, 4 * megabyte, 32 * megabyte})
        for (int round = 0; round < 3; ++round)
        {
            std::vector<void*> inFlight;
            for (int tile = 0; tile < 4; ++tile)
            {
                inFlight.push_back(pool.take(size + static_cast<std::size_t>(tile) * 4096));
                ASSERT_NE(inFlight.back(), nullptr);
                most = std::max(most, pool.figures().usedBytes);
                EXPECT_LE(pool.figures().heldBytes, most);
            }
            for (void* block : inFlight)
                pool.giveBack(block);
            EXPECT_EQ(pool.figures().usedBytes, 0u);
        }
    EXPECT_GT(pool.figures().reused, pool.figures().mapped);
    EXPECT_GT(pool.figures().heldBytes, 0u);
    pool.trim();
    EXPECT_EQ(pool.figures().heldBytes, 0u);
    EXPECT_EQ(pool.figures().mostUsedBytes, 0u);
}

} // namespace
} // namespace nurvo::engine1
