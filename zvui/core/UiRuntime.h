#pragma once

#include "zvui/core/InputEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zvui
{

class FrameScheduler;
class InputRouter;
class View;

// The per-editor services that views reach through their runtime pointer: repeating timers driven by one
// frame animation, focus requests, the clipboard and the host's pointer-lock and post functions. No lock of
// its own; timer callbacks may add and cancel timers.
class UiRuntime
{
  public:
    using PostFunction = std::function<void(std::function<void()>)>;

    UiRuntime(FrameScheduler& scheduler, InputRouter& router, PostFunction post);
    ~UiRuntime();
    UiRuntime(const UiRuntime&) = delete;
    UiRuntime& operator=(const UiRuntime&) = delete;

    // 0 when the interval is below 1 ms, the callback is empty or the scheduler is shut down.
    uint64_t addTimer(int64_t intervalMs, std::function<void()> callback);
    bool cancelTimer(uint64_t id);
    bool fireTimers(const FrameInfo& frame);
    void compactTimers();
    std::size_t timerCount() const { return timers.size(); }
    uint64_t driverAnimationId() const { return driverId; }

    std::weak_ptr<uint8_t> weakHandle() const { return aliveToken; }

    void requestFocusOf(View& view);
    void releaseFocusOf(View& view);

    std::string clipboardText() const;
    void setClipboardText(std::string_view text);
    void setClipboardHandlers(std::function<std::string()> getter,
                              std::function<void(std::string_view)> setter);
    void setPointerLockHandler(std::function<void(bool)> handler);
    const PostFunction& postFunction() const { return post; }

  private:
    struct TimerEntry
    {
        uint64_t id = 0;
        int64_t intervalMs = 1;
        uint64_t due = 0;
        std::function<void()> callback;
        bool active = true;
    };

    void ensureDriver();

    FrameScheduler* scheduler;
    InputRouter* router;
    PostFunction post;
    std::function<void(bool)> pointerLockHandler;
    std::function<std::string()> clipboardGetter;
    std::function<void(std::string_view)> clipboardSetter;
    std::vector<TimerEntry> timers;
    uint64_t driverId = 0;
    uint64_t nextTimerId = 1;
    std::shared_ptr<uint8_t> aliveToken;
    bool firing = false;
};

} // namespace zvui
