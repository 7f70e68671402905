/*
 * Checks that a TreeLock can be taken again by the thread that holds it, keeps other threads out
 * until the takes are matched by unlocks, and is shared by views below the root it was set on. The
 * helper threads write to plain locals. They are joined before those locals are read, so the
 * answers need no atomics.
 */
#include "zvui/core/TreeLock.h"
#include "zvui/core/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zvui
{
namespace
{

TEST(TreeLock, RecursiveOnTheOwnerAndExclusiveAcrossThreads)
{
    TreeLock lock;
    std::atomic<int> step{0};
    int otherSawStep = -1;
    lock.lock();
    lock.lock();
    std::thread other(
        [&]
        {
            lock.lock();
            otherSawStep = step.load();
            lock.unlock();
        });
    lock.unlock();
    step = 1; // still held once: the other thread cannot be inside yet
    lock.unlock();
    other.join();
    EXPECT_EQ(otherSawStep, 1);
}

TEST(TreeLock, TryOperationsFailWhileAnotherThreadOwnsIt)
{
    TreeLock lock;
    ASSERT_TRUE(lock.tryLock());
    ASSERT_TRUE(lock.tryLock()); // recursive on the owner
    bool otherGot = true;
    bool otherGotWithDeadline = true;
    std::thread(
        [&]
        {
            otherGot = lock.tryLock();
            // The deadline has already passed when the call is made, so a held lock gives false
            // without a wait.
            otherGotWithDeadline = lock.tryLockUntil(std::chrono::steady_clock::now());
        })
        .join();
    EXPECT_FALSE(otherGot);
    EXPECT_FALSE(otherGotWithDeadline);
    lock.unlock();
    lock.unlock();
    std::thread(
        [&]
        {
            otherGot = lock.tryLockUntil(std::chrono::steady_clock::now());
            if (otherGot)
                lock.unlock();
        })
        .join();
    EXPECT_TRUE(otherGot);
}

TEST(TreeLock, ViewsShareTheLockOfTheirTree)
{
    TreeLock lock;
    View root;
    root.setTreeLock(&lock);
    View& child = root.emplaceChild<View>();
    {
        auto guard = child.lockTree();
        EXPECT_TRUE(guard.owns_lock());
        child.repaint(); // takes the lock again on the same thread
    }
    // A removed view leaves the lock behind, so its guard owns nothing.
    auto removed = root.removeChild(child);
    EXPECT_FALSE(removed->lockTree().owns_lock());
}

} // namespace
} // namespace zvui
