#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AdapterChoice.h"
#include "engine1/acoustic/AnalysisRun.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <array>
#include <exception>

namespace nurvo::engine1
{
namespace
{

constexpr std::array<unsigned, 4> variantMasks{1, 84, 4, 168};
const std::array<const char*, 4> variantNames{"sub", "even", "second", "odd"};
const std::vector<std::string> deferrableHeads{"focus", "joint", "rl", "supervised"};
constexpr std::int64_t mostDeferredTiles = 8;
constexpr float deferredShare = 0.71428573f; // of the progress range; resolveDeferred reports the rest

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

} // namespace

void Acoustic::Impl::releaseSessions(std::map<std::string, Ort::Session>& sessions,
                                     const std::function<bool(const std::string&)>& release)
{
    std::lock_guard lock(sessionLock);
    std::erase_if(sessions, [&](const auto& entry) { return release(entry.first); });
}

Observation Acoustic::Impl::analyse(const std::vector<std::int16_t>& audio, bool allMaps, bool evidence,
                                    const CancelTest& cancelled, bool deferred, unsigned variant,
                                    const ProgressFunction& progress)
{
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

    std::vector<std::int16_t> tile(static_cast<std::size_t>(tiles::samples));
    for (run.t = 0; run.t < run.T; ++run.t)
    {
        run.check();
        run.ticks = 0;
        const std::int64_t first = run.t * tiles::hop;
        std::fill(tile.begin(), tile.end(), std::int16_t{0});
        std::copy_n(audio.begin() + first, std::min(n - first, tiles::samples), tile.begin());
        std::vector<float> features = harmonicFeatures(tile.data(), featureThreads);
        if (variant != 0)
            applyVariantMask(features, variant);
        JoinedTask secondary; // "raw" and "wide" on the CPU while this thread drives the GPU
        if (run.hybrid)
            secondary.start([&run, &features] { run.secondaryPass(features); });
        run.tilePass(features, "ema");
        if (allMaps)
        {
            if (run.hybrid)
            {
                secondary.finish();
                run.check();
                run.tick();
            }
            else
            {
                run.secondaryPass(features);
            }
        }
        if (allMaps && !deferred)
            for (std::size_t i = 0; i < variantMasks.size(); ++i)
            {
                std::vector<float> masked = features;
                applyVariantMask(masked, variantMasks[i]);
                run.tilePass(masked, variantNames[i]);
            }
    }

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

void Acoustic::resolveDeferred(Observation& observation, std::size_t samples, const CancelTest& cancelled,
                               const ProgressFunction& progress)
{
    implementation->resolveDeferred(observation, samples, cancelled, progress);
}

void Acoustic::useChordTest(ChordTest test) { implementation->chordTest = std::move(test); }

std::vector<Note> variantPass(Acoustic& acoustic, const std::vector<std::int16_t>& audio, std::size_t index,
                              const CancelTest& cancelled, const ProgressFunction& progress)
{
    const unsigned mask = variantMasks.at(index);
    const Observation observation = acoustic.impl().analyse(audio, false, false, cancelled, false, mask, progress);
    return decodeMaps(observation.maps.at("ema"), 0.6, 0.5);
}

} // namespace nurvo::engine1
