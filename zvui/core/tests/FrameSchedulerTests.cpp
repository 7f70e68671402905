/*
 * Drives the frame scheduler and the UI runtime with a clock moved by hand, so no test waits for
 * real time or a display. Clocked supplies the scheduler's three callbacks: one reads the clock,
 * one records when a frame is asked for, and one copies the rects a frame hands over. Services
 * puts a view tree, an input router and a runtime on top of that scheduler, so running a frame
 * also moves the timers on. A timer is only scheduled by the first frame that sees it, so the
 * timer tests spend one tick before they expect a firing.
 */
#include "zvui/core/FrameScheduler.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/UiRuntime.h"
#include "zvui/core/View.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvui
{
namespace
{

// Times are in nanoseconds: 500 * millisecond is 500'000'000.
constexpr uint64_t millisecond = 1'000'000;

// The callbacks capture this, so a Clocked has to stay where it was built; a copy or move would
// leave the scheduler working on the old object. The scheduler is declared last because its
// callbacks use the three fields above it, which are then built before it and destroyed after it.
struct Clocked
{
    uint64_t now = 1'000 * millisecond;
    std::vector<uint64_t> requests;
    std::vector<std::vector<Rect>> frames;
    FrameScheduler scheduler{[this] { return now; }, [this](uint64_t at) { requests.push_back(at); },
                             [this](const FrameInfo&, std::span<const Rect> rects)
                             { frames.emplace_back(rects.begin(), rects.end()); }};
    // Advances the clock by one interval and runs a frame without display timing.
    bool tick(uint64_t step = 16'666'667)
    {
        now += step;
        return scheduler.runFrameNow(now);
    }
};

TEST(FrameScheduler, DirtyRectsMergeOnlyWhenTheyOverlap)
{
    Clocked clocked;
    auto& scheduler = clocked.scheduler;
    scheduler.invalidate({0, 0, 10, 10});
    // The first two rects share only the edge x = 10. That is not an overlap, so both stay in the
    // list.
    scheduler.invalidate({10, 0, 10, 10});
    EXPECT_EQ(scheduler.dirtyRects().size(), 2u);
    // This rect overlaps both others, so all three become one bounding box: x runs from 0 to 20
    // and y from 0 to 15. The box also covers area that was never marked dirty.
    scheduler.invalidate({5, 5, 10, 10});
    ASSERT_EQ(scheduler.dirtyRects().size(), 1u);
    EXPECT_EQ(scheduler.dirtyRects()[0], (Rect{0, 0, 20, 15}));
    EXPECT_EQ(clocked.requests.size(), 1u) << "one outstanding request";

    // A zero or negative width is ignored: it neither enters the list nor stretches the rect
    // already there.
    scheduler.invalidate({0, 0, 0, 10});
    scheduler.invalidate({0, 0, -1, 10});
    EXPECT_EQ(scheduler.dirtyRects().size(), 1u);
}

TEST(FrameScheduler, The33rdDisjointRectCollapsesTheListIntoOne)
{
    Clocked clocked;
    // Steps of 20 leave gaps of 10 between the rects, so overlap cannot be what joins them. The
    // last one starts at 32 * 20 = 640 and ends at 650, which is the expected width.
    for (int index = 0; index < 33; ++index)
        clocked.scheduler.invalidate({index * 20.0f, 0, 10, 10});
    ASSERT_EQ(clocked.scheduler.dirtyRects().size(), 1u);
    EXPECT_EQ(clocked.scheduler.dirtyRects()[0], (Rect{0, 0, 650, 10}));
}

TEST(FrameScheduler, FramesHandOverTheDirtyRectsAndAnimationsEndByReturningFalse)
{
    Clocked clocked;
    int calls = 0;
    EXPECT_NE(clocked.scheduler.addAnimation(
                  [&](const FrameInfo&)
                  {
                      ++calls;
                      return false;
                  }),
              0u);
    // An empty callback is refused with id 0, the same answer addAnimation() gives after shutdown.
    EXPECT_EQ(clocked.scheduler.addAnimation(nullptr), 0u);
    clocked.scheduler.invalidate({0, 0, 5, 5});
    EXPECT_TRUE(clocked.tick());
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(clocked.frames.size(), 1u);
    EXPECT_EQ(clocked.frames[0], (std::vector<Rect>{{0, 0, 5, 5}}));
    // The animation ended itself and the frame took the rects, so no work is left. The next tick
    // therefore runs no frame, and neither calls nor frameCount() moves.
    EXPECT_FALSE(clocked.scheduler.hasWork());
    EXPECT_FALSE(clocked.tick());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clocked.scheduler.frameCount(), 1u);
}

TEST(FrameScheduler, DisplayTicksArePacedAndRepeatedTimesRunOnce)
{
    Clocked clocked;
    int calls = 0;
    // Returning true keeps the animation registered and work pending, so a tick refused below is
    // refused for its display time alone.
    clocked.scheduler.addAnimation(
        [&](const FrameInfo&)
        {
            ++calls;
            return true;
        });
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, 10.0));
    EXPECT_FALSE(clocked.scheduler.onDisplayTick(clocked.now, 10.0));
    // 5 ms after the previous target is too early.
    EXPECT_FALSE(clocked.scheduler.onDisplayTick(clocked.now, 10.005));
    // 16.7 ms after the accepted time 10.0, just over one interval of 16'666'667 ns.
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, 10.0167));
    // Backwards: pacing is reset and the frame runs at once.
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, 5.0));
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, -1.0));
    // The four accepted ticks are 10.0, 10.0167, 5.0 and -1.0.
    EXPECT_EQ(calls, 4);
}

