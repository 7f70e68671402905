/*
 * Runs RenderThreadHost and SharedRenderThread on real threads and checks call order, shutdown,
 * hand-back and pacing without sleeps. A FunctionClient takes the place of the drawn editor: its
 * lambda runs on the render thread, and its call count tells the test thread how far that thread
 * has got. Gates hold a frame open at a known point, so a test can queue, attach or destroy in the
 * middle of it. PostedCalls collects work for the message thread until a test runs it. The lambdas
 * capture test locals by reference, so hosts must be stopped and clients detached before those
 * locals go.
 */
#include "zvui/host/RenderThreadHost.h"
#include "zvui/host/SharedRenderThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zvui::jucehost
{
namespace
{

// Only a safety net against a hung test; no result depends on it.
constexpr auto hangLimit = std::chrono::seconds(20);

// A condition the test thread waits on while render threads change it.
class Waitable
{
  public:
    // The callable runs under the mutex, so a waiter sees the change whole or not at all. It must
    // not use the same Waitable again, because std::mutex is not recursive.
    template <typename Change>
    void change(Change&& apply)
    {
        {
            std::lock_guard guard(mutex);
            apply();
        }
        changed.notify_all();
    }
    // Returns the predicate's last value, so false means hangLimit ran out with the condition
    // still unmet. The predicate is tested before the first sleep too, so a change made before the
    // wait began is not missed.
    template <typename Predicate>
    bool waitFor(Predicate&& done)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, hangLimit, std::forward<Predicate>(done));
    }
    // Plain auto drops references, so the caller gets a copy that stays valid after the mutex is
    // released.
    template <typename Read>
    auto read(Read&& read)
    {
        std::lock_guard guard(mutex);
        return read();
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
};

// A one-way latch: once open it stays open, so it does not matter whether open() or pass() comes
// first, and later passes go straight through.
class Gate
{
  public:
    void open()
    {
        state.change([this] { opened = true; });
    }
    void pass()
    {
        state.waitFor([this] { return opened; });
    }

  private:
    Waitable state;
    bool opened = false;
};

// The message thread of these tests: posted calls wait here until the test runs them.
class PostedCalls
{
  public:
    // The returned function keeps a pointer to this object, so PostedCalls must outlive whatever
    // may still post. The tests declare it before their hosts, which destroys it after them.
    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> call) { state.change([&] { calls.push_back(std::move(call)); }); };
    }
    std::size_t size()
    {
        return state.read([this] { return calls.size(); });
    }
    void runAll()
    {
        // The calls are swapped out under the lock and run without it. A call may therefore post
        // again without deadlock; what it posts waits for the next runAll().
        std::deque<std::function<void()>> taken;
        state.change([&] { taken.swap(calls); });
        for (auto& call : taken)
            call();
    }

  private:
    Waitable state;
    std::deque<std::function<void()>> calls;
};

// A render client whose frame is a lambda set by the test. Set onRender before the client is
// started or attached, since the render thread reads it without a lock.
class FunctionClient final : public RenderClient
{
  public:
    std::function<RenderStatus(uint64_t)> onRender;
    RenderStatus render(uint64_t now) override
    {
        // Counting in a destructor covers a throwing onRender as well. It also means a call is
        // counted after the lambda has ended, but before the render thread has acted on the
        // answer.
        struct Counted
        {
            FunctionClient& client;
            ~Counted() { client.calls.change([this] { ++client.callCount; }); }
        } counted{*this};
        return onRender ? onRender(now) : RenderStatus::idle();
    }
    void onWaitSignalled() override {}
    // Compares with >= because the render thread may pass the wanted count before the test thread
    // looks.
    bool waitForCalls(int count)
    {
        return calls.waitFor([&] { return callCount >= count; });
    }
    int called()
    {
        return calls.read([this] { return callCount; });
    }

  private:
    Waitable calls;
    int callCount = 0;
};

RenderThreadHostOptions ownThreadOptions(PostedCalls& posted)
{
    RenderThreadHostOptions options;
    options.mode = RenderThreadMode::Own;
    options.postToMessageThread = posted.poster();
    return options;
}

