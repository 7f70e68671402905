#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zvui::jucehost
{

// The wake and stop events of a render thread: wake resets when a wait sees it, stop stays set.
class RenderSignal
{
  public:
    void wake();
    void stop();
    bool stopRequested() const;

    // Waits until woken or stopped, at most `timeout` nanoseconds (0: do not wait). True when a wake or the
    // stop ended the wait; a seen wake is cleared.
    bool waitFor(uint64_t timeout);

  private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool stopped = false;
};

} // namespace zvui::jucehost
