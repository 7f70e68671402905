#pragma once

#include "engine1/acoustic/AnalysisRun.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nurvo::engine1
{

// A plain pass over one waveform worked on ahead of its request, a tile at a time, by threads that run only
// on the engine's idle tile workers: the tails of other passes, where fewer tiles are left than workers, and
// the note decisions between passes, which run mostly on the analysis thread. The engine's work counts in
// slots, one per tile worker. The analysis reserves some: a pass the shares of all its workers from its
// start, each given back as its worker runs out of tiles, the analysis thread one while it decides. A tile
// ahead begins only where a slot is neither reserved nor taken by a tile ahead; a worker of the analysis
// begins once the tiles ahead under way leave room for it. The tiles' steps are recorded as a tile worker's
// are; the plain analysis of exactly this waveform takes them over in tile order, so its result is the one
// it computes itself.
class PassAhead
{
  public:
    PassAhead(Acoustic::Impl& impl, std::vector<std::int16_t> audio, int slots);
    // Stops the tiles under way at their next check and joins the threads.
    ~PassAhead();
    // For an analysis that is stopping (cancelled or failed): the tiles under way stop at their next check,
    // none begins any more, and a worker waiting in take or claim goes on at once.
    void stop();
    PassAhead(const PassAhead&) = delete;
    PassAhead& operator=(const PassAhead&) = delete;

    const std::vector<std::int16_t>& audio() const { return waveform; }

    // What the analysis reserves from now on: no tile ahead begins on those slots; those under way end on
    // their own.
    void reserve(int count);
    // A worker of the analysis begins on `count` slots, waiting while tiles ahead under way hold them, and
    // gives them back, and their reservation, once it has no more to do.
    void take(int count);
    void give(int count);

    // Waits until no tile is left to begin ahead and none is under way: for as long as the analysis leaves no
    // slot free, that is for ever.
    void waitForTiles();

    // For the analysis that takes the pass over: no further tile begins ahead.
    void takeOver();
    // After takeOver: true with tile t's recorded steps appended to `steps` where a thread ahead did it
    // (waiting for it while it is under way); false where the caller works on it itself.
    bool claim(std::int64_t t, TileSteps& steps);

  private:
    enum class Tile : char
    {
        open,
        underWay,
        done
    };

    void serve();

    std::vector<std::int16_t> waveform;
    const CancelTest never;
    const ProgressFunction silent;
    Observation observation;
    AnalysisRun run;
    const int slots;
    std::mutex lock;
    std::condition_variable changed;
    int reserved;     // by the analysis
    int working = 0;  // slots of the analysis's workers under way
    int underWay = 0; // tiles ahead
    std::int64_t next = 0;
    bool takenOver = false;
    std::atomic<bool> stopping{false};
    std::vector<Tile> tiles;
    std::vector<std::optional<TileSteps>> recorded;
    std::vector<std::thread> threads;
};

// What the analysis reserves through a pass: `during` of the slots (all where the analysis thread works on
// the tiles itself, its workers' shares where they do); afterwards one, for the decisions that follow.
class PassSlots
{
  public:
    PassSlots(PassAhead* ahead, int during) : ahead(ahead)
    {
        if (ahead)
            ahead->reserve(during);
    }
    ~PassSlots()
    {
        if (ahead)
            ahead->reserve(1);
    }
    PassSlots(const PassSlots&) = delete;
    PassSlots& operator=(const PassSlots&) = delete;

  private:
    PassAhead* const ahead;
};

// Declared after a pass's workers: where the pass ends by an exception (cancelled or failed), the pass ahead
// it waits on stops before those workers are joined, so that none of them waits for a tile ahead to end.
class StopOnFailure
{
  public:
    explicit StopOnFailure(PassAhead* ahead) : ahead(ahead), exceptions(std::uncaught_exceptions()) {}
    ~StopOnFailure()
    {
        if (ahead && std::uncaught_exceptions() > exceptions)
            ahead->stop();
    }
    StopOnFailure(const StopOnFailure&) = delete;
    StopOnFailure& operator=(const StopOnFailure&) = delete;

  private:
    PassAhead* const ahead;
    const int exceptions;
};

} // namespace nurvo::engine1
