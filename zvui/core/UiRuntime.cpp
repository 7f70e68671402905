/*
 * Keeps repeating timers in a vector, fires them from one frame animation, and passes focus and
 * clipboard calls on to the router and the installed handlers. addTimer registers the animation
 * when there is none, and it is dropped again once the list is empty. The firing flag ties
 * cancelTimer to fireTimers: while callbacks run, entries are only marked inactive, and they are
 * erased after the loop.
 */
#include "zvui/core/UiRuntime.h"

#include "zvui/core/FrameScheduler.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/View.h"

#include <algorithm>
#include <cstdint>

namespace zvui
{

namespace
{
constexpr uint64_t nanosecondsPerMillisecond = 1'000'000;

// Saturates instead of wrapping, so a huge interval means "not in this process's life" rather than "now".
uint64_t dueAfter(uint64_t time, int64_t intervalMs)
{
    const uint64_t milliseconds = static_cast<uint64_t>(intervalMs);
    // Both the product and the sum can overflow. An interval above 18,446,744,073,709 ms saturates
    // here; a smaller one is checked again when the time is added.
    if (milliseconds > UINT64_MAX / nanosecondsPerMillisecond)
        return UINT64_MAX;
    const uint64_t period = milliseconds * nanosecondsPerMillisecond;
    return period > UINT64_MAX - time ? UINT64_MAX : time + period;
}
} // namespace

UiRuntime::UiRuntime(FrameScheduler& frameScheduler, InputRouter& inputRouter, PostFunction postFunction)
    : scheduler(&frameScheduler), router(&inputRouter), post(std::move(postFunction)),
      aliveToken(std::make_shared<uint8_t>(0))
{
}

UiRuntime::~UiRuntime()
{
    // Expires the weak handles first, so views already see no runtime while the callbacks and
    // handlers below are destroyed.
    aliveToken.reset();
    if (driverId != 0)
        scheduler->cancelAnimation(driverId);
    driverId = 0;
    timers.clear();
    post = nullptr;
    pointerLockHandler = nullptr;
    clipboardGetter = nullptr;
    clipboardSetter = nullptr;
}

uint64_t UiRuntime::addTimer(int64_t intervalMs, std::function<void()> callback)
{
    if (intervalMs < 1 || !callback || scheduler->isShutDown())
        return 0;
    const uint64_t id = nextTimerId++;
    timers.push_back({id, intervalMs, 0, std::move(callback), true});
    ensureDriver();
    return id;
}

void UiRuntime::ensureDriver()
{
    if (driverId != 0)
        return;
    driverId = scheduler->addAnimation([this](const FrameInfo& frame) { return fireTimers(frame); });
}

bool UiRuntime::cancelTimer(uint64_t id)
{
    auto found = std::find_if(timers.begin(), timers.end(),
                              [id](const TimerEntry& entry) { return entry.id == id && entry.active; });
    if (found == timers.end())
        return false;
    found->active = false;
    // Erasing now would shift the entries that fireTimers walks by index.
    if (firing)
        return true;
    compactTimers();
    if (timers.empty() && driverId != 0)
    {
        scheduler->cancelAnimation(driverId);
        driverId = 0;
    }
    return true;
}

bool UiRuntime::fireTimers(const FrameInfo& frame)
{
    firing = true;
    // Timers added by a callback lie past this count and wait for a later frame.
    const std::size_t count = timers.size();
    for (std::size_t index = 0; index < count; ++index)
    {
        if (index >= timers.size() || !timers[index].active)
            continue;
        TimerEntry& entry = timers[index];
        const uint64_t nextDue = dueAfter(frame.time, entry.intervalMs);
        // A due time of 0 means no frame has seen the timer yet. With 100 ms and a first frame at
        // 5,000,000 ns, due becomes 105,000,000. Later periods count from the frame that fired, so
        // a late frame causes no burst of calls.
        if (entry.due == 0)
            entry.due = nextDue;
        if (frame.time < entry.due)
            continue;
        // The callback may add timers and reallocate the vector, so a copy runs and entry is not
        // used afterwards.
        const std::function<void()> callback = entry.callback;
        const uint64_t id = entry.id;
        entry.due = nextDue;
        callback();
        for (TimerEntry& after : timers)
            if (after.id == id && after.active && after.due <= frame.time)
                after.due = nextDue;
    }
    firing = false;
    compactTimers();
    // Lets the next addTimer register a new animation.
    if (timers.empty())
        driverId = 0;
    return !timers.empty();
}

void UiRuntime::compactTimers()
{
    std::erase_if(timers, [](const TimerEntry& entry) { return !entry.active; });
}

void UiRuntime::requestFocusOf(View& view)
{
    router->setFocus(view, FocusReason::Programmatic);
}

void UiRuntime::releaseFocusOf(View& view)
{
    // A view can give up only its own focus, not that of another view.
    if (router->focusedView().lock() == &view)
        router->clearFocus(FocusReason::Programmatic);
}

std::string UiRuntime::clipboardText() const
{
    return clipboardGetter ? clipboardGetter() : std::string();
}

void UiRuntime::setClipboardText(std::string_view text)
{
    if (clipboardSetter)
        clipboardSetter(text);
}

void UiRuntime::setClipboardHandlers(std::function<std::string()> getter,
                                     std::function<void(std::string_view)> setter)
{
    clipboardGetter = std::move(getter);
    clipboardSetter = std::move(setter);
}

void UiRuntime::setPointerLockHandler(std::function<void(bool)> handler)
{
    pointerLockHandler = std::move(handler);
}

} // namespace zvui
