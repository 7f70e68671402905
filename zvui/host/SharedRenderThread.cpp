/*
 * Runs a loop on one thread that calls each attached client in turn and then sleeps until the
 * earliest time that a client asked for. attach and detach change the shared list under the mutex,
 * while the loop works on a copy of it and calls clients with the mutex released. The entry being
 * served is published in current, which is how detach knows whether it has to wait. Lanes find
 * their running thread through a process-wide table of weak references.
 */
#include "zvui/host/SharedRenderThread.h"

#include "platform/ThreadIdentity.h"
#include "zvui/host/RenderLanes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <stdexcept>
#include <system_error>

namespace zvui::jucehost
{

namespace
{
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::array<std::weak_ptr<SharedRenderThread>, renderLaneSlots>& registry()
{
    static std::array<std::weak_ptr<SharedRenderThread>, renderLaneSlots> slots;
    return slots;
}
} // namespace

std::shared_ptr<SharedRenderThread> SharedRenderThread::forLane(int lane)
{
    // Held across the lookup and the creation, so that two editors asking for one lane at once get
    // the same thread. The slot is weak and does not keep the thread alive; if create throws, the
    // slot stays as it was and the next call tries again.
    std::lock_guard guard(registryMutex());
    std::weak_ptr<SharedRenderThread>& slot = registry()[static_cast<std::size_t>(std::clamp(lane, 0, 7))];
    if (auto alive = slot.lock())
        return alive;
    auto thread = create(steadyRenderClock());
    slot = thread;
    return thread;
}

std::shared_ptr<SharedRenderThread> SharedRenderThread::create(RenderClock clock)
{
    return std::make_shared<SharedRenderThread>(std::move(clock));
}

SharedRenderThread::SharedRenderThread(RenderClock renderClock) : clock(std::move(renderClock))
{
    assert(clock);
    try
    {
        thread = std::thread([this] { main(); });
    }
    catch (const std::system_error&)
    {
        throw std::runtime_error("zv-ui shared render thread: cannot start its thread");
    }
    // main stores its thread id before it sets started, so isRenderThread gives the right answer
    // as soon as the constructor returns.
    std::unique_lock guard(startMutex);
    startCondition.wait(guard, [this] { return started; });
}

SharedRenderThread::~SharedRenderThread()
{
    // Editors release their reference on the message thread (a hand-back is posted there first); a release on
    // the render thread itself would have it join itself.
    assert(!isRenderThread());
    signal.stop();
    thread.join();
}

void SharedRenderThread::attach(RenderClient* client)
{
    assert(client != nullptr);
    {
        std::lock_guard guard(mutex);
        auto entry = std::make_shared<Entry>();
        entry->client = client;
        entries.push_back(std::move(entry));
    }
    // Ends a sleep in progress; otherwise the new client could wait until the deadline of the
    // previous pass.
    signal.wake();
}

void SharedRenderThread::detach(RenderClient* client)
{
    std::unique_lock guard(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [client](const auto& entry) { return entry->client == client; });
    if (found == entries.end())
        return;
    const std::shared_ptr<Entry> entry = *found;
    // The running pass may hold this entry in its copy of the list, so erasing it from entries is
    // not enough; the flag makes the pass skip it.
    entry->removed = true;
    entries.erase(found);
    if (isRenderThread())
        return;
    // Nothing a client does on this thread waits for the detaching thread, so waiting here cannot deadlock.
    clientCallEnded.wait(guard, [&] { return current != entry; });
}

void SharedRenderThread::wake()
{
    signal.wake();
}

bool SharedRenderThread::isRenderThread() const
{
    return threadId.load() == std::this_thread::get_id();
}

std::size_t SharedRenderThread::clientCount() const
{
    std::lock_guard guard(mutex);
    return entries.size();
}

void SharedRenderThread::main()
{
    threadId.store(std::this_thread::get_id());
    {
        std::lock_guard guard(startMutex);
        started = true;
    }
    startCondition.notify_all();
    nurvo::platform::nameCurrentThread("zv-ui render");
    nurvo::platform::raiseCurrentThreadPriority();

    while (!signal.stopRequested())
    {
        // The copy shares ownership of the entries, so clients may attach or detach during the
        // pass. One attached now gets its first call in the next pass.
        std::vector<std::shared_ptr<Entry>> pass;
        {
            std::lock_guard guard(mutex);
            pass = entries;
        }
        // Entries with equal keys keep their attach order. No mutex is needed for the keys, since
        // only this thread reads or changes them once an entry is in the list.
        std::stable_sort(pass.begin(), pass.end(),
                         [](const auto& a, const auto& b) { return a->orderKey < b->orderKey; });

        const uint64_t passStart = clock();
        // The longest sleep, which holds when every client is idle. Answers can only bring it
        // nearer: requests for 500 and 300 wake the thread at 300.
        uint64_t deadline = passStart + renderTiming::idleWake;
        bool again = false;
        for (const auto& entry : pass)
        {
            if (signal.stopRequested())
                break;
            {
                std::lock_guard guard(mutex);
                // The flag is tested and current is set under one lock. A detach therefore either
                // comes first and the client is skipped, or comes later, sees current and waits
                // for the call to end.
                if (entry->removed)
                    continue;
                current = entry;
            }
            const uint64_t now = clock();
            RenderStatus status;
            try
            {
                status = entry->client->render(now);
            }
            catch (...)
            {
                // A client that throws counts as idle: it stays attached and the others still get
                // their turn.
                status = RenderStatus::idle();
            }
            {
                std::lock_guard guard(mutex);
                current.reset();
                switch (status.kind)
                {
                case RenderStatusKind::WaitUntil:
                    deadline = std::min(deadline, status.deadline);
                    break;
                case RenderStatusKind::WaitHandle:
                    // No native frame wait handle exists here: a set handle is polled like a slow one.
                    deadline = std::min(deadline, now + (status.waitHandle != nullptr || status.slowPoll
                                                             ? renderTiming::handlePoll
                                                             : renderTiming::fastPoll));
                    break;
                case RenderStatusKind::Busy:
                    deadline = std::min(deadline, now + renderTiming::busyRetry);
                    break;
                case RenderStatusKind::Again:
                    // With A and B both at key 0, A answering Again gets key 1, so the next pass
                    // calls B before A. That pass starts without a sleep.
                    entry->orderKey = ++orderCounter;
                    again = true;
                    break;
                case RenderStatusKind::Idle:
                default:
                    break;
                }
            }
            clientCallEnded.notify_all();
        }
        if (again || signal.stopRequested())
            continue;
        const uint64_t now = clock();
        if (deadline > now)
            signal.waitFor(deadline - now);
    }
    // A default id equals that of no running thread, so isRenderThread is false for everyone from
    // here on.
    threadId.store(std::thread::id());
}

} // namespace zvui::jucehost
