#pragma once

#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/DirectMlRuntime.h"

#include <onnxruntime_cxx_api.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nurvo::engine1
{

// How the CPU threads are shared: the intra-op threads of the ordinary sessions and, under DirectML, of the
// secondary sessions of "raw" and "wide" that run alongside the GPU models.
struct ThreadSplit
{
    int secondThreads = 1;
    int baseIntraOpThreads = 1;
};
ThreadSplit splitThreads(int threads, int provider);

// How one session is configured on top of the base options.
struct SessionPlan
{
    bool directMl = false;
    std::optional<int> intraOpThreads; // replaces the base options' count
    std::vector<std::pair<std::string, std::string>> configEntries;
};
SessionPlan planSession(int provider, bool extended, bool secondary, std::string_view modelName, int secondThreads);

// An input of a bound run; the value is the caller's and must outlive the run.
struct BoundInput
{
    std::string name;
    const Ort::Value* value = nullptr;
};

// Output placement of a bound run (0 to 3): which outputs are copied to CPU memory, the rest staying where
// the session puts them. 0 and 1: "block2" and "block6"; 2: also "fine" and "x8"; 3: every output.
inline constexpr int placementAllOnCpu = 3;

struct Acoustic::Impl
{
    Impl(const std::filesystem::path& modelFolder, int threads, const std::filesystem::path& coremlCache,
         int provider);

    // The members are declared in the reverse of the order in which they must be torn down: options and
    // paths first, then the sessions, the queue before the device, the memory info, the environment last.
    DirectMlRuntime directMl = systemDirectMlRuntime();
    Ort::Env environment;
    Ort::MemoryInfo cpuMemory;
    GpuObject dmlDevice;
    GpuObject dmlQueue;
    std::map<std::string, Ort::Session> cpuSessions;
    std::map<std::string, Ort::Session> secondarySessions;
    std::map<std::string, Ort::Session> gpuSessions;
    std::filesystem::path coremlCache;
    int provider = cpuProvider;
    bool extended = false;
    int adapter = -1;
    int threads = 0;
    int secondThreads = 1;
    std::filesystem::path modelFolder;
    Ort::SessionOptions baseOptions;
    // Guards the lookup-or-create step of every session map (runs themselves happen outside it).
    std::mutex sessionLock;

    // True when "<name>.onnx" is a regular file in the model folder for every name; stops at the first that
    // is not. A status query failing other than with "not found" throws std::filesystem::filesystem_error.
    bool checkModelFiles(const std::vector<std::string>& modelNames) const;

    // A new session of the model; the runtime's exception (or ModelError on the DirectML path) on failure.
    Ort::Session createSession(const std::string& modelName, bool secondary);

    // Opens a session on DirectML, sharing one device and queue across the Impl's sessions, and proves that
    // some of its nodes run there. Throws ModelError or the runtime's exception.
    Ort::Session openDirectML(const std::filesystem::path& modelPath, Ort::SessionOptions& options, int adapterIndex);

    // Runs the model with every output returned in CPU memory. Failures of a GPU model under DirectML (of any
    // model in the extended mode) become ProviderError; others keep their type.
    std::vector<Ort::Value> run(const std::string& modelName, const std::vector<const char*>& inputNames,
                                const Ort::Value* inputValues, const std::vector<const char*>& outputNames);

    // Runs the model through an I/O binding so that outputs can stay in device memory. Every failure,
    // session creation included, becomes ProviderError.
    std::vector<Ort::Value> runBound(const std::string& modelName, const std::vector<BoundInput>& inputs,
                                     const std::vector<std::string>& outputNames, int placement);

    // The session of the model in the map, created on first use.
    Ort::Session& session(std::map<std::string, Ort::Session>& sessions, const std::string& modelName, bool secondary);
};

} // namespace nurvo::engine1
