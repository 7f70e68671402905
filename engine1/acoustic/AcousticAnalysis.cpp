#include "engine/analysis/Errors.h"
#include "engine/analysis/OrderedWork.h"
#include "engine1/acoustic/AdapterChoice.h"
#include "engine1/acoustic/AnalysisRun.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/OpeningPass.h"
#include "engine1/acoustic/PassAhead.h"
#include "engine1/acoustic/TensorPool.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <exception>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nurvo::engine1
{
namespace
{

constexpr std::array<unsigned, 4> variantMasks{1, 84, 4, 168};
const std::array<const char*, 4> variantNames{"sub", "even", "second", "odd"};
const std::vector<std::string> deferrableHeads{"focus", "joint", "rl", "supervised"};
constexpr std::int64_t mostDeferredTiles = 8;
constexpr float deferredShare = 0.71428573f; // of the progress range; resolveDeferred reports the rest
// While tiles are in flight the pool keeps at most this much in free blocks. The tiles of a pass begin
// together and now and then many of them hold their largest tensors at once: kept as free blocks, that most
// in use at once would stay resident through the rest of the pass beside the maps, which grow meanwhile (20
// minutes at 8 threads peaked about 0.1 GB higher). A block given back beyond the limit is mapped and faulted
// in again by a later tile: a limit of 64 MB added about a tenth to the run's CPU time in page faults, this
// one about a twentieth.
constexpr std::size_t mostFreeTensorBytes = std::size_t{128} << 20;
// Tiles of a pass with every map worked on at once on the CPU, each at one intra-op thread, the models of a
// tile side by side: every tile in flight holds its runtime tensors, and its maps wait to be blended in
// order. A pass of the main chain alone has nothing to run beside a tile's chain and takes a tile per thread.
constexpr int mostTilesInFlight = 4;
// Beyond this many tiles (about 10 minutes) one tile fewer is in flight: the full-length maps and forms of
// the pass grow by about 25 MB a minute, and each tile in flight adds about 90 MB at the moments when several
// hold their largest tensors at once (20 minutes at 8 threads peaked at 1.01-1.03 GB with three against
// 1.09-1.14 GB with four, in paired runs).
constexpr std::int64_t mostTilesAtFullFlight = 100;
// The longest pass worked on ahead, in tiles: its recorded tiles wait for the analysis that takes them over,
// about 1 MB each, and the tails it fills are a small share of a long waveform's passes.
constexpr std::int64_t mostTilesAhead = 32;

// Chooses the DirectML adapter once per engine; any failure makes the caller restart on the CPU.
void chooseAdapterOnce(Acoustic::Impl& impl)
{
    if (impl.provider != directMlProvider || impl.adapter >= 0)
        return;
    try
    {
        bool extended = false;
        const unsigned chosen = impl.adapterChoice ? impl.adapterChoice(extended) : chooseAdapter(extended);
        impl.adapter = static_cast<int>(chosen);
        impl.extended = extended;
    }
    catch (const std::exception& error)
    {
        throw ProviderError(error.what());
    }
}

// A pass prepared by an earlier analysis for exactly this waveform and variant, complete.
Acoustic::Impl::Pass* preparedPass(std::vector<Acoustic::Impl::Pass>& cache, const std::vector<std::int16_t>& audio,
                                   unsigned variant)
{
    for (auto& pass : cache)
        if (pass.variant == static_cast<std::int32_t>(variant) && pass.audio == audio
            && pass.preparedTiles == tileCount(pass.audio.size()))
            return &pass;
    return nullptr;
}

// Limits the pool's free blocks for its lifetime (BlockPool::limitFree).
class FreeTensorLimit
{
  public:
    explicit FreeTensorLimit(std::size_t bytes) { tensorBlocks().limitFree(bytes); }
    ~FreeTensorLimit() { tensorBlocks().limitFree(SIZE_MAX); }
    FreeTensorLimit(const FreeTensorLimit&) = delete;
    FreeTensorLimit& operator=(const FreeTensorLimit&) = delete;
};

} // namespace

void runTile(AnalysisRun& run, std::int64_t t, unsigned variant, int featureThreads, TileSteps& steps)
{
    const auto n = static_cast<std::int64_t>(run.audio.size());
    std::vector<std::int16_t> tile(static_cast<std::size_t>(tiles::samples), 0);
    const std::int64_t first = t * tiles::hop;
    std::copy_n(run.audio.begin() + first, std::min(n - first, tiles::samples), tile.begin());
    PooledFloats features(static_cast<std::size_t>(harmonic::tileFeatures));
    harmonicFeaturesInto(features.values().data(), tile.data(), featureThreads);
    if (variant != 0)
        applyVariantMask(features.values(), variant);
    JoinedTask secondary; // "raw" and "wide" on the CPU while this thread drives the GPU
    TileSteps secondarySteps(run);
    if (run.hybrid)
        secondary.start([&run, &features, &secondarySteps] { run.secondaryPass(features.values(), secondarySteps); });
    // On the CPU "raw" and "wide" run beside the main chain where threads are left, and their steps follow
    // its steps; otherwise they go first (their maps are apart from the main chain's).
    const bool alongside = run.allMaps && !run.hybrid && run.besideInTile;
    const bool secondaryFirst = run.allMaps && !run.hybrid && !alongside;
    // Unless the variants read them after the main chain, the features go as soon as their last reader, the
    // main chain's first model or "raw" and "wide" beside it, is done: the tile's other chains and its heads
    // take most of its time. Beside the GPU "raw" and "wide" read them until they are joined.
    const bool variantsLater = run.allMaps && !run.deferred;
    const bool releaseEarly = !run.hybrid && !variantsLater;
    std::atomic<int> readers{alongside ? 2 : 1};
    const std::function<void()> readerDone = [&readers, &features]
    {
        if (readers.fetch_sub(1) == 1)
            features.release();
    };
    TileSteps besideSteps(steps);
    JoinedTask beside; // joined before what it reads goes
    if (alongside)
        beside.start(
            [&run, &features, &besideSteps, releaseEarly, &readerDone]
            {
                run.secondaryPass(features.values(), besideSteps);
                if (releaseEarly)
                    readerDone();
            });
    if (secondaryFirst)
        run.secondaryPass(features.values(), steps);
    run.tilePass(features.values(), "ema", steps, releaseEarly ? readerDone : nullptr);
    if (alongside)
        joinBeside(beside, besideSteps, steps);
    else if (run.hybrid)
    {
        secondary.finish();
        steps.check();
        steps.tick();
    }
    if (variantsLater)
        for (std::size_t i = 0; i < variantMasks.size(); ++i)
        {
            const PooledFloats masked(features.values().size());
            std::copy_n(features.values().begin(), features.values().size(), masked.values().begin());
            applyVariantMask(masked.values(), variantMasks[i]);
            run.tilePass(masked.values(), variantNames[i], steps);
        }
}

void Acoustic::Impl::releaseSessions(std::map<std::string, Ort::Session>& sessions,
                                     const std::function<bool(const std::string&)>& release)
{
    std::lock_guard lock(sessionLock);
    std::erase_if(sessions, [&](const auto& entry) { return release(entry.first); });
}

Observation Acoustic::Impl::analyse(const std::vector<std::int16_t>& audio, bool allMaps, bool evidence,
                                    const CancelTest& cancelled, bool deferred, unsigned variant,
                                    const ProgressFunction& progress, const DecodeLevels* emaLevels)
{
    assert(!emaLevels || (!allMaps && !evidence));
    if (audio.empty())
        throw Error("empty waveform");
    Observation observation;
    AnalysisRun run{*this, audio, allMaps, evidence, deferred, cancelled, progress, observation};
    run.check();
    chooseAdapterOnce(*this);
    if (allMaps)
        passCache.clear();
    const auto n = static_cast<std::int64_t>(audio.size());
    if (!allMaps && !evidence)
        if (Pass* pass = preparedPass(passCache, audio, variant))
        {
            finishMaps(pass->maps, observation.maps["ema"], n);
            *pass = Pass{};
            if (progress)
                progress(1.0f);
            return observation;
        }
    if (deferred)
        queueOpeningPass(run.queued, audio);
    // The pass worked on ahead for exactly this analysis hands over its tiles; no further one begins.
    std::unique_ptr<PassAhead> takenOver;
    if (ahead && !allMaps && !evidence && variant == 0 && !emaLevels && ahead->audio() == audio)
    {
        takenOver = std::move(ahead);
        takenOver->takeOver();
    }
    PassAhead* const slots = ahead.get();

    observation.deferredMode = deferred;
    run.T = tileCount(audio.size());
    run.F = frameCount(audio.size());
    run.hybrid = deferred && threads >= 2 && provider == directMlProvider && !extended;
    if (deferred && run.T <= mostDeferredTiles && checkModelFiles(deferrableHeads))
    {
        run.deferHeads = true;
        run.progressScale = deferredShare;
    }
    run.stepsPerTile = !deferred ? 3 : (run.deferHeads ? 9 : 13) + (run.hybrid ? 0 : 1);
    if (deferred)
        for (const auto& [name, levels] : decodeForms)
            if (!run.deferHeads ||
                std::find(deferrableHeads.begin(), deferrableHeads.end(), name) == deferrableHeads.end())
                run.formBuilders.try_emplace(name, run.T, run.F, levels);
    if (emaLevels)
        run.formBuilders.try_emplace("ema", run.T, run.F, *emaLevels);

    // On the CPU the engine's threads work on tiles of their own, up to mostTilesInFlight; where the tiles in
    // flight are at most half the threads, the models of a tile that do not wait for each other run side by
    // side as well.
    run.tilesAhead = provider == cpuProvider && tileWorkers > 1 && run.T > 1 && !run.hybrid;
    const auto workerCount = static_cast<int>(
        std::min<std::int64_t>(allMaps ? std::min(mostTilesInFlight - (run.T > mostTilesAtFullFlight ? 1 : 0),
                                                  tileWorkers)
                                       : tileWorkers,
                               run.T));
    run.besideInTile =
        provider == cpuProvider && tileWorkers > 1 && (run.tilesAhead ? workerCount : 1) * 2 <= tileWorkers;
    // A worker holds its share of the engine's slots while it works: a tile with its models side by side
    // takes the threads beside it too.
    const int share = allMaps && run.besideInTile ? std::max(1, tileWorkers / workerCount) : 1;
    {
        const PassSlots ownSlots(slots, run.tilesAhead ? workerCount * share : tileWorkers);
        if (run.tilesAhead)
        {
            // Tiles ahead are worked on by other threads, one thread per tile, into recorded steps that this
            // thread applies in tile order.
            std::vector<std::optional<TileSteps>> recorded(static_cast<std::size_t>(run.T));
            // The tiles of the last round, where fewer tiles than threads are left, would leave the other
            // threads idle while they run: their features are shared among the engine's threads (the same
            // features on any count), unless a pass ahead takes those threads.
            const std::int64_t lastRound = run.T % workerCount == 0 ? workerCount : run.T % workerCount;
            const auto lastRoundThreads = [&](std::int64_t t) {
                return t >= run.T - lastRound && !slots
                           ? std::max(1, static_cast<int>(tileWorkers / lastRound))
                           : 1;
            };
            // A worker whose tile is done begins the next one while earlier tiles are still under way, unless
            // the results waiting would hold a tile's evidence each: a pass of the main chain alone leaves
            // its maps only, about 1 MB a tile, and its workers would otherwise wait on the slowest tile in
            // flight.
            const std::int64_t window =
                allMaps || evidence ? workerCount : 3 * static_cast<std::int64_t>(workerCount);
            const FreeTensorLimit freeLimit(mostFreeTensorBytes);
            OrderedWork workers(
                run.T, workerCount, window,
                [&](std::int64_t t, const std::atomic<bool>& stopping)
                {
                    TileSteps& steps = recorded[static_cast<std::size_t>(t)].emplace(run, stopping);
                    if (!takenOver || !takenOver->claim(t, steps))
                        runTile(run, t, variant, lastRoundThreads(t), steps);
                },
                [slots, share]
                {
                    if (slots)
                        slots->take(share);
                },
                [slots, share]
                {
                    if (slots)
                        slots->give(share);
                });
            const StopOnFailure stopAhead(takenOver ? takenOver.get() : slots);
            for (run.t = 0; run.t < run.T; ++run.t)
            {
                run.check();
                run.ticks = 0;
                const std::exception_ptr failure = workers.take(
                    run.t, [&run] { run.check(); }, std::chrono::milliseconds(40));
                // What the tile did before it failed comes first, as when it runs on this thread.
                auto& steps = recorded[static_cast<std::size_t>(run.t)];
                if (steps)
                    steps->replay();
                steps.reset();
                if (failure)
                    std::rethrow_exception(failure);
            }
        }
        else
            for (run.t = 0; run.t < run.T; ++run.t)
            {
                run.check();
                run.ticks = 0;
                TileSteps steps(run);
                if (!takenOver || !takenOver->claim(run.t, steps))
                    runTile(run, run.t, variant, featureThreads, steps);
            }
    }
    takenOver.reset();
    // What comes after the pass (its decodes, the note decisions, a pass of other tensor sizes) gets the
    // memory of the tiles' tensors back.
    tensorBlocks().trim();
#if defined(__GLIBC__)
    // The heap keeps the freed buffers of the last tiles: give them back.
    ::malloc_trim(0);
#endif

    // Every task of the analysis has been joined, so no run holds a session that is released here.
    if (deferred && !extended)
    {
        releaseSessions(cpuSessions, [](const std::string& name) { return !isGpuModel(name); });
        releaseSessions(secondarySessions, [](const std::string&) { return true; });
    }
    for (auto& pass : run.queued)
        while (pass.preparedTiles < tileCount(pass.audio.size()))
        {
            run.check();
            prepare(pass, featureThreads);
        }

    run.localMaps.merge(run.secondaryMaps);
    for (auto& [name, maps] : run.localMaps)
        finishMaps(maps, observation.maps[name], n);
    for (auto& [name, builder] : run.formBuilders)
        observation.decodeForms.insert_or_assign(name, builder.finish(n));
    if (evidence && !deferred)
    {
        std::vector<const float*> hidden;
        for (const auto& tensor : run.keptHidden)
            hidden.push_back(tensorData(tensor, static_cast<std::size_t>(tiles::fineValues)));
        collectOnsets(observation, hidden);
    }
    // Only a complete analysis hands its prepared passes over.
    if (!run.queued.empty())
        passCache = std::move(run.queued);
    return observation;
}

Observation Acoustic::analyse(const std::vector<std::int16_t>& audio, bool allMaps, bool evidence,
                              const CancelTest& cancelled, const ProgressFunction& progress)
{
    return implementation->analyse(audio, allMaps, evidence, cancelled, false, 0, progress);
}

Observation Acoustic::analyseDeferred(const std::vector<std::int16_t>& audio, const CancelTest& cancelled,
                                      const ProgressFunction& progress)
{
    return implementation->analyse(audio, true, true, cancelled, true, 0, progress);
}

Observation Acoustic::analyseForDecodes(const std::vector<std::int16_t>& audio, const DecodeLevels& levels,
                                        const CancelTest& cancelled, const ProgressFunction& progress)
{
    return implementation->analyse(audio, false, false, cancelled, false, 0, progress, &levels);
}

void Acoustic::resolveDeferred(Observation& observation, std::size_t samples, const CancelTest& cancelled,
                               const ProgressFunction& progress)
{
    implementation->resolveDeferred(observation, samples, cancelled, progress);
}

void Acoustic::analyseOpeningAhead(const std::vector<std::int16_t>& waveform)
{
    Impl& impl = *implementation;
    impl.ahead.reset();
    const std::int64_t tiles = tileCount(waveform.size() + openingLead);
    if (impl.provider != cpuProvider || impl.tileWorkers < 2 || tiles < 2 || tiles > mostTilesAhead ||
        !hasLoudStart(waveform))
        return;
    impl.ahead = std::make_unique<PassAhead>(impl, openingWaveform(waveform), impl.tileWorkers);
}

void Acoustic::useChordTest(ChordTest test) { implementation->chordTest = std::move(test); }

std::vector<Note> variantPass(Acoustic& acoustic, const std::vector<std::int16_t>& audio, std::size_t index,
                              const CancelTest& cancelled, const ProgressFunction& progress)
{
    const unsigned mask = variantMasks.at(index);
    const DecodeLevels levels{{0.6}, {0.5}};
    const Observation observation =
        acoustic.impl().analyse(audio, false, false, cancelled, false, mask, progress, &levels);
    return decodeEntry(observation, "ema", 0.6, 0.5);
}

} // namespace nurvo::engine1
