/*
 * These tests check how an observation finds block rows by key, directly or through a table in
 * deferred mode, and what remains after its deferred tiles are dropped.
 */
#include "engine1/acoustic/Observation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

TEST(Observation, BlockRowsAreFoundByTheirKeyInEitherMode)
{
    EXPECT_EQ(Observation::blockRowKey(0, 0, 0), 0u);
    EXPECT_EQ(Observation::blockRowKey(0, 1, 5), (88u + 5u) * 288u);
    // One block spans 173 * 88 * 288 = 4,384,512 values, so frame 172 with pitch 87 is its last
    // row and keys of different blocks cannot collide.
    EXPECT_EQ(Observation::blockRowKey(2, 172, 87), 2u * 4384512u + (172u * 88u + 87u) * 288u);

    Observation whole;
    EXPECT_EQ(whole.blockRowOffset(Observation::blockRowKey(1, 3, 4)), Observation::blockRowKey(1, 3, 4));

    Observation compact;
    compact.deferredMode = true;
    compact.blockRows[Observation::blockRowKey(1, 3, 4)] = 288;
    EXPECT_EQ(compact.blockRowOffset(Observation::blockRowKey(1, 3, 4)), 288u);
    // A row that was not stored must throw and not yield some other row's offset.
    EXPECT_THROW((void)compact.blockRowOffset(Observation::blockRowKey(1, 3, 5)), std::out_of_range);
}

TEST(Observation, ClearDeferredDropsTheTilesAndKeepsTheRest)
{
    Observation observation;
    observation.guide.assign(3 * 128, 0.5f);
    observation.deferred.resize(2);
    observation.deferred[0].x8.assign(10, 1.0f);
    observation.clearDeferred();
    EXPECT_TRUE(observation.deferred.empty());
    // Zero capacity shows that the memory is released too; clear() alone would keep it.
    EXPECT_EQ(observation.deferred.capacity(), 0u);
    EXPECT_EQ(observation.tileCount(), 3u);
}

} // namespace
} // namespace nurvo::engine1
