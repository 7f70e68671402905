/*
 * Paces frames for a host that does the waiting. Dirty rects and animations count as work; while
 * there is some, requestFrame() asks the host for one frame, and the host answers through
 * onDisplayTick() or runFrameNow(), which both end in runFrame(). A frame runs animations first,
 * then hands over the dirty rects, then asks for another frame if work remains. Callbacks may call
 * back in, so inFrame holds off nested frames and shutDown is tested again after them.
 */
#include "zvui/core/FrameScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zvui
{

namespace
{
// Covers the gap between the inputs too: {0,0,10,10} and {20,0,10,10} give {0,0,30,10}.
Rect boundingUnion(const Rect& a, const Rect& b)
{
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

// Display timestamps come from the host: pacing arithmetic near the end of the range saturates instead of
// overflowing.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    // Compares against the limit before adding, because signed overflow is undefined behaviour.
    if (b > 0 && a > INT64_MAX - b)
        return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b)
        return INT64_MIN;
    return a + b;
}

// 2^63 nanoseconds in seconds: display times at or beyond it cannot be held as a signed target.
constexpr double largestDisplayTime = 9223372036.854776;
} // namespace

FrameScheduler::FrameScheduler(Clock clock, FrameRequest request, FrameCallback frame)
    : now(std::move(clock)), requestFrameAt(std::move(request)), onFrame(std::move(frame))
{
}

uint64_t FrameScheduler::clockNow() const
{
    return now ? now() : 0;
}

void FrameScheduler::invalidate(Rect rootRect)
{
    // isEmpty() is also true for non-finite or negative sizes, so dirty holds only valid rects
    // with an area.
    if (shutDown || rootRect.isEmpty())
        return;
    mergeDirtyRect(rootRect);
    requestFrame();
}

void FrameScheduler::mergeDirtyRect(Rect rect)
{
    // Keeps stored rects free of overlap. A grown rect may now reach entries already passed, so
    // the scan restarts: with {0,0,10,10} and {5,20,10,10} stored, {12,5,5,20} misses the first,
    // absorbs the second and then overlaps the first. Each restart removes an entry, so the loop
    // ends.
    for (std::size_t index = 0; index < dirty.size();)
    {
        if (dirty[index].intersects(rect))
        {
            rect = boundingUnion(rect, dirty[index]);
            dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(index));
            index = 0;
            continue;
        }
        ++index;
    }
    if (dirty.size() >= maximumDirtyRects)
    {
        for (const Rect& stored : dirty)
            rect = boundingUnion(rect, stored);
        dirty.clear();
    }
    dirty.push_back(rect);
}

uint64_t FrameScheduler::addAnimation(Animation callback)
{
    if (shutDown || !callback)
        return 0;
    const uint64_t id = nextAnimationId++;
    animations.push_back({id, std::move(callback), true});
    requestFrame();
    return id;
}

bool FrameScheduler::cancelAnimation(uint64_t id)
{
    auto found = std::find_if(animations.begin(), animations.end(),
                              [id](const AnimationEntry& entry) { return entry.id == id && entry.active; });
    if (found == animations.end())
        return false;
    // Only marks the entry during a frame, since erasing would shift the indices runFrame() is
    // walking. It compacts the list afterwards.
    found->active = false;
    if (!inFrame)
        compactAnimations();
    return true;
}

void FrameScheduler::compactAnimations()
{
    std::erase_if(animations, [](const AnimationEntry& entry) { return !entry.active; });
}

bool FrameScheduler::hasWork() const
{
    if (!dirty.empty())
        return true;
    return std::any_of(animations.begin(), animations.end(),
                       [](const AnimationEntry& entry) { return entry.active; });
}

bool FrameScheduler::wantsFrame() const
{
    return !shutDown && activeFlag && hasWork();
}

void FrameScheduler::requestFrame()
{
    // Requests made inside a frame are dropped here; runFrame() asks again once it has cleared
    // inFrame.
    if (shutDown || !activeFlag || inFrame || frameRequested || !hasWork())
        return;
    frameRequested = true;
    if (!requestFrameAt)
        return;
    uint64_t at = clockNow();
    // Leaves a full interval after the last frame. With that frame at 100 ms and 60 fps, a request
    // at 105 ms asks for about 116.7 ms.
    if (hasLastFrame)
        at = std::max(at, lastFrameTime > UINT64_MAX - static_cast<uint64_t>(interval)
                              ? UINT64_MAX
                              : lastFrameTime + static_cast<uint64_t>(interval));
    requestFrameAt(at);
}

uint64_t FrameScheduler::nextFrameTime() const
{
    const uint64_t current = clockNow();
    if (!hasLastTarget)
        return current;
    const int64_t earliest = saturatingAdd(lastTargetTime, interval - interval / 5);
    return earliest > 0 ? std::max(current, static_cast<uint64_t>(earliest)) : current;
}