// The lambda holds a shared_ptr, so the thread object lives at least as long as these options or a
// copy of them. It returns the same thread for every lane, which puts all hosts of a test
// together.
RenderThreadHostOptions sharedOptions(PostedCalls& posted, std::shared_ptr<SharedRenderThread> thread)
{
    RenderThreadHostOptions options;
    options.mode = RenderThreadMode::Shared;
    options.postToMessageThread = posted.poster();
    options.sharedThreadForLane = [thread](int) { return thread; };
    return options;
}

TEST(EditorRenderThread, QueuedHostCallsRunInOrderOnTheRenderThreadOrOnTheStoppingThread)
{
    // In the first round the frame drains the queue itself. In the second no frame does, so the
    // calls are left for stop() to run on the thread that called it.
    for (const bool renderThreadRunsQueue : {true, false})
    {
        PostedCalls posted;
        FunctionClient frames;
        RenderThreadHost host(frames, ownThreadOptions(posted));
        Gate entered;
        Gate release;
        std::atomic<bool> first{true};
        frames.onRender = [&](uint64_t)
        {
            // Holds the first frame until the calls are queued, so they arrive while the render
            // thread is busy.
            if (first.exchange(false))
            {
                entered.open();
                release.pass();
            }
            if (renderThreadRunsQueue)
                host.runQueuedHostCalls();
            return RenderStatus::idle();
        };
        Waitable ran;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        ASSERT_TRUE(host.start());
        EXPECT_FALSE(host.start());
        entered.pass();
        // An empty function must be skipped: invoking it would throw std::bad_function_call, and
        // the order below leaves no room for a fourth entry.
        host.queueHostCall({});
        for (int call = 0; call < 3; ++call)
            host.queueHostCall(
                [&, call]
                {
                    ran.change(
                        [&]
                        {
                            order.push_back(call);
                            threads.push_back(std::this_thread::get_id());
                        });
                });
        release.open();
        if (renderThreadRunsQueue)
        {
            // Waiting here, before stop(), makes sure the render thread ran the three calls;
            // otherwise stop() might run some of them and the thread check below would fail.
            ASSERT_TRUE(ran.waitFor([&] { return order.size() == 3; }));
        }
        host.stop();
        ASSERT_EQ(order, (std::vector<int>{0, 1, 2}));
        for (const auto id : threads)
            EXPECT_EQ(id == std::this_thread::get_id(), !renderThreadRunsQueue);
        EXPECT_FALSE(host.isRunning());
    }
}

TEST(EditorRenderThread, StopCompletesWhileTheRenderThreadWaitsForTheTreeHeldByTheStopper)
{
    PostedCalls posted;
    FunctionClient frames;
    RenderThreadHost host(frames, ownThreadOptions(posted));
    TreeLock tree;
    Gate entered;
    // Starts at -1 so that a frame which never got its answer is told apart from a refused lock,
    // which stores 0.
    std::atomic<int> locked{-1};
    frames.onRender = [&](uint64_t)
    {
        entered.open();
        // The test thread holds the tree until stop() has returned, so this call must give up with
        // false. If it went on waiting, stop() would wait for the frame and the frame for the
        // tree, and neither could finish.
        const bool got = host.lockForFrame(tree);
        if (got)
            tree.unlock();
        locked.store(got ? 1 : 0);
        return RenderStatus::again();
    };
    tree.lock();
    ASSERT_TRUE(host.start());
    entered.pass();
    host.stop();
    tree.unlock();
    EXPECT_EQ(locked.load(), 0);
    // Outside a render thread the lock is simply taken.
    EXPECT_TRUE(host.lockForFrame(tree));
    tree.unlock();
}

