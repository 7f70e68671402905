#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zvui::jucehost
{

// Steady-clock nanoseconds; the render threads take it from a clock function so that tests can drive time.
using RenderClock = std::function<uint64_t()>;
RenderClock steadyRenderClock();

enum class RenderStatusKind : uint8_t
{
    Idle = 0,       // nothing to do until woken
    WaitUntil = 1,  // the next frame is due at `deadline`
    WaitHandle = 2, // the back end is not ready for a frame yet
    Busy = 3,       // the tree was busy: try again shortly
    Again = 4,      // a frame ran; there may be more work at once
};

// What a render client wants of its thread after one call.
struct RenderStatus
{
    RenderStatusKind kind = RenderStatusKind::Idle;
    uint64_t deadline = 0;
    void* waitHandle = nullptr;
    // Without a usable handle: poll every 20 ms instead of every 1 ms.
    bool slowPoll = false;

    static RenderStatus idle() { return {}; }
    static RenderStatus waitUntil(uint64_t time) { return {RenderStatusKind::WaitUntil, time, nullptr, false}; }
    static RenderStatus busy() { return {RenderStatusKind::Busy, 0, nullptr, false}; }
    static RenderStatus again() { return {RenderStatusKind::Again, 0, nullptr, false}; }
    static RenderStatus waitHandleOf(void* handle, bool slow)
    {
        return {RenderStatusKind::WaitHandle, 0, handle, slow};
    }
};

// One editor's frame work as a render thread runs it: `render` does what is due now (runs queued host
// calls, renders and presents a frame) and says when to call again. It runs on the render thread only, never
// under the render thread's own lock; a throw counts as Idle.
class RenderClient
{
  public:
    virtual ~RenderClient() = default;
    virtual RenderStatus render(uint64_t now) = 0;
    // The client's frame wait handle was seen signalled.
    virtual void onWaitSignalled() = 0;
};

namespace renderTiming
{
constexpr uint64_t idleWake = 250'000'000;
constexpr uint64_t busyRetry = 1'000'000;
constexpr uint64_t handlePoll = 20'000'000;
constexpr uint64_t fastPoll = 1'000'000;
} // namespace renderTiming

} // namespace zvui::jucehost
