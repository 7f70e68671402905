/*
 * Sets up the ONNX Runtime side of the acoustic engine: how threads are divided, which models go
 * to the GPU, and how sessions are opened and kept. The Impl constructor fixes provider and base
 * options, from which each session is opened at its first use. Moving to the CPU replaces the
 * whole Impl instead of changing it.
 */
#include "engine1/acoustic/Acoustic.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/PassAhead.h"
#include "engine1/acoustic/TensorPool.h"
#include "engine1/acoustic/TileGeometry.h"

#include <algorithm>
#include <cassert>
#include <system_error>

namespace nurvo::engine1
{
bool isGpuModel(std::string_view modelName)
{
    return modelName == "start" || modelName == "middle" || modelName == "ema";
}

ThreadSplit splitThreads(int threads, int provider)
{
    // On the CPU the engine's threads work on tiles side by side, each tile's runs at one intra-op thread:
    // the runtime's own split of a run scales these models far less than whole tiles do, and a run's result
    // then never depends on the thread count.
    ThreadSplit split;
    if (provider != directMlProvider)
        return split;
    split.baseIntraOpThreads = std::max(1, threads);
    if (threads >= 2)
    {
        // Three fifths, rounded down, go to the secondary sessions: 8 threads split into 4 and 4,
        // 2 into 1 and 1. The product is taken as long long so that it cannot overflow.
        split.secondThreads = std::max(1, static_cast<int>(static_cast<long long>(threads) * 3 / 5));
        split.baseIntraOpThreads = std::max(1, threads - split.secondThreads);
    }
    return split;
}

SessionPlan planSession(int provider, bool extended, bool secondary, std::string_view modelName, int secondThreads)
{
    SessionPlan plan;
    if (provider != directMlProvider)
        return plan;
    if (secondary)
        plan.intraOpThreads = secondThreads;
    // The three GPU models use DirectML in any case, others only in extended mode. A secondary
    // session that stays on the CPU still gets its own thread count.
    if (isGpuModel(modelName) || extended)
    {
        plan.directMl = true;
        if (secondary)
            plan.configEntries.emplace_back("ep.dml.disable_graph_fusion", "1");
        if (!isGpuModel(modelName))
            plan.configEntries.emplace_back("ep.dml.disable_memory_arena", "1");
    }
    return plan;
}

Acoustic::Impl::Impl(const std::filesystem::path& folder, int threadCount,
                     const std::filesystem::path& coreml, int providerIndex)
    : environment(ORT_LOGGING_LEVEL_WARNING, "nurvo-engine1"),
      cpuMemory(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault)), coremlCache(coreml),
      provider(providerIndex), threads(threadCount), featureThreads(std::max(1, threadCount)),
      tileWorkers(providerIndex == cpuProvider ? std::max(1, threadCount) : 1), modelFolder(folder)
{
    // Any Core ML folder is refused here; this check comes first to give the more exact message
    // under DirectML.
    if (provider == directMlProvider && !coremlCache.empty())
        throw ModelError("cannot combine DirectML and Core ML");
    if (!coremlCache.empty())
        throw ModelError("Core ML requires Apple silicon");
    const ThreadSplit split = splitThreads(threads, provider);
    secondThreads = split.secondThreads;
    baseOptions.SetIntraOpNumThreads(split.baseIntraOpThreads);
    baseOptions.SetInterOpNumThreads(1);
    baseOptions.DisableMemPattern();
    baseOptions.DisableCpuMemArena();
    // Idle intra-op threads sleep instead of spinning, which leaves the cores to other work.
    baseOptions.AddConfigEntry("session.intra_op.allow_spinning", "0");
    useTensorPool(environment, baseOptions);
}

bool Acoustic::Impl::checkModelFiles(const std::vector<std::string>& modelNames) const
{
    for (const auto& name : modelNames)
    {
        const auto path = modelFolder / (name + ".onnx");
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        // Tested before the error code, which can be set for a missing file too. Missing files and
        // folders answer false, while other failures, such as denied access, throw.
        if (status.type() == std::filesystem::file_type::not_found)
            return false;
        if (error)
            throw std::filesystem::filesystem_error("status", path, error);
        if (status.type() != std::filesystem::file_type::regular)
            return false;
    }
    return true;
}

Ort::Session Acoustic::Impl::createSession(const std::string& modelName, bool secondary)
{
    const auto path = modelFolder / (modelName + ".onnx");
    if (provider != directMlProvider)
        return Ort::Session(environment, path.c_str(), baseOptions);
    const SessionPlan plan = planSession(provider, extended, secondary, modelName, secondThreads);
    // A copy, so that one model's entries do not reach the shared base options.
    Ort::SessionOptions options = baseOptions.Clone();
    if (plan.intraOpThreads)
        options.SetIntraOpNumThreads(*plan.intraOpThreads);
    for (const auto& [key, value] : plan.configEntries)
        options.AddConfigEntry(key.c_str(), value.c_str());
    if (plan.directMl)
        return openDirectML(path, options, adapter);
    return Ort::Session(environment, path.c_str(), options);
}

Ort::Session& Acoustic::Impl::session(std::map<std::string, Ort::Session>& sessions, const std::string& modelName,
                                      bool secondary)
{
    // Held while a session is opened, so two threads asking for the same model share one session.
    // The returned reference survives later insertions, because std::map does not move its
    // elements.
    std::lock_guard lock(sessionLock);
    const auto found = sessions.find(modelName);
    if (found != sessions.end())
        return found->second;
    return sessions.emplace(modelName, createSession(modelName, secondary)).first->second;
}

Acoustic::Acoustic(const std::filesystem::path& modelFolder, int threads, const std::filesystem::path& coremlCache,
                   int provider)
    : implementation(std::make_unique<Impl>(modelFolder, threads, coremlCache, provider))
{
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it.
Acoustic::~Acoustic() = default;
Acoustic::Acoustic(Acoustic&&) noexcept = default;
Acoustic& Acoustic::operator=(Acoustic&&) noexcept = default;

void Acoustic::useCpu()
{
    // Built completely before the swap, so a throwing constructor leaves the old engine in place.
    // Only directMl and chordTest are carried over, and references into the old Impl end with it.
    auto fresh = std::make_unique<Impl>(implementation->modelFolder, implementation->threads, std::filesystem::path(),
                                        cpuProvider);
    fresh->directMl = implementation->directMl;
    fresh->chordTest = implementation->chordTest;
    implementation = std::move(fresh);
}

int Acoustic::provider() const { return implementation->provider; }

bool Acoustic::supportsHybrid(std::size_t sampleCount) const
{
    // Two threads are the least that splitThreads() can divide between base and secondary
    // sessions.
    return implementation->provider == directMlProvider && implementation->threads >= 2
           && sampleCount <= longestHybridWaveform;
}

} // namespace nurvo::engine1
