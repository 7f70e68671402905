#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zvui
{

// The recursive lock shared by one view tree and its host. Recursion is counted per owning thread; a depth
// that would overflow throws std::system_error (resource_unavailable_try_again) instead of wrapping.
class TreeLock
{
  public:
    void lock();
    void unlock();
    // Never waits for another owner; at the depth limit it fails instead of throwing.
    bool tryLock();
    // Waits for another owner to release until the deadline, then takes the lock if it is free by then.
    bool tryLockUntil(std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex mutex;
    std::condition_variable released;
    uint32_t depth = 0;
    std::thread::id owner;
};

} // namespace zvui
