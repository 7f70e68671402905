#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nurvo
{

// Items worked on by a few threads ahead of the calling thread, which takes their results in item order:
// work(i, stopping) runs once for every item i below `count`, never more than `ahead` items beyond the last
// one taken, so that only that many results wait at a time. The destructor stops the workers (`stopping`
// turns true, items not yet begun are skipped) and joins them, so no work outlives what it reads. Where the
// system refuses every thread, take() works on its item itself. Where given, each worker thread calls
// `enter` before its first item and `leave` once it has no more to begin (also when it ends stopped), so that
// a caller can count the workers under way.
class OrderedWork
{
  public:
    using Work = std::function<void(std::int64_t item, const std::atomic<bool>& stopping)>;
    OrderedWork(std::int64_t count, int workers, std::int64_t ahead, Work work,
                std::function<void()> enter = {}, std::function<void()> leave = {});
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Waits until item i's work has ended, calling check every slice on this thread (its exception ends the
    // wait), and returns the work's exception, if it failed. Items are taken in order.
    std::exception_ptr take(std::int64_t i, const std::function<void()>& check,
                            std::chrono::milliseconds slice);

  private:
    void serve();

    const std::int64_t count;
    const std::int64_t ahead;
    const Work work;
    const std::function<void()> enter;
    const std::function<void()> leave;
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t next = 0;  // the next item a worker begins
    std::int64_t taken = 0; // items below this one were taken
    std::vector<char> done;
    std::vector<std::exception_ptr> failures;
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;
};

// take(i) for a caller with a cancel test (empty: never cancelled), asked every 40 ms of the wait: throws
// CancelledError once the test is true, and the item's own exception where its work failed.
template <typename CancelledError>
void takeUnlessCancelled(OrderedWork& work, std::int64_t i, const std::function<bool()>& cancelled)
{
    const auto check = [&cancelled]
    {
        if (cancelled && cancelled())
            throw CancelledError();
    };
    if (const std::exception_ptr failure = work.take(i, check, std::chrono::milliseconds(40)))
        std::rethrow_exception(failure);
}

} // namespace nurvo
