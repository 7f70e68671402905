/*
 * Runs work for tiles 0 to count - 1 on a few threads and reports their ends in order. serve
 * claims the next tile and stores its failure and done mark; take waits for that mark and moves
 * the window on. One mutex guards next, taken, done and failures, and it is released while work or
 * check runs.
 */
#include "engine1/acoustic/TileWorkers.h"

#include <cassert>
#include <utility>

namespace nurvo::engine1
{

TileWorkers::TileWorkers(std::int64_t count, int workers, std::int64_t ahead, Work work)
    : count(count), ahead(ahead), work(std::move(work)), done(static_cast<std::size_t>(count), 0),
      failures(static_cast<std::size_t>(count))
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
        // The threads already started serve every tile; without any, take() runs the tiles itself.
    }
}

TileWorkers::~TileWorkers()
{
    {
        std::lock_guard guard(lock);
        // Set under the lock, so a worker between its test and its wait cannot miss the notice.
        stopped = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void TileWorkers::serve()
{
    std::unique_lock guard(lock);
    while (true)
    {
        // With taken = 2 and ahead = 3, tiles 2, 3 and 4 may begin; tile 5 waits until tile 2 is
        // taken.
        changed.wait(guard, [this] { return stopped || next >= count || next < taken + ahead; });
        if (stopped || next >= count)
            return;
        const std::int64_t tile = next++;
        guard.unlock();
        std::exception_ptr failure;
        try
        {
            work(tile, stopped);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        guard.lock();
        failures[static_cast<std::size_t>(tile)] = failure;
        done[static_cast<std::size_t>(tile)] = 1;
        // All are woken, since workers and take share this condition and a single notice could
        // reach the wrong one.
        changed.notify_all();
    }
}

std::exception_ptr TileWorkers::take(std::int64_t t, const std::function<void()>& check,
                                     std::chrono::milliseconds slice)
{
    assert(t == taken && t < count);
    std::unique_lock guard(lock);
    // Without threads the tile runs here, and check is not called meanwhile.
    if (threads.empty() && next == t)
    {
        ++next;
        guard.unlock();
        try
        {
            work(t, stopped);
        }
        catch (...)
        {
            failures[static_cast<std::size_t>(t)] = std::current_exception();
        }
        guard.lock();
    }
    else
        while (!changed.wait_for(guard, slice, [&] { return done[static_cast<std::size_t>(t)] != 0; }))
        {
            guard.unlock();
            check();
            guard.lock();
        }
    taken = t + 1;
    const std::exception_ptr failure = std::exchange(failures[static_cast<std::size_t>(t)], nullptr);
    guard.unlock();
    changed.notify_all();
    return failure;
}

} // namespace nurvo::engine1
