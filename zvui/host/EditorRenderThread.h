#pragma once

#include "zvui/host/RenderClient.h"
#include "zvui/host/RenderSignal.h"

#include <atomic>
#include <thread>

namespace zvui::jucehost
{

// An editor's own render thread ("zv-ui render"): it calls its one client over and over, pacing the calls by
// what each answers. Started and stopped from one owning thread (the message thread).
class EditorRenderThread
{
  public:
    explicit EditorRenderThread(RenderClient& client, RenderClock clock = steadyRenderClock());
    // Stops and joins the thread.
    ~EditorRenderThread();
    EditorRenderThread(const EditorRenderThread&) = delete;
    EditorRenderThread& operator=(const EditorRenderThread&) = delete;

    // False when the thread is running already or cannot be started (the caller keeps rendering itself).
    bool start();
    // Returns once the client is no longer called; safe when nothing runs. A client waiting for the tree lock
    // held by the stopping thread sees `stopRequested` and gives up, so the stop cannot deadlock.
    void stop();
    void wake();

    bool isRunning() const { return thread.joinable(); }
    bool stopRequested() const;
    bool isRenderThread() const;

  private:
    void main();
    uint64_t waitTimeFor(const RenderStatus& status, uint64_t now) const;

    RenderClient& client;
    RenderClock clock;
    std::unique_ptr<RenderSignal> signal;
    std::atomic<std::thread::id> threadId{};
    std::thread thread;
};

} // namespace zvui::jucehost
