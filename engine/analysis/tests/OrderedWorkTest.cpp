/*
 * Tests how OrderedWork shares numbered items among worker threads while the caller collects them
 * in order with take(). The first test checks that each item runs once, that workers stay within a
 * bounded distance of the caller, and that an item's exception arrives with its own take(). The
 * second blocks the workers so that a wait can end only through the caller's check, then lets the
 * object's scope end to stop the rest.
 */
#include "engine/analysis/OrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nurvo
{
namespace
{

using namespace std::chrono_literals;

TEST(OrderedWork, EveryItemOnceNeverMoreThanAheadBeyondTheLastTakenAndFailuresAtTheirTurn)
{
    for (const int workers : {1, 3, 8})
    {
        SCOPED_TRACE(workers);
        constexpr std::int64_t count = 40;
        constexpr std::int64_t ahead = 3;
        // Plain ints are enough because each item touches only its own element, and the main
        // thread reads them after taking all 40 items.
        std::vector<int> runs(count, 0);
        std::atomic<std::int64_t> taken{0};
        std::atomic<bool> tooFar{false};
        OrderedWork work(count, workers, ahead,
                         [&](std::int64_t item, const std::atomic<bool>&)
                         {
                             // taken here lags one behind the one inside take().
                             if (item >= taken.load() + ahead + 1)
                                 tooFar = true;
                             ++runs[static_cast<std::size_t>(item)];
                             if (item % 7 == 3)
                                 throw std::runtime_error("item " + std::to_string(item));
                         });
        for (std::int64_t item = 0; item < count; ++item)
        {
            const std::exception_ptr failure = work.take(
                item, [] {}, 1ms);
            // Stored after take() returns, so the workers' limit has room for one extra item. With
            // taken at 0, items 0 to 3 pass and item 4 sets tooFar.
            taken = item + 1;
            // Items 3, 10, 17, 24, 31 and 38 throw. A failure must not stop the items after it.
            EXPECT_EQ(failure != nullptr, item % 7 == 3) << item;
            if (failure)
                try
                {
                    std::rethrow_exception(failure);
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_EQ(error.what(), "item " + std::to_string(item));
                }
        }
        EXPECT_FALSE(tooFar);
        EXPECT_EQ(runs, std::vector<int>(count, 1));
    }
}

TEST(OrderedWork, TheCheckEndsAWaitAndTheEndStopsTheItemsNotBegun)
{
    std::atomic<int> begun{0};
    std::atomic<bool> release{false};
    {
        OrderedWork work(100, 2, 2,
                         [&](std::int64_t, const std::atomic<bool>& stopping)
                         {
                             ++begun;
                             // release stays false throughout, so an item ends only when stopping
                             // is set, and take(0) can't get a finished item.
                             while (!release && !stopping)
                                 std::this_thread::yield();
                         });
        // Both workers hold their item before the wait begins: on a loaded machine a worker may start
        // late, and one that first sees the end begins nothing.
        while (begun < 2)
            std::this_thread::yield();
        int checks = 0;
        EXPECT_THROW(work.take(
                         0,
                         [&checks]
                         {
                             if (++checks == 3)
                                 throw std::runtime_error("cancelled");
                         },
                         1ms),
                     std::runtime_error);
        // The third check throws straight out of take(), so no fourth call may follow.
        EXPECT_EQ(checks, 3);
    }
    // Only the two items in work ever began; the end told them to stop.
    EXPECT_EQ(begun, 2);
}

} // namespace
} // namespace nurvo
