#pragma once

#include "zvui/host/RenderClient.h"
#include "zvui/host/RenderSignal.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zvui::jucehost
{

// One render thread that serves several editors in turn. It belongs to the process: every editor that uses
// it holds a shared reference, and the last release stops and joins it. Clients are called round robin,
// without the thread's mutex held; a client answering Again goes to the end of the next pass.
class SharedRenderThread
{
  public:
    // The lane's thread (lane clamped to 0..7), started when the lane has none alive. Throws
    // std::runtime_error when a new thread cannot be started.
    static std::shared_ptr<SharedRenderThread> forLane(int lane);
    // A thread of no lane, for callers that bring their own clock.
    static std::shared_ptr<SharedRenderThread> create(RenderClock clock);

    explicit SharedRenderThread(RenderClock clock);
    ~SharedRenderThread();
    SharedRenderThread(const SharedRenderThread&) = delete;
    SharedRenderThread& operator=(const SharedRenderThread&) = delete;

    void attach(RenderClient* client);
    // Returns only when the thread no longer works for the client: a call in progress is waited for, unless
    // the caller is the render thread itself (a client detaching from inside its own call).
    void detach(RenderClient* client);
    void wake();

    bool isRenderThread() const;
    std::size_t clientCount() const;

  private:
    struct Entry
    {
        RenderClient* client = nullptr;
        uint64_t orderKey = 0;
        bool removed = false;
    };

    void main();

    RenderClock clock;
    mutable std::mutex mutex;
    std::condition_variable clientCallEnded;
    std::vector<std::shared_ptr<Entry>> entries;
    std::shared_ptr<Entry> current;
    uint64_t orderCounter = 0;
    RenderSignal signal;
    std::atomic<std::thread::id> threadId{};
    std::mutex startMutex;
    std::condition_variable startCondition;
    bool started = false;
    std::thread thread;
};

} // namespace zvui::jucehost
