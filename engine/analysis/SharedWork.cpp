#include "engine/analysis/SharedWork.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace nurvo
{

int sharingThreads(std::size_t items, int threads)
{
    if (items == 0 || threads <= 1)
        return 1;
    return static_cast<int>(std::min(items, static_cast<std::size_t>(threads)));
}

void shareWork(std::size_t items, int threads, const std::function<void(int worker, std::size_t item)>& work)
{
    const int workers = sharingThreads(items, threads);
    if (workers == 1)
    {
        for (std::size_t item = 0; item < items; ++item)
            work(0, item);
        return;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::size_t failedItem = items;
    std::exception_ptr failure;
    // Items are handed out in ascending order, so when an item fails every lower one has been taken already
    // and runs to its end: the lowest failure is then known once all threads have stopped.
    const auto run = [&](int worker)
    {
        while (!failed.load())
        {
            const std::size_t item = next++;
            if (item >= items)
                return;
            try
            {
                work(worker, item);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (item < failedItem)
                {
                    failedItem = item;
                    failure = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> started;
    started.reserve(static_cast<std::size_t>(workers - 1));
    for (int worker = 1; worker < workers; ++worker)
        try
        {
            started.emplace_back(run, worker);
        }
        catch (const std::exception&)
        {
            break; // the threads already started and this one share the items left
        }
    run(0);
    for (std::thread& thread : started)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace nurvo
