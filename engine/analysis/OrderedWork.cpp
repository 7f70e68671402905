/*
 * Runs numbered items on worker threads that draw the next index from a shared counter, while one
 * caller collects the outcomes in index order. One mutex covers the counters, the done flags and
 * the stored exceptions once workers run. One condition variable wakes both sides: workers when
 * the window moves or the run stops, the caller when an item ends.
 */
#include "engine/analysis/OrderedWork.h"

#include <cassert>
#include <utility>

namespace nurvo
{

OrderedWork::OrderedWork(std::int64_t count, int workers, std::int64_t ahead, Work work,
                         std::function<void()> enter, std::function<void()> leave)
    : count(count), ahead(ahead), work(std::move(work)), enter(std::move(enter)), leave(std::move(leave)),
      done(static_cast<std::size_t>(count), 0), failures(static_cast<std::size_t>(count))
{
    assert(workers >= 1 && ahead >= 1);
    threads.reserve(static_cast<std::size_t>(workers));
    try
    {
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this] { serve(); });
    }
    catch (const std::system_error&)
    {
        // The threads already started serve every item; without any, take() works on each itself.
    }
}

OrderedWork::~OrderedWork()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise a worker could test it, miss
        // the notification and then sleep forever, and the join would hang.
        std::lock_guard guard(lock);
        stopped = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void OrderedWork::serve()
{
    if (enter)
        enter();
    std::unique_lock guard(lock);
    while (true)
    {
        // With ahead = 2 and taken = 0, items 0 and 1 may begin; item 2 waits until take(0) raises
        // taken to 1.
        changed.wait(guard, [this] { return stopped || next >= count || next < taken + ahead; });
        if (stopped || next >= count)
        {
            guard.unlock();
            if (leave)
                leave();
            return;
        }
        const std::int64_t item = next++;
        // The item was claimed under the lock, so no other worker gets it; the work runs unlocked
        // to let the others go on.
        guard.unlock();
        std::exception_ptr failure;
        try
        {
            work(item, stopped);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        guard.lock();
        failures[static_cast<std::size_t>(item)] = failure;
        done[static_cast<std::size_t>(item)] = 1;
        changed.notify_all();
    }
}

std::exception_ptr OrderedWork::take(std::int64_t i, const std::function<void()>& check,
                                     std::chrono::milliseconds slice)
{
    assert(i == taken && i < count);
    std::unique_lock guard(lock);
    if (threads.empty() && next == i)
    {
        ++next;
        guard.unlock();
        try
        {
            work(i, stopped);
        }
        catch (...)
        {
            failures[static_cast<std::size_t>(i)] = std::current_exception();
        }
        guard.lock();
    }
    else
        while (!changed.wait_for(guard, slice, [&] { return done[static_cast<std::size_t>(i)] != 0; }))
        {
            // Workers can post results while check runs. If it throws, taken has not moved, so the
            // same item can be taken again.
            guard.unlock();
            check();
            guard.lock();
        }
    taken = i + 1;
    const std::exception_ptr failure = std::exchange(failures[static_cast<std::size_t>(i)], nullptr);
    guard.unlock();
    changed.notify_all();
    return failure;
}

} // namespace nurvo
