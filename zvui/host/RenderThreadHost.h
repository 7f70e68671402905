#pragma once

#include "zvui/core/TreeLock.h"
#include "zvui/host/EditorRenderThread.h"
#include "zvui/host/RenderClient.h"
#include "zvui/host/SharedRenderThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zvui::jucehost
{

enum class RenderThreadMode : uint8_t
{
    Own = 0,    // a thread of the editor's own
    Shared = 1, // a client of the lane's shared render thread
};

struct RenderThreadHostOptions
{
    RenderThreadMode mode = RenderThreadMode::Own;
    int lane = 0;
    // Queues a call to the message thread; the host wraps every call so that it does nothing once the host
    // is gone.
    std::function<void(std::function<void()>)> postToMessageThread;
    RenderClock clock = steadyRenderClock();
    // Shared mode: where the shared thread comes from (the lane's thread unless a test brings its own).
    std::function<std::shared_ptr<SharedRenderThread>(int lane)> sharedThreadForLane;
};

// What one editor needs to render off the message thread: the render thread that serves it (own or shared),
// the queue of host calls the message thread hands to it, the hand-back to the message thread and the limit
// on retries after hand-backs. The frame pump supplies the frame work as a RenderClient. Message thread
// unless noted.
class RenderThreadHost
{
  public:
    RenderThreadHost(RenderClient& frames, RenderThreadHostOptions options);
    // Stops rendering; posted calls that arrive later do nothing.
    ~RenderThreadHost();
    RenderThreadHost(const RenderThreadHost&) = delete;
    RenderThreadHost& operator=(const RenderThreadHost&) = delete;

    // Starts the own thread or attaches to the shared one; false when none could be started or a hand-back
    // is outstanding (the caller keeps rendering on the message thread).
    bool start();
    // Returns once no render thread works for the editor any more; runs the queued host calls here. Safe
    // when nothing runs.
    void stop();
    bool isRunning() const { return running; }
    RenderThreadMode mode() const { return options.mode; }

    // The render thread or the message thread: true on the thread that currently serves this editor.
    bool isRenderThread() const;
    // Any thread: a stop or detach was asked for, so a render thread must give up waiting for the tree.
    bool abandonRequested() const { return abandon.load(); }
    // Any thread: the render thread retries in 2 ms slices until it has the lock or must give up; other
    // threads simply wait. False when no lock was taken.
    bool lockForFrame(TreeLock& lock);

    // An empty call is ignored; the render thread is woken to run it.
    void queueHostCall(std::function<void()> call);
    // Render thread, or the message thread after a stop: the queue's calls in the order they were queued.
    void runQueuedHostCalls();
    // Any thread.
    void wake();

    // Render thread: rendering must go back to the message thread. The first call posts `handBack` (set by
    // the owner) to the message thread; later calls do nothing until the flag is cleared.
    void needsHost();
    bool hostNeeded() const { return hostRequired.load(); }
    // The owner keeps rendering on the message thread for good (teardown).
    void requireHost() { hostRequired.store(true); }
    std::function<void()> handBack;

    // Shared mode after a hand-back: records it at `now` and answers whether the editor may go back to the
    // shared thread (fewer than four hand-backs within 30 s). On true the hand-back flag is cleared.
    bool admitRetry(uint64_t now);

    // Posts a call to the message thread that does nothing once this host is gone.
    void post(std::function<void()> call);

  private:
    class Client;

    RenderClient& frames;
    RenderThreadHostOptions options;
    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<Client> client;
    std::atomic<bool> hostRequired{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> running{false};
    std::unique_ptr<EditorRenderThread> ownThread;
    std::shared_ptr<SharedRenderThread> sharedThread;
    std::mutex eventsMutex;
    SharedRenderThread* wakeTarget = nullptr;
    std::mutex queueMutex;
    std::vector<std::function<void()>> hostCalls;
    std::vector<uint64_t> handBackTimes;
};

} // namespace zvui::jucehost
