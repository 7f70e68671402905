/*
 * Implements a recursive lock from a mutex, a condition, an owner thread and a depth. The mutex is
 * held only briefly to guard owner and depth; the lock itself counts as held while depth is above
 * 0. The three ways to lock differ in what they do when another thread owns it: wait, give up at
 * once, or wait until a deadline.
 */
#include "zvui/core/TreeLock.h"

#include <cassert>
#include <limits>
#include <system_error>

namespace zvui
{

void TreeLock::lock()
{
    std::unique_lock guard(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (depth > 0 && owner == self)
    {
        // One more increment would wrap depth to 0 and make a held lock look free.
        if (depth == std::numeric_limits<uint32_t>::max())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        ++depth;
        return;
    }
    released.wait(guard, [this] { return depth == 0; });
    owner = self;
    depth = 1;
}

bool TreeLock::tryLock()
{
    std::unique_lock guard(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (depth > 0 && owner == self)
    {
        if (depth == std::numeric_limits<uint32_t>::max())
            return false;
        ++depth;
        return true;
    }
    if (depth != 0)
        return false;
    owner = self;
    depth = 1;
    return true;
}

bool TreeLock::tryLockUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (depth > 0 && owner == self)
    {
        if (depth == std::numeric_limits<uint32_t>::max())
            return false;
        ++depth;
        return true;
    }
    // A false result means the lock was still held at the deadline. A free lock is taken even if
    // the deadline has already passed.
    if (!released.wait_until(guard, deadline, [this] { return depth == 0; }))
        return false;
    owner = self;
    depth = 1;
    return true;
}

void TreeLock::unlock()
{
    std::unique_lock guard(mutex);
    // An unlock by a thread that does not hold the lock would hand the tree to two threads at once.
    assert(depth > 0 && owner == std::this_thread::get_id());
    if (depth == 0 || owner != std::this_thread::get_id())
        return;
    // Only the unlock that matches the outermost lock frees it: after three locks, the third
    // unlock.
    if (--depth == 0)
    {
        owner = std::thread::id();
        // The mutex is released first so that the woken thread need not block on it. Waking one
        // thread is enough, since only one can take the lock.
        guard.unlock();
        released.notify_one();
    }
}

} // namespace zvui
