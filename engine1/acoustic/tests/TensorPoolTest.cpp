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

TEST(BlockPool, ABlockMappedWhereFreeBlocksMustGoTakesTheirPages)
{
    // A tile's busiest moment needs one 22 MB block where the rest of it needs a 20 MB and a 4 MB one: the
    // new block gets the pages of the 20 MB block and the last 2 MB of the 4 MB one, whose first 2 MB stay
    // a free block.
    BlockPool pool;
    const auto written = [&pool](std::size_t size, int value)
    {
        auto* block = static_cast<unsigned char*>(pool.take(size));
        EXPECT_NE(block, nullptr);
        if (block)
            std::memset(block, value, size);
        return block;
    };
    unsigned char* large = written(20 * megabyte, 7);
    unsigned char* small = written(4 * megabyte, 9);
    pool.giveBack(large);
    pool.giveBack(small);

    auto* busiest = static_cast<unsigned char*>(pool.take(22 * megabyte));
    ASSERT_NE(busiest, nullptr);
    EXPECT_EQ(pool.figures().movedBytes, 22 * megabyte);
    EXPECT_EQ(pool.figures().heldBytes, 24 * megabyte);
    EXPECT_TRUE(std::all_of(busiest, busiest + 20 * megabyte, [](unsigned char v) { return v == 7; }));
    EXPECT_TRUE(std::all_of(busiest + 20 * megabyte, busiest + 22 * megabyte, [](unsigned char v) { return v == 9; }));
    std::memset(busiest, 1, 22 * megabyte);
    unsigned char* rest = written(2 * megabyte, 2);
    EXPECT_EQ(rest, small);
    EXPECT_EQ(pool.figures().reused, 1u);
    pool.giveBack(rest);
    pool.giveBack(busiest);

    // The tile again: what the pool holds stays within the most in use at once.
    for (int round = 0; round < 3; ++round)
    {
        unsigned char* a = written(20 * megabyte, 3);
        pool.giveBack(written(4 * megabyte, 4));
        pool.giveBack(a);
        pool.giveBack(written(22 * megabyte, 5));
        EXPECT_LE(pool.figures().heldBytes, pool.figures().mostUsedBytes);
    }
    pool.trim();
    EXPECT_EQ(pool.figures().heldBytes, 0u);
}

TEST(BlockPool, KeepsFreeBlocksOnlyWithinItsLimit)
{
    BlockPool pool;
    pool.limitFree(40 * megabyte);
    std::vector<void*> inFlight;
    for (int tile = 0; tile < 4; ++tile)
        inFlight.push_back(pool.take(17 * megabyte));
    ASSERT_EQ(std::count(inFlight.begin(), inFlight.end(), nullptr), 0);
    const std::size_t held = pool.figures().heldBytes;
    // Two blocks fit within the limit and wait; the other two go back to the system.
    for (void* block : inFlight)
        pool.giveBack(block);
    EXPECT_EQ(pool.figures().heldBytes, held / 2);
    EXPECT_EQ(pool.figures().usedBytes, 0u);
    void* again = pool.take(17 * megabyte);
    EXPECT_EQ(pool.figures().reused, 1u);
    EXPECT_TRUE(again == inFlight[0] || again == inFlight[1]);
    // A lower limit lets the free blocks beyond it go at once; no limit keeps every block given back.
    pool.limitFree(0);
    EXPECT_EQ(pool.figures().heldBytes, held / 4);
    pool.limitFree(SIZE_MAX);
    pool.giveBack(again);
    EXPECT_EQ(pool.figures().heldBytes, held / 4);
    pool.trim();
    EXPECT_EQ(pool.figures().heldBytes, 0u);
}

TEST(PooledFloats, HoldsAPoolBlockUntilReleasedAndTheNextBufferOfItsSizeReusesIt)
{
    BlockPool& pool = tensorBlocks();
    pool.trim();
    const std::size_t count = 5 * megabyte + 3;
    const BlockPool::Figures before = pool.figures();
    float* first = nullptr;
    {
        const PooledFloats buffer(count);
        ASSERT_EQ(buffer.values().size(), count);
        first = buffer.values().data();
        std::fill(buffer.values().begin(), buffer.values().end(), 1.0f);
        EXPECT_GE(pool.figures().usedBytes, before.usedBytes + count * sizeof(float));
    }
    EXPECT_EQ(pool.figures().usedBytes, before.usedBytes);
    PooledFloats again(count);
    EXPECT_EQ(again.values().data(), first);
    EXPECT_EQ(pool.figures().reused, before.reused + 1);
    again.release();
    EXPECT_TRUE(again.values().empty());
    EXPECT_EQ(pool.figures().usedBytes, before.usedBytes);
    again.release(); // a second release gives nothing back twice
    EXPECT_EQ(pool.figures().usedBytes, before.usedBytes);
    EXPECT_TRUE(PooledFloats(0).values().empty());
    pool.trim();
}

} // namespace
} // namespace nurvo::engine1
