/*
 * Worker threads pick tiles in ascending order, run them outside the lock and keep their steps
 * until an analysis claims them. One mutex guards the tile states and the slot counts, and one
 * condition variable wakes workers, waiting analysis threads and claimers alike, so each waiter
 * tests its own condition again. The analysis calls takeOver first and then claims tile by tile,
 * doing itself what is still open.
 */
#include "engine1/acoustic/PassAhead.h"

#include "engine1/acoustic/TileGeometry.h"

#include <algorithm>
#include <utility>

namespace nurvo::engine1
{

// The audio moves into its member first, because run is built from that member. All slots start
// out reserved, so no tile begins until reserve or give lowers the count.
PassAhead::PassAhead(Acoustic::Impl& impl, std::vector<std::int16_t> audio, int slots)
    : waveform(std::move(audio)), run{impl, waveform, false, false, false, never, silent, observation},
      slots(std::max(1, slots)), reserved(this->slots)
{
    run.T = tileCount(waveform.size());
    run.F = frameCount(waveform.size());
    run.tilesAhead = true;
    tiles.assign(static_cast<std::size_t>(run.T), Tile::open);
    recorded = std::vector<std::optional<TileSteps>>(static_cast<std::size_t>(run.T));
    try
    {
        for (int i = 0; i < this->slots; ++i)
            threads.emplace_back([this] { serve(); });
    }
    catch (const std::system_error&)
    {
        // The threads already started work ahead; the pass's own analysis does whatever is left.
    }
}

PassAhead::~PassAhead()
{
    stop();
    for (std::thread& thread : threads)
        thread.join();
}

void PassAhead::stop()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    changed.notify_all();
}

void PassAhead::serve()
{
    std::unique_lock guard(lock);
    while (true)
    {
        // With 4 slots, 2 reserved and 1 tile under way, 3 < 4 lets another begin; at 4 the thread
        // waits.
        changed.wait(guard, [this]
                     { return stopping || takenOver || next >= run.T || reserved + underWay < slots; });
        if (stopping || takenOver || next >= run.T)
            return;
        const std::int64_t t = next++;
        const auto i = static_cast<std::size_t>(t);
        tiles[i] = Tile::underWay;
        ++underWay;
        // The vector keeps its size after construction, so this reference stays valid while the
        // lock is released.
        TileSteps& steps = recorded[i].emplace(run, stopping);
        guard.unlock();
        bool done = false;
        try
        {
            runTile(run, t, 0, 1, steps);
            done = true;
        }
        catch (...)
        {
            // Stopped, or failed: the analysis that takes the pass over works on the tile itself and meets
            // the same error there.
        }
        guard.lock();
        // Partial steps go before the tile reopens, so claim cannot append half a tile. As next
        // has moved on, no thread here tries the tile again.
        if (!done)
            recorded[i].reset();
        tiles[i] = done ? Tile::done : Tile::open;
        --underWay;
        changed.notify_all();
    }
}

void PassAhead::take(int count)
{
    std::unique_lock guard(lock);
    // Without the test for underWay == 0, a count larger than slots would wait for ever.
    changed.wait(guard, [&] { return working + count + underWay <= slots || underWay == 0 || stopping; });
    working += count;
}

void PassAhead::give(int count)
{
    {
        std::lock_guard guard(lock);
        working -= count;
        reserved = std::max(0, reserved - count);
    }
    changed.notify_all();
}

void PassAhead::reserve(int count)
{
    {
        std::lock_guard guard(lock);
        reserved = count;
    }
    changed.notify_all();
}

void PassAhead::waitForTiles()
{
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return (next >= run.T || stopping || takenOver) && underWay == 0; });
}

void PassAhead::takeOver()
{
    {
        std::lock_guard guard(lock);
        takenOver = true;
    }
    changed.notify_all();
}

bool PassAhead::claim(std::int64_t t, TileSteps& steps)
{
    const auto i = static_cast<std::size_t>(t);
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return tiles[i] != Tile::underWay; });
    // Without an earlier takeOver, a thread could still begin this open tile after the caller was
    // told to do it.
    if (tiles[i] != Tile::done)
        return false;
    recorded[i]->appendTo(steps);
    recorded[i].reset();
    return true;
}

} // namespace nurvo::engine1