TEST(EditorRenderThread, HandBackIsPostedOnceAndNeverRunsAfterTheHostIsGone)
{
    for (const bool destroyFirst : {false, true})
    {
        PostedCalls posted;
        FunctionClient frames;
        auto host = std::make_unique<RenderThreadHost>(frames, ownThreadOptions(posted));
        int handBacks = 0;
        host->handBack = [&]
        {
            ++handBacks;
            // In the round without destruction the host is already stopped by the time this runs,
            // so stop() must accept a second call.
            host->stop();
        };
        frames.onRender = [&](uint64_t)
        {
            host->needsHost();
            host->needsHost();
            return RenderStatus::idle();
        };
        ASSERT_TRUE(host->start());
        // The frame reaches the host through the unique_ptr, which reset() clears, so the frame
        // has to be over before the host is destroyed.
        ASSERT_TRUE(frames.waitForCalls(1));
        if (destroyFirst)
            host.reset();
        else
            host->stop();
        // Two needsHost() calls in one frame give a single post. It stays queued after the host is
        // stopped or destroyed, so running it must find out for itself whether the host still
        // exists.
        EXPECT_EQ(posted.size(), 1u);
        posted.runAll();
        EXPECT_EQ(handBacks, destroyFirst ? 0 : 1);
        if (!destroyFirst)
        {
            // Until the owner clears the hand-back the editor stays on the message thread.
            EXPECT_TRUE(host->hostNeeded());
            EXPECT_FALSE(host->start());
        }
    }
}

