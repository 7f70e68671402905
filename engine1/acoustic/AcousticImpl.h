#pragma once

#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/DirectMlRuntime.h"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nurvo::engine1
{

class PassAhead;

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

// Replaces the I/O binding of bound runs where no GPU exists (tests); same arguments and result.
using BoundRunner = std::function<std::vector<Ort::Value>(const std::string& modelName,
                                                          const std::vector<BoundInput>& inputs,
                                                          const std::vector<std::string>& outputNames, int placement)>;

struct Acoustic::Impl
{
    Impl(const std::filesystem::path& modelFolder, int threads, const std::filesystem::path& coremlCache,
         int provider);

    // A waveform whose "ema" maps are computed ahead, a few tiles at a time alongside another analysis, so
    // that a later request for exactly that waveform is answered at once.
    struct Pass
    {
        std::vector<std::int16_t> audio;
        std::int32_t variant = 0;
        std::int32_t budget = 0; // most tiles one prepare call computes; 0 or less: none
        C11Maps maps;            // blended so far
        std::int32_t preparedTiles = 0;
    };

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
    // Passes kept between analyses; torn down before the sessions that made them.
    std::vector<Pass> passCache;
    std::filesystem::path coremlCache;
    int provider = cpuProvider;
    bool extended = false;
    int adapter = -1;
    int threads = 0;
    int secondThreads = 1;
    // Threads that share the harmonic features of a tile on the analysis thread: all of the engine's, idle
    // while the features are computed. Tests set it apart from the sessions' threads.
    int featureThreads = 1;
    // On the CPU: threads that work on tiles ahead of the analysis thread, each on a tile of its own, with
    // the models of a tile that do not wait for each other side by side. 1 or less: the analysis thread works
    // on every tile, one model after the other. Tests set it apart from the sessions' threads.
    int tileWorkers = 1;
    // Entries of the deferred mode's analyses that are only ever decoded, at these levels: they are kept as
    // decode forms (Observation::decodeForms), a fraction of the maps' size, and never as whole maps.
    std::map<std::string, DecodeLevels> decodeForms;
    // Of those, the entries whose held, end and attack logit maps are read too: these three are kept whole
    // beside the decode form, the attack and offset maps not at all.
    std::set<std::string> evidenceMaps;
    std::filesystem::path modelFolder;
    Ort::SessionOptions baseOptions;
    // Guards the lookup-or-create step of every session map (runs themselves happen outside it) and the
    // releases of sessions.
    std::mutex sessionLock;
    // Stand-ins where no GPU exists: the adapter choice (empty: chooseAdapter) and the bound runs (empty: the
    // runtime's I/O binding).
    std::function<unsigned(bool& extended)> adapterChoice;
    BoundRunner boundRunner;
    ChordTest chordTest;
    // A plain pass worked on ahead on the idle tile workers (Acoustic::analyseOpeningAhead); the first member
    // torn down, as its threads run the sessions.
    std::unique_ptr<PassAhead> ahead;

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

    // Drops the sessions of the map whose model `release` names; they are opened again on their next use.
    // Only while no run of this Impl is under way (a running task holds a reference into the map), except a
    // pass ahead's runs: those use only models `isGpuModel` names, whose sessions are never released.
    void releaseSessions(std::map<std::string, Ort::Session>& sessions,
                         const std::function<bool(const std::string&)>& release);

    // The acoustic analysis behind Acoustic::analyse, analyseDeferred, analyseForDecodes and variantPass. With
    // emaLevels (a plain pass only) "ema" is kept as the decode form of those levels.
    Observation analyse(const std::vector<std::int16_t>& audio, bool allMaps, bool evidence,
                        const CancelTest& cancelled, bool deferred, unsigned variant, const ProgressFunction& progress,
                        const DecodeLevels* emaLevels = nullptr);
    void resolveDeferred(Observation& observation, std::size_t samples, const CancelTest& cancelled,
                         const ProgressFunction& progress);

    // The model chain of one tile. The inputs are earlier outputs (or the caller's features); plain runs
    // check their size ("unexpected acoustic tensor") and wrap them without copying, bound runs (extended
    // mode) pass them on as they are.
    std::vector<Ort::Value> runStart(Ort::Value& spec, bool startEvidence, bool deferHeads);
    std::vector<Ort::Value> runMiddle(Ort::Value& x4, Ort::Value& gain, bool middleEvidence, bool middleDeferred);
    std::vector<Ort::Value> runEma(Ort::Value& x8, Ort::Value& fine, Ort::Value& gain,
                                   const std::vector<const char*>& outputNames);
    std::vector<Ort::Value> runNamedHead(const std::string& name, Ort::Value& x8, Ort::Value& fine,
                                         const std::vector<const char*>& outputNames);
    // "start", "middle" and "ema" as bound runs on the GPU, outputs left there between the models; calls the
    // hook after the first two. Returns the four map outputs in CPU memory.
    std::vector<Ort::Value> runFused(const Ort::Value& spec, const std::function<void()>& hook);

    // Appends the opening pass (22,528 zero samples, then the waveform) when the GPU hybrid mode can prepare
    // it: DirectML, 2 or more threads, at most 300 s, and a loud start.
    void queueOpeningPass(std::vector<Pass>& queued, const std::vector<std::int16_t>& audio) const;
    // Computes up to pass.budget further tiles of the pass, its features on featureThreads threads.
    void prepare(Pass& pass, int featureThreads);
};

} // namespace nurvo::engine1
