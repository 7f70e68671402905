/*
 * Runs one editor's frame work on its own render thread or a shared one, and carries calls between
 * that thread and the host. Starting picks the thread and gives it a Client; stopping bars new
 * frame work, takes the client off the thread and runs the host calls still queued. Other threads
 * reach the render thread through wake and queueHostCall, while needsHost posts a hand-back to the
 * message thread. eventsMutex guards the thread pointers that wake uses, and queueMutex guards the
 * queued calls.
 */
#include "zvui/host/RenderThreadHost.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace zvui::jucehost
{

namespace
{
constexpr uint64_t retryWindow = 30'000'000'000;
constexpr std::size_t handBacksKeptOnHost = 4;
constexpr auto lockSlice = std::chrono::milliseconds(2);

std::chrono::steady_clock::time_point sliceDeadline()
{
    const auto now = std::chrono::steady_clock::now();
    if (now > std::chrono::steady_clock::time_point::max() - lockSlice)
        return std::chrono::steady_clock::time_point::max();
    return now + lockSlice;
}
} // namespace

// Stands between the render thread and the frame work: once a stop or detach is asked for, the frame work is
// no longer called.
class RenderThreadHost::Client final : public RenderClient
{
  public:
    explicit Client(RenderThreadHost& owner) : host(owner) {}
    RenderStatus render(uint64_t now) override
    {
        if (host.abandon.load())
            return RenderStatus::idle();
        return host.frames.render(now);
    }
    void onWaitSignalled() override
    {
        if (!host.abandon.load())
            host.frames.onWaitSignalled();
    }

  private:
    RenderThreadHost& host;
};

RenderThreadHost::RenderThreadHost(RenderClient& frameWork, RenderThreadHostOptions hostOptions)
    : frames(frameWork), options(std::move(hostOptions)), alive(std::make_shared<std::atomic<bool>>(true)),
      client(std::make_unique<Client>(*this))
{
    assert(options.postToMessageThread);
    if (!options.sharedThreadForLane)
        options.sharedThreadForLane = [](int lane) { return SharedRenderThread::forLane(lane); };
}

RenderThreadHost::~RenderThreadHost()
{
    // Must come first, so that the render thread is done with the client and the frame work before
    // the members are destroyed.
    stop();
    alive->store(false);
}

bool RenderThreadHost::start()
{
    // After a hand-back, start refuses until admitRetry has cleared hostRequired.
    if (running || hostRequired.load())
        return false;
    abandon.store(false);
    if (options.mode == RenderThreadMode::Shared)
    {
        std::shared_ptr<SharedRenderThread> thread;
        try
        {
            thread = options.sharedThreadForLane(options.lane);
        }
        catch (const std::exception&)
        {
            return false;
        }
        if (!thread)
            return false;
        {
            std::lock_guard guard(eventsMutex);
            // Set before attach, so that a wake raised as soon as the client is attached finds its
            // thread.
            wakeTarget = thread.get();
        }
        sharedThread = std::move(thread);
        running = true;
        sharedThread->attach(client.get());
        return true;
    }
    ownThread = std::make_unique<EditorRenderThread>(*client, options.clock);
    {
        std::lock_guard guard(eventsMutex);
        // Set before the thread starts, because wake drops its signal while running is false;
        // undone below if the start fails.
        running = true;
    }
    if (!ownThread->start())
    {
        std::lock_guard guard(eventsMutex);
        running = false;
        ownThread.reset();
        return false;
    }
    return true;
}

void RenderThreadHost::stop()
{
    if (!running)
        return;
    // A render thread cannot wait for itself; hand-backs reach the message thread through a posted call.
    assert(!isRenderThread());
    // Raised before the thread is stopped, so that a frame waiting in lockForFrame gives up.
    // Otherwise a caller that holds the tree lock and the render thread could wait for each other.
    abandon.store(true);
    if (sharedThread)
    {
        sharedThread->detach(client.get());
        {
            std::lock_guard guard(eventsMutex);
            wakeTarget = nullptr;
            running = false;
        }
        sharedThread.reset();
    }
    else if (ownThread)
    {
        {
            // A wake from another thread must not reach the thread while it is being stopped.
            std::lock_guard guard(eventsMutex);
            running = false;
        }
        // Called without eventsMutex, because a frame that is still finishing may call wake and
        // need that mutex.
        ownThread->stop();
        std::lock_guard guard(eventsMutex);
        ownThread.reset();
    }
    // Calls queued after the last frame would otherwise stay unrun; they now run on the thread
    // that called stop.
    runQueuedHostCalls();
}

bool RenderThreadHost::isRenderThread() const
{
    if (sharedThread)
        return sharedThread->isRenderThread();
    return ownThread && ownThread->isRenderThread();
}

bool RenderThreadHost::lockForFrame(TreeLock& lock)
{
    if (!isRenderThread())
    {
        lock.lock();
        return true;
    }
    // The render thread waits in slices of 2 ms so that it can look at abandon between them. On
    // false no lock is held and the frame must be dropped.
    while (!abandon.load())
        if (lock.tryLockUntil(sliceDeadline()))
            return true;
    return false;
}

void RenderThreadHost::queueHostCall(std::function<void()> call)
{
    if (!call)
        return;
    {
        std::lock_guard guard(queueMutex);
        hostCalls.push_back(std::move(call));
    }
    wake();
}

void RenderThreadHost::runQueuedHostCalls()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard guard(queueMutex);
        // Swapped out so that the calls run without the mutex: a call may queue another one, which
        // then waits for the next round.
        calls.swap(hostCalls);
    }
    for (auto& call : calls)
        call();
}

void RenderThreadHost::wake()
{
    std::lock_guard guard(eventsMutex);
    if (wakeTarget != nullptr)
        wakeTarget->wake();
    else if (running && ownThread)
        ownThread->wake();
}

void RenderThreadHost::needsHost()
{
    // Only the first request posts a hand-back; later ones return here until admitRetry clears the
    // flag.
    if (hostRequired.exchange(true))
        return;
    post(
        [this]
        {
            if (handBack)
                handBack();
        });
}

bool RenderThreadHost::admitRetry(uint64_t now)
{
    // Comparing now with time first keeps the unsigned subtraction from wrapping when a stored
    // time is later than now.
    std::erase_if(handBackTimes, [now](uint64_t time) { return now > time && now - time > retryWindow; });
    handBackTimes.push_back(now);
    // Hand-backs at 0, 5, 10 and 15 seconds make four entries, so the last is refused and the work
    // stays with the host. Had the fourth come at 31 seconds, the entry at 0 would have been
    // erased and the retry admitted.
    if (handBackTimes.size() >= handBacksKeptOnHost)
        return false;
    hostRequired.store(false);
    return true;
}

void RenderThreadHost::post(std::function<void()> call)
{
    // The closure shares ownership of the flag, so it can still read it after the host is gone; it
    // then finds false and skips a call that may have captured this.
    options.postToMessageThread(
        [flag = alive, call = std::move(call)]
        {
            if (flag->load() && call)
                call();
        });
}

} // namespace zvui::jucehost
