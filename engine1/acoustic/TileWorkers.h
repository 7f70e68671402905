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

namespace nurvo::engine1
{

// Tiles worked on by a few threads ahead of the analysis thread, which takes their results in tile order:
// work(t, stopping) runs once for every tile t below `count`, never more than `ahead` tiles beyond the last
// one taken, so that only that many results wait at a time. The destructor stops the workers (`stopping`
// turns true, tiles not yet begun are skipped) and joins them, so no work outlives what it reads.
class TileWorkers
{
  public:
    using Work = std::function<void(std::int64_t tile, const std::atomic<bool>& stopping)>;
    TileWorkers(std::int64_t count, int workers, std::int64_t ahead, Work work);
    ~TileWorkers();
    TileWorkers(const TileWorkers&) = delete;
    TileWorkers& operator=(const TileWorkers&) = delete;

    // Waits until tile t's work has ended, calling check every slice on this thread (its exception ends the
    // wait), and returns the work's exception, if it failed. Tiles are taken in order.
    std::exception_ptr take(std::int64_t t, const std::function<void()>& check,
                            std::chrono::milliseconds slice);

  private:
    void serve();

    const std::int64_t count;
    const std::int64_t ahead;
    const Work work;
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t next = 0;  // the next tile a worker begins
    std::int64_t taken = 0; // tiles below this one were taken
    std::vector<char> done;
    std::vector<std::exception_ptr> failures;
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;
};

} // namespace nurvo::engine1