TEST(EditorRenderThread, ClientAnswersPaceTheThreadAndAThrowCountsAsIdle)
{
    PostedCalls posted;
    FunctionClient frames;
    // The clock stands still at 1000, so the time given to each frame shows whether it came from
    // the injected clock.
    std::atomic<uint64_t> fakeNow{1'000};
    RenderThreadHostOptions options = ownThreadOptions(posted);
    options.clock = [&] { return fakeNow.load(); };
    RenderThreadHost host(frames, options);
    std::atomic<int> call{0};
    std::vector<uint64_t> seen;
    std::mutex seenMutex;
    frames.onRender = [&](uint64_t now) -> RenderStatus
    {
        {
            std::lock_guard guard(seenMutex);
            seen.push_back(now);
        }
        // Without any wake, again() leads to the second call, the deadline of 500 has passed at
        // 1000 and leads to the third, and the third throws.
        switch (call++)
        {
        case 0:
            return RenderStatus::again();
        case 1:
            // Already due by the injected clock: no wait.
            return RenderStatus::waitUntil(500);
        case 2:
            throw std::runtime_error("frame failed");
        default:
            return RenderStatus::idle();
        }
    };
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(frames.waitForCalls(3));
    // After the throw the thread sleeps as if idle; a wake brings it back.
    host.wake();
    // The third call is counted before the thread has dealt with the throw, so the wake may arrive
    // before it sleeps and must not be lost.
    ASSERT_TRUE(frames.waitForCalls(4));
    host.stop();
    std::lock_guard guard(seenMutex);
    for (const uint64_t now : seen)
        EXPECT_EQ(now, 1'000u);
}

// The limit works on a sliding window. With hand-backs at 0, 10, 20 and 29 s the fourth falls
// within 30 s of the first and is refused. With 31 s instead, the first has dropped out and the
// retry is admitted; at 32 s the window holds 10, 20, 31 and 32, so that one is refused.
TEST(RenderThreadHost, RetriesAfterHandBacksUntilFourFallWithinThirtySeconds)
{
    constexpr uint64_t second = 1'000'000'000;
    const struct
    {
        std::vector<uint64_t> times;
        std::vector<bool> admitted;
    } cases[] = {
        {{0, 10 * second, 20 * second, 29 * second}, {true, true, true, false}},
        {{0, 10 * second, 20 * second, 31 * second, 32 * second}, {true, true, true, true, false}},
        {{0, 40 * second, 80 * second, 120 * second}, {true, true, true, true}},
    };
    for (const auto& c : cases)
    {
        PostedCalls posted;
        FunctionClient frames;
        RenderThreadHost host(frames, ownThreadOptions(posted));
        for (std::size_t index = 0; index < c.times.size(); ++index)
        {
            host.requireHost();
            EXPECT_EQ(host.admitRetry(c.times[index]), c.admitted[index]) << index;
            // An admitted retry clears the need for the host; a refused one leaves it set.
            EXPECT_EQ(host.hostNeeded(), !c.admitted[index]);
        }
    }
}

TEST(SharedRenderThread, ServesClientsRoundRobinAndAgainGoesToTheEndOfTheNextPass)
{
    auto thread = SharedRenderThread::create(steadyRenderClock());
    Waitable log;
    std::string order;
    Gate blockerEntered;
    Gate releaseBlocker;
    std::atomic<bool> blockerFirst{true};
    FunctionClient blocker;
    // Keeps the shared thread inside one frame while the other clients attach, so all three are
    // waiting in a known order when the first pass over them begins.
    blocker.onRender = [&](uint64_t)
    {
        if (blockerFirst.exchange(false))
        {
            blockerEntered.open();
            releaseBlocker.pass();
        }
        return RenderStatus::idle();
    };
    std::atomic<int> againLeft{2};
    FunctionClient a;
    a.onRender = [&](uint64_t)
    {
        log.change([&] { order += 'A'; });
        // fetch_sub returns the old value: 2 and 1 give again(), 0 gives idle(), so this client
        // asks for two more passes.
        return againLeft.fetch_sub(1) > 0 ? RenderStatus::again() : RenderStatus::idle();
    };
    FunctionClient b;
    b.onRender = [&](uint64_t)
    {
        log.change([&] { order += 'B'; });
        return RenderStatus::idle();
    };
    FunctionClient c;
    c.onRender = [&](uint64_t) -> RenderStatus
    {
        log.change([&] { order += 'C'; });
        throw std::runtime_error("broken client");
    };
    thread->attach(&blocker);
    blockerEntered.pass();
    thread->attach(&a);
    thread->attach(&b);
    thread->attach(&c);
    releaseBlocker.open();
    ASSERT_TRUE(log.waitFor([&] { return order.size() >= 9; }));
    // Read it as three passes: ABC, BCA, BCA. The first again() moves A behind B and C, and its
    // second keeps it there. C throws each time and is still served in the next pass.
    EXPECT_EQ(log.read([&] { return order.substr(0, 9); }), "ABCBCABCA");
    // The clients are destroyed before the thread, which was declared first and was given plain
    // pointers, so they must be detached here.
    for (RenderClient* client : std::initializer_list<RenderClient*>{&a, &b, &c, &blocker})
        thread->detach(client);
    EXPECT_EQ(thread->clientCount(), 0u);
    thread->detach(&a); // not attached any more: nothing happens
}

TEST(SharedRenderThread, EditorDestroyedMidFrameLeavesTheOthersRendering)
{
    auto thread = SharedRenderThread::create(steadyRenderClock());
    PostedCalls posted;
    FunctionClient framesA;
    FunctionClient framesB;
    FunctionClient framesC;
    auto hostA = std::make_unique<RenderThreadHost>(framesA, sharedOptions(posted, thread));
    RenderThreadHost hostB(framesB, sharedOptions(posted, thread));
    RenderThreadHost hostC(framesC, sharedOptions(posted, thread));
    int handBacksA = 0;
    hostA->handBack = [&] { ++handBacksA; };
    Gate inFrame;
    Gate finishFrame;
    std::atomic<bool> frameFinished{false};
    std::atomic<bool> firstA{true};
    // A plain pointer, because reset() empties the unique_ptr before the destructor runs, while
    // the frame still has to reach the host that is being destroyed.
    RenderThreadHost* liveA = hostA.get();
    framesA.onRender = [&](uint64_t)
    {
        if (firstA.exchange(false))
        {
            inFrame.open();
            finishFrame.pass();
            // A late hand-back from the frame that was running when the editor closed.
            liveA->needsHost();
            frameFinished.store(true);
        }
        return RenderStatus::again();
    };
    framesB.onRender = [](uint64_t) { return RenderStatus::again(); };
    framesC.onRender = [](uint64_t) { return RenderStatus::busy(); };
    ASSERT_TRUE(hostB.start());
    ASSERT_TRUE(hostA->start());
    ASSERT_TRUE(hostC.start());
    inFrame.pass();

    std::atomic<bool> closed{false};
    std::atomic<bool> frameDoneBeforeClose{false};
    // Between here and join() a failed check must not leave the test, as ASSERT would: destroying
    // a joinable std::thread ends the program. That is why EXPECT is used.
    std::thread closer(
        [&]
        {
            hostA.reset();
            // Read right after the destructor returns, so it is true only if destruction waited
            // for the running frame, whichever thread was faster.
            frameDoneBeforeClose.store(frameFinished.load());
            closed.store(true);
        });
    // The closer cannot get past the detach while the frame is still running.
    EXPECT_FALSE(closed.load());
    finishFrame.open();
    closer.join();
    EXPECT_TRUE(frameDoneBeforeClose.load());
    EXPECT_EQ(thread->clientCount(), 2u);

    const int callsA = framesA.called();
    const int callsB = framesB.called();
    const int callsC = framesC.called();
    // The shared thread must go on serving B and C, while A's count stays where it was when its
    // host went away.
    ASSERT_TRUE(framesB.waitForCalls(callsB + 3));
    ASSERT_TRUE(framesC.waitForCalls(callsC + 3));
    EXPECT_EQ(framesA.called(), callsA);

    // The late needsHost() did post, but its host is gone by now, so running the post must not
    // reach handBack.
    EXPECT_EQ(posted.size(), 1u);
    posted.runAll();
    EXPECT_EQ(handBacksA, 0);
    hostB.stop();
    hostC.stop();
    EXPECT_EQ(thread->clientCount(), 0u);
}

TEST(SharedRenderThread, ClientDetachingInsideItsOwnCallDoesNotWaitForItself)
{
    auto thread = SharedRenderThread::create(steadyRenderClock());
    FunctionClient leaving;
    leaving.onRender = [&](uint64_t)
    {
        // From another thread, detach waits for the running frame to end. Here the caller is that
        // frame, so waiting would never finish. The again() that follows must not bring the client
        // back either, hence the count of exactly 1 below.
        thread->detach(&leaving);
        return RenderStatus::again();
    };
    FunctionClient staying;
    staying.onRender = [](uint64_t) { return RenderStatus::again(); };
    thread->attach(&leaving);
    thread->attach(&staying);
    ASSERT_TRUE(leaving.waitForCalls(1));
    ASSERT_TRUE(staying.waitForCalls(3));
    EXPECT_EQ(leaving.called(), 1);
    EXPECT_EQ(thread->clientCount(), 1u);
    thread->detach(&staying);
}

TEST(SharedRenderThread, LaneThreadLivesWhileItHasUsers)
{
    // A weak_ptr watches the thread without counting as a user. Lanes 7 and 20 share one thread
    // and 6 has another, so lane numbers do not map one to one to threads.
    std::weak_ptr<SharedRenderThread> first;
    {
        auto lane7 = SharedRenderThread::forLane(7);
        EXPECT_EQ(SharedRenderThread::forLane(20), lane7);
        EXPECT_NE(SharedRenderThread::forLane(6), lane7);
        first = lane7;
    }
    // The last user's release stopped and joined it.
    EXPECT_TRUE(first.expired());
    // Asking for the lane again after its thread has gone must give one that works: attaching
    // alone, without a wake, brings the first frame.
    auto again = SharedRenderThread::forLane(7);
    FunctionClient frames;
    again->attach(&frames);
    EXPECT_TRUE(frames.waitForCalls(1));
    again->detach(&frames);
}

TEST(SharedRenderThread, EditorStaysOnTheMessageThreadWhenNoSharedThreadCanStart)
{
    PostedCalls posted;
    FunctionClient frames;
    RenderThreadHostOptions options;
    options.mode = RenderThreadMode::Shared;
    options.postToMessageThread = posted.poster();
    options.sharedThreadForLane = [](int) -> std::shared_ptr<SharedRenderThread>
    { throw std::runtime_error("zv-ui shared render thread: cannot start its thread"); };
    RenderThreadHost host(frames, options);
    // The exception from the factory must come out of start() as false, and stop() must then be
    // harmless on a host that never ran.
    EXPECT_FALSE(host.start());
    EXPECT_FALSE(host.isRunning());
    host.stop();
}

} // namespace
} // namespace zvui::jucehost