TEST(FrameScheduler, DisplayTimesAtTheEndOfTheRangeDoNotOverflowThePacing)
{
    Clocked clocked;
    clocked.scheduler.addAnimation([](const FrameInfo&) { return true; });
    // INT64_MAX nanoseconds is 9223372036.854775807 seconds. This time lies just below it, so
    // adding one more interval would pass the limit. The next time is about 5 microseconds later
    // and must still count as too early.
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, 9223372036.85477));
    EXPECT_FALSE(clocked.scheduler.onDisplayTick(clocked.now, 9223372036.854775));
    EXPECT_TRUE(clocked.scheduler.onDisplayTick(clocked.now, 9223372036.854776))
        << "out of range: runs at once";
    EXPECT_GE(clocked.scheduler.nextFrameTime(), clocked.now);
}

TEST(FrameScheduler, FrameRateIsClampedAndTheIntervalRoundedUp)
{
    struct Case
    {
        float requested, rate;
        int64_t interval;
    };
    // Rates are held between 15 and 120. Intervals round up, so the frames never come faster than
    // the rate: 1'000'000'000 / 120 is 8'333'333.3 and becomes 8'333'334.
    const Case cases[] = {{60, 60, 16'666'667},
                          {120, 120, 8'333'334},
                          {15, 15, 66'666'667},
                          {240, 120, 8'333'334},
                          {1, 15, 66'666'667}};
    for (const Case& c : cases)
    {
        Clocked clocked;
        clocked.scheduler.setFrameRate(c.requested);
        EXPECT_EQ(clocked.scheduler.frameRate(), c.rate);
        EXPECT_EQ(clocked.scheduler.frameInterval(), c.interval);
    }
}

TEST(FrameScheduler, ShutdownAndInactivityRefuseWork)
{
    Clocked clocked;
    clocked.scheduler.setActive(false);
    // While inactive, the scheduler asks for no frame; the single request goes out only on
    // activation.
    clocked.scheduler.invalidate({0, 0, 1, 1});
    EXPECT_FALSE(clocked.scheduler.wantsFrame());
    EXPECT_TRUE(clocked.requests.empty());
    clocked.scheduler.setActive(true);
    EXPECT_EQ(clocked.requests.size(), 1u);
    clocked.scheduler.shutdown();
    clocked.scheduler.invalidate({0, 0, 1, 1});
    EXPECT_FALSE(clocked.scheduler.hasWork());
    EXPECT_FALSE(clocked.tick());
    EXPECT_EQ(clocked.scheduler.addAnimation([](const FrameInfo&) { return true; }), 0u);
}

TEST(FrameScheduler, TheNextRequestWaitsOneIntervalAfterTheLastFrame)
{
    Clocked clocked;
    clocked.scheduler.invalidate({0, 0, 1, 1});
    clocked.tick();
    clocked.scheduler.invalidate({0, 0, 1, 1});
    // The second request belongs to the invalidation made after the frame. It asks for a time one
    // whole interval after that frame, while nextFrameTime() reports an earlier moment, 13'333'334
    // ns after it.
    ASSERT_EQ(clocked.requests.size(), 2u);
    EXPECT_EQ(clocked.requests[1], clocked.now + 16'666'667);
    EXPECT_EQ(clocked.scheduler.nextFrameTime(), clocked.now + 16'666'667 - 3'333'333);
}

// The declaration order matters: the router is built from root, and the runtime from the scheduler
// and the router. Destruction runs in reverse, so the runtime goes while the others still exist.
struct Services
{
    Clocked clocked;
    View root;
    InputRouter router{root};
    UiRuntime runtime{clocked.scheduler, router, nullptr};
};

TEST(UiRuntime, TimersFireOneIntervalAfterTheFirstFrameThatSawThem)
{
    Services services;
    std::vector<uint64_t> fired;
    EXPECT_EQ(services.runtime.addTimer(0, [] {}), 0u);
    EXPECT_EQ(services.runtime.addTimer(5, nullptr), 0u);
    const uint64_t id = services.runtime.addTimer(500, [&] { fired.push_back(services.clocked.now); });
    ASSERT_NE(id, 0u);
    services.clocked.tick(); // first frame: schedules the timer
    const uint64_t firstFrame = services.clocked.now;
    // 29 ticks reach 483'333'343 ns after the first frame and 30 reach 500'000'010, so the timer
    // fires on the 30th and must be silent before it.
    while (services.clocked.now < firstFrame + 500 * millisecond)
    {
        services.clocked.tick();
        if (services.clocked.now < firstFrame + 500 * millisecond)
        {
            EXPECT_TRUE(fired.empty());
        }
    }
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], firstFrame + 500 * millisecond);

    // A long gap fires once, with no catch-up.
    services.clocked.tick(2'000 * millisecond);
    EXPECT_EQ(fired.size(), 2u);

    EXPECT_TRUE(services.runtime.cancelTimer(id));
    EXPECT_FALSE(services.runtime.cancelTimer(id));
    // The runtime drives its timers through one scheduler animation and gives it up with the last
    // timer. Otherwise the scheduler would go on having work with nothing to fire.
    EXPECT_EQ(services.runtime.driverAnimationId(), 0u);
    EXPECT_FALSE(services.clocked.scheduler.hasWork());
}

