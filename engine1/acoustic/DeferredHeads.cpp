/*
 * Runs the four remaining heads over the tile tensors that the tile passes left in the
 * observation, and stores one finished set of maps per head. Heads go one after another; within a
 * head, workers run the model on separate tiles while the calling thread takes the results in tile
 * order, blends them and reports progress. If the Impl has a PassAhead, the workers share its
 * slots.
 */
#include "engine/analysis/Errors.h"
#include "engine/analysis/OrderedWork.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/PassAhead.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

namespace nurvo::engine1
{

void Acoustic::Impl::resolveDeferred(Observation& observation, std::size_t samples, const CancelTest& cancelled,
                                     const ProgressFunction& progress)
{
    const auto count = static_cast<std::int64_t>(observation.deferred.size());
    // An empty recording is refused before tileCount is asked, and the stored tiles must match the
    // sample count exactly, since blending places them by index.
    if (samples == 0 || count == 0 || count > 8 || count != tileCount(samples))
        throw Error("invalid deferred tile count");
    const std::int64_t F = frameCount(samples);
    const float steps = static_cast<float>(4 * count);
    // The tensors below are given fixed shapes over these buffers, so a buffer of another size has
    // to be refused before a model reads it.
    for (const DeferredTile& tile : observation.deferred)
        if (tile.x8.size() != static_cast<std::size_t>(tiles::coarseValues) ||
            tile.fine.size() != static_cast<std::size_t>(tiles::fineValues))
            throw Error("invalid deferred tensor");
    const auto checkCancel = [&cancelled]
    {
        if (cancelled && cancelled())
            throw Error("analysis cancelled");
    };
    int done = 0;
    PassAhead* const slots = ahead.get();
    // No more workers than tiles: a worker without a tile would still wait for a slot a tile ahead holds.
    const int workers = static_cast<int>(std::min<std::int64_t>(std::max(tileWorkers, 1), count));
    for (const std::string head : {"focus", "joint", "rl", "supervised"})
    {
        checkCancel();
        // A head's tiles run side by side, one thread each, at most that many ahead of the blend; blending,
        // progress and the cancel test stay on this thread, in tile order.
        std::vector<std::vector<Ort::Value>> outputs(static_cast<std::size_t>(count));
        // Locals go in reverse order: on an error, stopAhead is destroyed first, then work, then
        // these slots, and the outputs that the tasks write to last.
        const PassSlots ownSlots(slots, workers);
        OrderedWork work(
            count, workers, workers,
            [&](std::int64_t i, const std::atomic<bool>& stopping)
            {
                // Leaves this tile's outputs empty.
                if (stopping)
                    return;
                // Each task touches only the tile and the output element of its own index, in
                // vectors that are not resized meanwhile, so no lock is needed here.
                DeferredTile& tile = observation.deferred[static_cast<std::size_t>(i)];
                std::vector<Ort::Value> inputs;
                inputs.push_back(wrapTensor(cpuMemory, tile.x8.data(), tile.x8.size(), {1, 173, 88, 288}));
                inputs.push_back(wrapTensor(cpuMemory, tile.fine.data(), tile.fine.size(), {1, 690, 88, 96}));
                outputs[static_cast<std::size_t>(i)] =
                    run(head, {"x8", "fine"}, inputs.data(), fourOutputs());
            },
            [slots]
            {
                if (slots)
                    slots->take(1);
            },
            [slots]
            {
                if (slots)
                    slots->give(1);
            });
        const StopOnFailure stopAhead(slots);
        C11Maps maps;
        for (std::int64_t i = 0; i < count; ++i)
        {
            // The first tile needs no test, as one was made when the head began.
            if (i > 0)
                checkCancel();
            // The outputs of tile i may be read only after this returns. A worker's error comes
            // back as a value and is raised on this thread.
            if (const std::exception_ptr failure = work.take(i, checkCancel, std::chrono::milliseconds(40)))
                std::rethrow_exception(failure);
            blendTile(maps, outputs[static_cast<std::size_t>(i)], i, count, F);
            // Frees the tile's tensors at once rather than holding them until the head is done.
            outputs[static_cast<std::size_t>(i)].clear();
            if (progress)
            {
                ++done;
                // Covers the last two sevenths of the range across all heads: with 2 tiles there
                // are 8 steps, the first reporting about 0.75 and the last about 1.
                progress(static_cast<float>(done) * 0.28571427f / steps + 0.71428573f);
            }
        }
        C11Maps finished; // a failing check leaves the observation without an entry for this head
        finishMaps(maps, finished, static_cast<std::int64_t>(samples));
        // Heads stored before a later failure or cancellation keep their entries.
        observation.maps[head] = std::move(finished);
        if (!extended)
            releaseSessions(cpuSessions, [&head](const std::string& name) { return name == head; });
    }
}

} // namespace nurvo::engine1
