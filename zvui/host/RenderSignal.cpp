/*
 * Lets a render thread sleep until it is signalled or a time limit passes, and supplies a steady
 * nanosecond clock. Both wake and stop set their flag under the mutex before notifying, so a
 * signal raised just before a wait begins is still seen.
 */
#include "zvui/host/RenderSignal.h"

#include "zvui/host/RenderClient.h"

#include <algorithm>

namespace zvui::jucehost
{

RenderClock steadyRenderClock()
{
    return []
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
}

void RenderSignal::wake()
{
    {
        std::lock_guard guard(mutex);
        woken = true;
    }
    changed.notify_all();
}

void RenderSignal::stop()
{
    {
        std::lock_guard guard(mutex);
        stopped = true;
    }
    changed.notify_all();
}

bool RenderSignal::stopRequested() const
{
    std::lock_guard guard(mutex);
    return stopped;
}

bool RenderSignal::waitFor(uint64_t timeout)
{
    // A far deadline would overflow the clock's time point; a render thread never sleeps that long anyway.
    constexpr uint64_t longestWait = 1'000'000'000;
    std::unique_lock guard(mutex);
    // The predicate filters out spurious wake-ups. A timeout of 5 seconds returns false after 1
    // second, so false does not prove that the full time has passed.
    const bool signalled = changed.wait_for(guard, std::chrono::nanoseconds(std::min(timeout, longestWait)),
                                            [this] { return woken || stopped; });
    woken = false;
    return signalled;
}

} // namespace zvui::jucehost
