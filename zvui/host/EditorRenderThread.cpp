/*
 * Calls a client's render function in a loop on its own thread and waits between calls as the
 * returned status asks. The signal carries stop and wake requests to that loop and exists only
 * between start() and stop(). Its pointer has no lock, so those two must not overlap wake() or
 * stopRequested() on other threads.
 */
#include "zvui/host/EditorRenderThread.h"

#include "platform/ThreadIdentity.h"

#include <cassert>
#include <system_error>

namespace zvui::jucehost
{

EditorRenderThread::EditorRenderThread(RenderClient& renderClient, RenderClock renderClock)
    : client(renderClient), clock(std::move(renderClock))
{
    assert(clock);
}

EditorRenderThread::~EditorRenderThread()
{
    stop();
}

bool EditorRenderThread::start()
{
    if (thread.joinable())
        return false;
    // The new thread uses the signal at once, so it has to exist first.
    signal = std::make_unique<RenderSignal>();
    try
    {
        thread = std::thread([this] { main(); });
    }
    catch (const std::system_error&)
    {
        signal.reset();
        return false;
    }
    return true;
}

void EditorRenderThread::stop()
{
    if (!thread.joinable())
        return;
    // Joining itself would never return; the owner stops the thread from outside.
    assert(!isRenderThread());
    // The loop reads the signal until it ends, so the pointer is reset only after the join.
    signal->stop();
    thread.join();
    signal.reset();
}

void EditorRenderThread::wake()
{
    if (signal)
        signal->wake();
}

bool EditorRenderThread::stopRequested() const
{
    return signal == nullptr || signal->stopRequested();
}

bool EditorRenderThread::isRenderThread() const
{
    return threadId.load() == std::this_thread::get_id();
}

uint64_t EditorRenderThread::waitTimeFor(const RenderStatus& status, uint64_t now) const
{
    switch (status.kind)
    {
    case RenderStatusKind::Again:
        return 0;
    case RenderStatusKind::WaitUntil:
        // The comparison keeps the unsigned difference from wrapping. At time 70 a deadline of 100
        // gives 30, or idleWake if that is less; a deadline already reached gives 0, which renders
        // again without waiting.
        return status.deadline > now ? std::min(status.deadline - now, renderTiming::idleWake) : 0;
    case RenderStatusKind::WaitHandle:
        return status.waitHandle != nullptr || status.slowPoll ? renderTiming::handlePoll
                                                                : renderTiming::fastPoll;
    case RenderStatusKind::Busy:
        return renderTiming::busyRetry;
    case RenderStatusKind::Idle:
    default:
        return renderTiming::idleWake;
    }
}

void EditorRenderThread::main()
{
    threadId.store(std::this_thread::get_id());
    nurvo::platform::nameCurrentThread("zv-ui render");
    nurvo::platform::raiseCurrentThreadPriority();
    while (!signal->stopRequested())
    {
        RenderStatus status;
        try
        {
            status = client.render(clock());
        }
        catch (...)
        {
            // An exception leaving the thread function would end the process, so a failed render
            // counts as idle and is tried again later.
            status = RenderStatus::idle();
        }
        if (signal->stopRequested())
            break;
        // The clock is read anew so that a deadline is measured from the end of the render call.
        if (const uint64_t wait = waitTimeFor(status, clock()); wait > 0)
            signal->waitFor(wait);
    }
    // A default id matches no running thread, so isRenderThread() is false from here on.
    threadId.store(std::thread::id());
}

} // namespace zvui::jucehost
