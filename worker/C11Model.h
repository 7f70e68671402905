#pragma once

#include "engine/analysis/Analysis.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nurvo
{

// Execution provider of the C11 session. Any other value behaves as cpu.
enum C11Provider : int
{
    cpu = 0,
    coreMl = 1,
    webGpu = 2
};

// True when folder / "c11.onnx" is a regular file. A status query that fails for a reason other than
// "not found" throws std::filesystem::filesystem_error naming "status".
bool hasC11Model(const std::filesystem::path& noteModelFolder);

// Splits "a=1;b;c=2=3" into key/value pairs at ";" and the first "="; pieces without "=" are ignored and
// a later key replaces an earlier one.
std::unordered_map<std::string, std::string> parseWebGpuOptions(const std::string& text);

// Hands the WebGPU provider and its option pairs to the session options. The runtime headers of this
// build predate the execution-provider device interface, so the provider is appended by name.
void appendWebGpuProvider(Ort::SessionOptions& sessionOptions,
                          const std::unordered_map<std::string, std::string>& options);

// The C11 note model: 8-second tiles of harmonic features run in batches, their four outputs blended back
// into five continuous frame maps. Creation completes every check or throws (ModelError, or the runtime's
// own exception); a run throws Cancelled between batches when its cancel test answers true.
class C11Model
{
public:
    static constexpr std::int64_t tileHop = 132352;
    static constexpr std::int64_t tileHopFrames = 517;
    static constexpr std::int64_t overlapFrames = 173;
    static constexpr std::int64_t pitches = 88;

    // Idle pool threads of the runtime sleep instead of spinning: far less CPU for the same wall time, which a
    // DAW playing audio beside the worker needs (bench/worker, "c11-spinning"). intraOpSpinning is there for
    // that benchmark's comparison.
    static std::unique_ptr<C11Model> create(const std::filesystem::path& noteModelFolder, std::int32_t threads,
                                            C11Provider provider, std::int32_t requestedBatch,
                                            bool intraOpSpinning = false);
    ~C11Model();
    C11Model(const C11Model&) = delete;
    C11Model& operator=(const C11Model&) = delete;

    // samples: count 16-bit samples of a whole part at 22,050 Hz. progress gets fractions 0..1; either
    // callback may be empty; both are called on the caller's thread.
    C11Maps run(const std::int16_t* samples, std::int64_t count, const std::function<void(float)>& progress,
                const std::function<bool()>& cancelled);

    // Threads that share each tile's harmonic features, which come out the same on any count. create sets it
    // to the session's thread count (at least 1).
    void setFeatureThreads(std::int32_t threads) { featureThreads = std::max(1, threads); }

    std::int32_t tilesPerRun() const { return batchSize; }
    std::int32_t fixedBatchSize() const { return fixedBatch; }

private:
    C11Model();
    void useWebGpu();

    // Members in the order in which they must be released, last first.
    Ort::Env env;
    Ort::SessionOptions sessionOptions;
    Ort::Session session{nullptr};
    Ort::MemoryInfo memoryInfo{nullptr};
    std::string inputName;
    std::int32_t batchSize = 1;
    std::int32_t fixedBatch = 0;
    std::int32_t featureThreads = 1;
    // Batches worked on at once on the CPU, each run at one intra-op thread.
    std::int32_t batchWorkers = 1;
};

} // namespace nurvo
