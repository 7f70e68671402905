#pragma once

#include "plugin/engine/DownloadOptions.h"
#include "plugin/engine/EngineOptions.h"
#include "plugin/engine/LaneSettings.h"
#include "plugin/engine/SessionRecords.h"
#include "plugin/engine/WorkerOutput.h"
#include "platform/ChildProcess.h"
#include "platform/WorkFolder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nurvo
{
class Session;
}

namespace nurvo::engine
{

class AnalysisStore;
class AnalysisCache;

// How one run of nurvo-worker ended, as the job saw it.
struct WorkerOutcome
{
    bool started = false;
    bool cancelledBeforeStart = false;
    int exitCode = -1;
    bool done = false; // the worker printed "done"
};

// The sentence for a worker run that did not succeed; nothing for exit code 0 with "done".
std::optional<std::string> workerFailureSentence(const WorkerOutcome& outcome);

// Runs analysis requests with nurvo-worker, one job thread per request. Owned by the session.
class WorkerRunner : public AnalysisRunner
{
public:
    // One analysis job, shared by the runner, the job's thread and its watchdog thread.
    struct Job
    {
        std::uint64_t id = 0;
        AnalysisRequest request;
        Progress progress;
        Done done;
        std::mutex callbackMutex; // held for every callback and every change of `cancelled`
        bool cancelled = false;   // once set, no callback of this job is called again
        std::mutex processMutex;  // guards cancelRequested's waits, processExited, process and cancelFile
        std::condition_variable processChanged;
        std::atomic<bool> cancelRequested{false};
        bool processExited = false;
        std::unique_ptr<platform::ChildProcess> process;
        juce::File cancelFile;
        DownloadCancel downloadCancel;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    WorkerRunner(Session* session, std::shared_ptr<AnalysisStore> store, std::function<LaneSettings()> laneSettings,
                 EngineOptions options);
    ~WorkerRunner() override;

    void start(const AnalysisRequest& request, Progress progress, Done done) override;
    void cancel() override;
    void restored(const AnalysisRequest& request) override;

    // Steps of a job that stand on their own; public so that they can be exercised with any program.

    // Starts the worker under the job's process lock (unless a cancel came first), runs the watchdog
    // beside it, hands every output line to the parser and waits for the end. Blocks the job's thread.
    static WorkerOutcome runWorker(const std::shared_ptr<Job>& job, const std::vector<std::string>& commandLine);
    // The watchdog: a cancel writes the cancel file; a worker still alive 2 s later is killed.
    static void watchCancel(std::shared_ptr<Job> job);
    // One line of the worker's output: progress for the session, back-end lines for the analysis log.
    static void parseWorkerLine(Job& job, WorkerProgress& progress, std::string_view line);
    // Marks a job cancelled exactly as cancel() does: no callback starts after this returns.
    static void cancelJob(Job& job);

    // The runner's private work folder on disk, made on first use (shared by its jobs, removed with the
    // runner); empty when no place could take one.
    juce::File workFolder();

private:
    void run(const std::shared_ptr<Job>& job);
    void reapJobs(bool all);

    Session* session;
    std::shared_ptr<AnalysisStore> store;
    std::function<LaneSettings()> laneSettings;
    EngineOptions options;
    std::unique_ptr<AnalysisCache> cache;
    std::mutex mutex;
    std::shared_ptr<Job> current;
    std::vector<std::shared_ptr<Job>> jobs;
    std::unique_ptr<platform::WorkFolder> heldWorkFolder;
    std::uint64_t nextId = 0;
};

} // namespace nurvo::engine
