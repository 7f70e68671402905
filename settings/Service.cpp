/*
 * Runs update checks for the whole process on one background thread. Subscribers share a channel
 * per state file, and schedule queues that channel with a due time and starts the thread if none
 * is running. The worker takes the earliest due entry, runs its check with the mutex released,
 * then reports the end through done. The queue, the current check and the flags are guarded by
 * that mutex; wake interrupts the worker's sleep.
 */
#include "settings/Service.h"

#include <algorithm>
#include <atomic>

namespace zv::updatenotice
{
namespace
{

constexpr auto longestWait = std::chrono::milliseconds(1000);
constexpr auto cancelPollWait = std::chrono::milliseconds(10);

class SpinLock
{
  public:
    void lock()
    {
        while (flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { flag.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

SpinLock registryLock;
std::weak_ptr<Service> registry;

} // namespace

std::shared_ptr<Service> Service::shared()
{
    // The registry holds a weak pointer, so it does not keep the service alive. The lock makes
    // lookup and creation one step, or two callers could each make a service.
    std::lock_guard<SpinLock> lock(registryLock);
    auto service = registry.lock();
    if (!service)
    {
        service = std::make_shared<Service>();
        registry = service;
    }
    return service;
}

Service::~Service()
{
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    queue.clear();
    // wait_for releases the mutex, which the worker needs to clear current.
    while (current)
    {
        currentToken->cancel();
        done.wait_for(lock, cancelPollWait);
    }
    lock.unlock();
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

std::shared_ptr<Channel> Service::attach(const Config& config)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The first config for a state file makes the channel; a later one with the same path only
    // adds a subscriber.
    auto& channel = channels[config.stateFile.getFullPathName()];
    if (!channel)
        channel = std::make_shared<Channel>(config);
    ++channel->subscribers;
    return channel;
}

void Service::detach(const std::shared_ptr<Channel>& channel)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (--channel->subscribers > 0)
        return;
    removeFromQueue(*channel);
    cancelAndWait(lock, *channel);
    // The wait above released the mutex, so a new subscriber may have attached meanwhile; the
    // channel then stays.
    if (channel->subscribers == 0)
    {
        const auto found = channels.find(channel->config.stateFile.getFullPathName());
        if (found != channels.end() && found->second == channel)
            channels.erase(found);
        wake.notify_all();
    }
}

void Service::schedule(const std::shared_ptr<Channel>& channel, std::int32_t delayMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A channel has at most one pending or running check, so a second request is dropped and the
    // first due time stands.
    if (stopping || channel->queued || current == channel)
        return;
    queue.push_back({channel, Clock::now() + std::chrono::milliseconds(std::max(delayMs, std::int32_t{0}))});
    channel->queued = true;
    if (running)
    {
        wake.notify_all();
        return;
    }
    if (worker.joinable())
        worker.join(); // it has ended: running is only cleared as the thread's last step
    running = true;
    try
    {
        worker = std::thread([this] { workerLoop(); });
    }
    catch (const std::system_error&)
    {
        // Without a thread the entry would stay queued and block later requests; undoing both lets
        // the next schedule try again.
        running = false;
        removeFromQueue(*channel);
    }
}

void Service::cancelChecks(const std::shared_ptr<Channel>& channel)
{
    std::lock_guard<std::mutex> lock(mutex);
    removeFromQueue(*channel);
    if (current == channel && currentToken)
        currentToken->cancel();
}

void Service::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Checks still waiting for their due time count as well, since running stays true until the
    // queue is empty.
    done.wait(lock, [this] { return !running && !current; });
}

void Service::removeFromQueue(Channel& channel)
{
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Entry& entry) { return entry.channel.get() == &channel; }),
                queue.end());
    channel.queued = false;
}

void Service::cancelAndWait(std::unique_lock<std::mutex>& lock, const Channel& channel)
{
    while (current.get() == &channel)
    {
        currentToken->cancel();
        done.wait_for(lock, cancelPollWait);
    }
}

void Service::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && !queue.empty())
    {
        const auto earliest = std::min_element(queue.begin(), queue.end(),
                                               [](const Entry& a, const Entry& b) { return a.due < b.due; });
        const auto now = Clock::now();
        if (earliest->due > now)
        {
            // An entry due in 2500 ms is reached by waits of 1000, 1000 and 500 ms. The queue may
            // change during a wait, so the earliest entry is looked up again.
            wake.wait_for(lock, std::min<Clock::duration>(earliest->due - now, longestWait));
            continue;
        }
        current = earliest->channel;
        queue.erase(earliest);
        current->queued = false;
        currentToken = std::make_shared<CancelToken>();
        // Local copies keep the channel and token alive and spare the unlocked part from reading
        // the guarded members.
        const auto channel = current;
        const auto token = currentToken;
        lock.unlock();
        try
        {
            channel->runCheck(*token);
        }
        catch (...)
        {
            // A failing check is dropped; the next one is a day later.
        }
        lock.lock();
        current.reset();
        currentToken.reset();
        done.notify_all();
    }
    running = false;
    done.notify_all();
}

} // namespace zv::updatenotice
