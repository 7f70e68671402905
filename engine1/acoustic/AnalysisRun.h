#pragma once

#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/Evidence.h"
#include "engine1/acoustic/TileSteps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// A parallel task that is always finished before its owner goes: an error leaving the owner first waits
// for the task, so the task never outlives what it reads.
class JoinedTask
{
public:
    JoinedTask() = default;
    JoinedTask(const JoinedTask&) = delete;
    JoinedTask& operator=(const JoinedTask&) = delete;
    ~JoinedTask()
    {
        if (task.valid())
            task.wait();
    }

    void start(std::function<void()> work) { task = std::async(std::launch::async, std::move(work)); }
    bool running() const { return task.valid(); }

    // Waits for the task, calling check between slices of the given length; then raises the task's error,
    // if any.
    void finish(const std::function<void()>& check, std::chrono::milliseconds slice)
    {
        while (task.wait_for(slice) != std::future_status::ready)
            check();
        task.get();
    }
    void finish() { task.get(); }

private:
    std::future<void> task;
};

// Waits for a task that ran beside `steps` and recorded into `beside`: its steps follow those of `steps`,
// also when it failed, whose error is raised then.
void joinBeside(JoinedTask& task, TileSteps& beside, TileSteps& steps);

// The state of one acoustic analysis over its tiles.
struct AnalysisRun
{
    Acoustic::Impl& impl;
    const std::vector<std::int16_t>& audio;
    bool allMaps = false;
    bool evidence = false;
    bool deferred = false;
    const CancelTest& cancelled;
    const ProgressFunction& progress;
    Observation& observation;

    std::int64_t T = 1;
    std::int64_t F = 1;
    std::int64_t t = 0; // the tile under way
    std::map<std::string, C11Maps> localMaps;     // the tile passes' maps
    std::map<std::string, C11Maps> secondaryMaps; // "raw" and "wide"
    // Entries kept as decode forms; made before the first tile, so that tasks blending other entries at the
    // same time never change the map.
    std::map<std::string, DecodeFormBuilder> formBuilders;
    std::vector<Acoustic::Impl::Pass> queued;     // passes prepared alongside the tiles
    std::vector<Ort::Value> keptHidden;           // per tile, outside the deferred mode
    TileEvidenceState tileEvidence;               // deferred mode
    bool hybrid = false;
    // On the CPU: tiles are worked on ahead of this thread, several in flight.
    bool tilesAhead = false;
    // On the CPU: the models of a tile that do not wait for each other run side by side.
    bool besideInTile = false;
    bool deferHeads = false;
    float progressScale = 1.0f;
    int stepsPerTile = 3;
    int ticks = 0;

    // The outputs of the current tile into the entry's maps, or its decode form's builder.
    void blendInto(std::map<std::string, C11Maps>& maps, const std::string& name,
                   const std::vector<Ort::Value>& outputs);

    // Error "analysis cancelled" once the cancel test answers true.
    void check() const;
    // One step of the tile done.
    void tick();

    // The model chain on one tile's features, blended under `name` ("ema" or a variant's name), with, for
    // the main chain, the shifted chains, the heads, the evidence and the queued passes. Its steps go to
    // `steps`; recorded steps may come from a tile worker, which reads only the run's settings and the Impl.
    // featuresRead, if any, is called once the first model has read the features.
    void tilePass(std::span<float> features, const std::string& name, TileSteps& steps,
                  const std::function<void()>& featuresRead = {});
    // "raw" and "wide" on the tile's features. As a parallel task (hybrid) it neither checks nor ticks.
    void secondaryPass(std::span<float> features, TileSteps& steps);
    // The evidence of the main chain of the current tile.
    void handOverEvidence(TileEvidence handed);

  private:
    // With tiles in flight: the outputs between the models and the evidence that are zero throughout become
    // views of the shared zero block (shareIfZero), so that a tile holds only what carries values.
    void shareZeros(std::vector<Ort::Value>& outputs) const;
    // "middle" and "ema" on the start outputs with the gain of a register shift (0, -12, 12); for the
    // unshifted main chain also the evidence, the heads and the queued passes. The last chain to read "x4"
    // lets it go once "middle" has read it.
    void shiftChain(std::vector<Ort::Value>& start, int shift, const std::string& name, TileSteps& steps,
                    bool lastOnX4);
    void firstTileTest(const std::vector<Ort::Value>& ema);
    void runHeads(Ort::Value& x8, Ort::Value& fine, TileSteps& steps);
};

// Everything one tile's features go through: the main chain, the secondary pass and, for a recording
// analysis, the variants. Its steps go to `steps`.
void runTile(AnalysisRun& run, std::int64_t t, unsigned variant, int featureThreads, TileSteps& steps);

} // namespace nurvo::engine1