bool FrameScheduler::runFrame(uint64_t time, int64_t target, int64_t slack)
{
    if (shutDown || !activeFlag || inFrame || !hasWork())
    {
        frameRequested = false;
        return false;
    }
    frameRequested = false;
    // Limits how early a frame may be. At 60 fps a slack of 3,333,333 ns accepts a target
    // 13,333,334 ns after the last one; an earlier target is refused and requested again.
    const int64_t tolerance = std::clamp<int64_t>(slack, 0, std::max<int64_t>(interval / 5, 500'000));
    if (hasLastTarget && target < saturatingAdd(lastTargetTime, interval - tolerance))
    {
        requestFrame();
        return false;
    }

    inFrame = true;
    FrameInfo frame;
    frame.time = time;
    frame.delta = hasLastFrame ? static_cast<int64_t>(time - lastFrameTime) : 0;
    frame.frameNumber = frames + 1;
    frames = frame.frameNumber;

    // The count is fixed up front, so an animation added by a callback first runs in the next
    // frame. The second bound matters when shutdown() empties the list.
    const std::size_t existing = animations.size();
    for (std::size_t index = 0; index < existing && index < animations.size(); ++index)
    {
        if (!animations[index].active)
            continue;
        if (shutDown)
            break;
        // Copies the id because a callback may add animations and reallocate the vector; the entry
        // is looked up again by id.
        const uint64_t id = animations[index].id;
        const Animation callback = animations[index].callback;
        const bool keep = callback(frame);
        if (!keep)
            for (AnimationEntry& entry : animations)
                if (entry.id == id)
                    entry.active = false;
    }

    if (!shutDown)
    {
        // Taking the list out first lets an invalidate() from onFrame collect into a fresh one for
        // the next frame.
        std::vector<Rect> rects = std::move(dirty);
        dirty.clear();
        if (!rects.empty() && onFrame)
            onFrame(frame, rects);
    }
    if (!shutDown)
    {
        lastFrameTime = time;
        lastTargetTime = target;
        hasLastFrame = true;
        hasLastTarget = true;
    }
    inFrame = false;
    compactAnimations();
    requestFrame();
    return true;
}

bool FrameScheduler::onDisplayTick(uint64_t time, double displayTimeSeconds)
{
    // Without a usable display time, pacing falls back to the clock. Targets from the two
    // timelines cannot be compared, so a switch forgets the last target.
    if (!std::isfinite(displayTimeSeconds) || displayTimeSeconds <= 0.0 ||
        displayTimeSeconds >= largestDisplayTime)
    {
        if (hasDisplayTime)
            hasLastTarget = false;
        hasDisplayTime = false;
        return runFrame(time, static_cast<int64_t>(time), 0);
    }
    if (hasDisplayTime)
    {
        // The same display time again means the same refresh, which gets one frame at most.
        if (displayTimeSeconds == lastDisplayTime)
            return false;
        if (displayTimeSeconds < lastDisplayTime)
            hasLastTarget = false;
    }
    else
    {
        hasLastTarget = false;
    }
    lastDisplayTime = displayTimeSeconds;
    hasDisplayTime = true;
    return runFrame(time, static_cast<int64_t>(displayTimeSeconds * 1e9), interval / 5);
}

bool FrameScheduler::runFrameNow(uint64_t time)
{
    if (hasDisplayTime)
    {
        hasDisplayTime = false;
        hasLastTarget = false;
    }
    return runFrame(time, static_cast<int64_t>(time), interval / 5);
}

void FrameScheduler::setFrameRate(float framesPerSecond)
{
    // A rate that is not a number keeps the current pacing.
    if (std::isnan(framesPerSecond))
        return;
    rate = std::clamp(framesPerSecond, 15.0f, 120.0f);
    // Rounds up so the interval is never shorter than the rate allows: 60 fps gives 16,666,667 ns.
    interval = static_cast<int64_t>(std::ceil((1.0 / static_cast<double>(rate)) * 1e9));
}

void FrameScheduler::setActive(bool active)
{
    if (shutDown || active == activeFlag)
        return;
    // Pausing keeps dirty rects and animations, so reactivating can request a frame for them at
    // once.
    activeFlag = active;
    if (active)
        requestFrame();
    else
        frameRequested = false;
}

void FrameScheduler::shutdown()
{
    shutDown = true;
    inFrame = false;
    frameRequested = false;
    dirty.clear();
    // Animations may be running right now (shutdown from inside a callback); drop them without destroying the
    // callback that is executing, which runFrame holds as a copy.
    animations.clear();
    requestFrameAt = nullptr;
    onFrame = nullptr;
}

} // namespace zvui