TEST(UiRuntime, AHugeIntervalNeverComesDue)
{
    Services services;
    int calls = 0;
    // INT64_MAX milliseconds does not fit into 64 bits of nanoseconds. A product that wrapped
    // could give a due time within reach, and the ticks of 1'000 seconds each would then fire it.
    services.runtime.addTimer(INT64_MAX, [&] { ++calls; });
    for (int index = 0; index < 3; ++index)
        services.clocked.tick(1'000'000 * millisecond);
    EXPECT_EQ(calls, 0);
}

TEST(UiRuntime, TimersMayCancelThemselvesWhileFiring)
{
    Services services;
    int calls = 0;
    // Captured by reference and filled in before the first frame, so the callback cancels the real
    // id and not 0.
    uint64_t id = 0;
    id = services.runtime.addTimer(1,
                                   [&]
                                   {
                                       ++calls;
                                       services.runtime.cancelTimer(id);
                                   });
    services.runtime.addTimer(1, [&] { ++calls; });
    services.clocked.tick();
    services.clocked.tick();
    services.clocked.tick();
    // The first tick schedules both timers, the second fires both, and the third fires only the
    // one that did not cancel itself: 0 + 2 + 1.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(services.runtime.timerCount(), 1u);
}

struct Ticking : View
{
    int ticks = 0;
    void onTimer() override { ++ticks; }
};

TEST(UiRuntime, ViewTimersFollowTheRuntimeAndStopWhenTheViewLeaves)
{
    Services services;
    services.root.setRuntime(&services.runtime);
    Ticking& ticking = services.root.emplaceChild<Ticking>();
    ticking.startTimer(10);
    EXPECT_EQ(services.runtime.timerCount(), 1u);
    // The first tick only schedules the timer; the other two each pass the 10 ms interval and fire
    // once.
    for (int index = 0; index < 3; ++index)
        services.clocked.tick(20 * millisecond);
    EXPECT_EQ(ticking.ticks, 2);
    // The returned pointer keeps the view alive outside the tree, so its counter can still be read
    // after the runtime has dropped the timer.
    auto removed = services.root.removeChild(ticking);
    EXPECT_EQ(services.runtime.timerCount(), 0u);
    services.clocked.tick(20 * millisecond);
    EXPECT_EQ(static_cast<Ticking&>(*removed).ticks, 2);
    services.root.addChild(std::move(removed));
    EXPECT_EQ(services.runtime.timerCount(), 1u) << "the interval is kept and reconnected";
}

TEST(UiRuntime, ClipboardAndFocusRequestsGoThroughTheRuntime)
{
    Services services;
    services.root.setBounds({0, 0, 10, 10});
    services.root.setRuntime(&services.runtime);
    View& field = services.root.emplaceChild<View>();
    field.setBounds({0, 0, 5, 5});
    field.setFocusable(true);
    // Before handlers are set, reading the clipboard gives an empty string.
    EXPECT_EQ(field.clipboardText(), "");
    std::string board;
    services.runtime.setClipboardHandlers([&] { return board; },
                                          [&](std::string_view text) { board = text; });
    field.setClipboardText("copied");
    EXPECT_EQ(field.clipboardText(), "copied");
    field.requestFocus();
    EXPECT_TRUE(field.isFocused());
    field.releaseFocus();
    EXPECT_FALSE(field.isFocused());
}

TEST(UiRuntime, ViewsSeeNoRuntimeOnceItIsDestroyed)
{
    Clocked clocked;
    View root;
    InputRouter router(root);
    // Held by pointer so that it can end before the views that refer to it, the reverse of the
    // order in Services.
    auto runtime = std::make_unique<UiRuntime>(clocked.scheduler, router, nullptr);
    root.setRuntime(runtime.get());
    Ticking& ticking = root.emplaceChild<Ticking>();
    ticking.startTimer(5);
    EXPECT_NE(root.runtime(), nullptr);
    runtime.reset();
    EXPECT_EQ(root.runtime(), nullptr);
    EXPECT_EQ(ticking.runtime(), nullptr);
    // Stopping a timer must also work when the runtime is gone. The idle scheduler shows that the
    // runtime took its driver animation with it.
    ticking.stopTimer();
    EXPECT_FALSE(clocked.scheduler.hasWork());
}

} // namespace
} // namespace zvui
