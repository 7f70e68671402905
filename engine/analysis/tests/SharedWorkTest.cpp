/*
 * Tests shareWork, which spreads numbered items over threads, and sharingThreads, which says how
 * many threads that will be. The first test tries many pairs of item and thread counts, including
 * none and negative, and checks that each item runs once under a valid worker index. The second
 * lets several items throw and checks which error the caller gets.
 */
#include "engine/analysis/SharedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

TEST(SharedWork, EveryItemRunsOnceOnAThreadBelowTheSharingCount)
{
    for (const std::size_t items : {0u, 1u, 5u, 300u})
        for (const int threads : {-1, 0, 1, 2, 3, 8})
        {
            SCOPED_TRACE(std::to_string(items) + " items, " + std::to_string(threads) + " threads");
            const int sharing = sharingThreads(items, threads);
            EXPECT_GE(sharing, 1);
            EXPECT_LE(static_cast<std::size_t>(sharing), std::max<std::size_t>(items, 1));
            // One thread is the least, even without items, and there are never more threads than
            // items: 5 items with 8 threads give 5, and 300 items give 8.
            EXPECT_EQ(sharing,
                      threads <= 1 || items == 0 ? 1 : std::min<int>(threads, static_cast<int>(items)));
            std::vector<std::atomic<int>> runs(items);
            std::mutex lock;
            std::set<int> workers;
            shareWork(items, threads,
                      [&](int worker, std::size_t item)
                      {
                          ++runs[item];
                          // The run counts are atomic, but std::set isn't made for concurrent
                          // inserts, so the workers take turns here.
                          const std::lock_guard<std::mutex> guard(lock);
                          workers.insert(worker);
                      });
            for (std::size_t item = 0; item < items; ++item)
                EXPECT_EQ(runs[item].load(), 1) << item;
            for (const int worker : workers)
            {
                EXPECT_GE(worker, 0);
                // Worker indexes stay below the sharing count, so a caller can size an array by
                // that count and index it by worker.
                EXPECT_LT(worker, sharing);
            }
        }
}

TEST(SharedWork, TheLowestFailingItemsErrorComesBackAfterEveryLowerItemRan)
{
    for (const int threads : {1, 2, 3, 8})
    {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(200);
        try
        {
            shareWork(runs.size(), threads,
                      [&](int, std::size_t item)
                      {
                          ++runs[item];
                          // With several threads item 38 may throw before 37 does. The error
                          // returned must still be that of the lowest item, not the first in time.
                          if (item == 37 || item == 38 || item == 150)
                              throw std::runtime_error("item " + std::to_string(item));
                      });
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "item 37");
        }
        // Items above 37 may or may not have run when the error came, so only 0 to 37 are checked.
        for (std::size_t item = 0; item <= 37; ++item)
            EXPECT_EQ(runs[item].load(), 1) << item;
    }
}

} // namespace
} // namespace nurvo
