/*
 * Runs a decode on its own thread while the calling thread wakes every 20 ms to look for
 * completion, cancellation or a stall. Both sides talk through one Shared block: stop goes to the
 * decode, progress and the result come back. A thread that ends is joined; one that does not end
 * in time is abandoned, detached and counted.
 */
#include "plugin/engine/DecodeGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace nurvo
{

namespace
{

using Clock = std::chrono::steady_clock;

// Between looks at the cancel flag and the progress: a cancel is seen within this.
constexpr auto pollInterval = std::chrono::milliseconds(20);
// A cancelled decode normally ends at its next block; one that does not is given up on.
constexpr auto cancelGrace = std::chrono::milliseconds(100);

std::atomic<int> abandoned{0};

// Held by shared_ptr from both threads, so an abandoned decode can still write here after the
// caller has returned. The mutex guards done and result; the atomics are used without it.
struct Shared
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    AudioDecodeResult result;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> progress{0};
    std::atomic<pid_t> thread{0};
};

// Without a usable clock it gives 0, so differences stay at 0 and only the wall limit applies.
double cpuSeconds(clockid_t clock, bool available)
{
    timespec now{};
    if (!available || ::clock_gettime(clock, &now) != 0)
        return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The plug-in's code must outlive a host's unloading it while a given-up thread still runs in it.
void keepModuleLoaded()
{
    // Its address lies in this module, which lets dladdr find the module's path. RTLD_NOLOAD opens
    // nothing new, it only adds RTLD_NODELETE to the loaded module.
    static const char anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void abandon(std::thread& thread, Shared& shared)
{
    shared.stop.store(true);
    // The id is still 0 if the thread has not yet started its body. Linux applies the nice value
    // to that single thread.
    if (const pid_t id = shared.thread.load(); id > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), 19);
    keepModuleLoaded();
    thread.detach();
    abandoned.fetch_add(1);
}

} // namespace

AudioDecodeResult decodeGuarded(GuardedDecode decode, const std::atomic<bool>& cancel, DecodeStallLimits limits)
{
    if (cancel.load())
        return {AudioDecodeOutcome::cancelled, nullptr};
    auto shared = std::make_shared<Shared>();
    std::thread thread;
    try
    {
        thread = std::thread(
            [shared, decode = std::move(decode)]
            {
                shared->thread.store(static_cast<pid_t>(::gettid()));
                auto result = decode(shared->stop, shared->progress);
                {
                    std::lock_guard lock(shared->mutex);
                    shared->result = std::move(result);
                    shared->done = true;
                }
                shared->finished.notify_all();
            });
    }
    catch (const std::system_error&)
    {
        return {AudioDecodeOutcome::unreadable, nullptr};
    }
    clockid_t cpuClock{};
    const bool haveCpuClock = ::pthread_getcpuclockid(thread.native_handle(), &cpuClock) == 0;

    std::uint64_t seen = shared->progress.load();
    auto wallMark = Clock::now();
    double cpuMark = cpuSeconds(cpuClock, haveCpuClock);
    std::unique_lock lock(shared->mutex);
    const auto isDone = [&shared] { return shared->done; };
    for (;;)
    {
        if (shared->finished.wait_for(lock, pollInterval, isDone))
        {
            lock.unlock();
            thread.join();
            // A cancel wins over a result that arrived in the same interval.
            if (cancel.load())
                return {AudioDecodeOutcome::cancelled, nullptr};
            return std::move(shared->result);
        }
        // The mutex is held here, so done cannot turn true between the failed wait and this
        // branch.
        if (cancel.load())
        {
            shared->stop.store(true);
            const bool ended = shared->finished.wait_for(lock, cancelGrace, isDone);
            lock.unlock();
            if (ended)
                thread.join();
            else
                abandon(thread, *shared);
            return {AudioDecodeOutcome::cancelled, nullptr};
        }
        const auto now = shared->progress.load();
        // Any step forward restarts both limits. With the defaults, a decoder spinning without
        // progress is dropped after about 4 s of CPU time, one blocked without using CPU after 30
        // s.
        if (now != seen)
        {
            seen = now;
            wallMark = Clock::now();
            cpuMark = cpuSeconds(cpuClock, haveCpuClock);
            continue;
        }
        const std::chrono::duration<double> waited = Clock::now() - wallMark;
        if (waited.count() > limits.wallSeconds || cpuSeconds(cpuClock, haveCpuClock) - cpuMark > limits.cpuSeconds)
        {
            lock.unlock();
            abandon(thread, *shared);
            return {AudioDecodeOutcome::unreadable, nullptr};
        }
    }
}

int abandonedDecodes()
{
    return abandoned.load();
}

} // namespace nurvo
