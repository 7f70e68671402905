#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/core/InputEvents.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zvui
{

// Per-editor frame pacing: collects dirty rects, runs frame animations and hands each frame to the host.
// It never draws and never sleeps; the host asks for frames and is told when to run one. No lock of its own:
// the host serialises every call with the tree lock. Callbacks may re-enter it.
class FrameScheduler
{
  public:
    using Clock = std::function<uint64_t()>;
    using FrameRequest = std::function<void(uint64_t)>;
    using FrameCallback = std::function<void(const FrameInfo&, std::span<const Rect>)>;
    using Animation = std::function<bool(const FrameInfo&)>;

    static constexpr std::size_t maximumDirtyRects = 32;

    FrameScheduler(Clock now, FrameRequest requestFrameAt, FrameCallback onFrame);

    void invalidate(Rect rootRect);
    // 0 when refused. The callback runs once per frame; returning false ends it.
    uint64_t addAnimation(Animation callback);
    bool cancelAnimation(uint64_t id);
    void compactAnimations();
    bool hasWork() const;
    bool wantsFrame() const;

    void requestFrame();
    uint64_t nextFrameTime() const;
    bool onDisplayTick(uint64_t now, double displayTimeSeconds);
    bool runFrameNow(uint64_t now);
    bool runFrame(uint64_t now, int64_t target, int64_t slack);

    void setFrameRate(float framesPerSecond);
    float frameRate() const { return rate; }
    int64_t frameInterval() const { return interval; }
    void setActive(bool active);
    bool isActive() const { return activeFlag; }
    void shutdown();
    bool isShutDown() const { return shutDown; }

    std::span<const Rect> dirtyRects() const { return dirty; }
    uint64_t frameCount() const { return frames; }

  private:
    struct AnimationEntry
    {
        uint64_t id = 0;
        Animation callback;
        bool active = true;
    };

    void mergeDirtyRect(Rect rect);
    uint64_t clockNow() const;

    Clock now;
    FrameRequest requestFrameAt;
    FrameCallback onFrame;
    std::vector<Rect> dirty;
    std::vector<AnimationEntry> animations;
    uint64_t lastFrameTime = 0;
    int64_t lastTargetTime = 0;
    double lastDisplayTime = 0.0;
    bool hasDisplayTime = false;
    bool hasLastTarget = false;
    uint64_t nextAnimationId = 1;
    uint64_t frames = 0;
    int64_t interval = 16'666'667;
    float rate = 60.0f;
    bool hasLastFrame = false;
    bool activeFlag = true;
    bool frameRequested = false;
    bool inFrame = false;
    bool shutDown = false;
};

} // namespace zvui
