/*
 * Lets a test decide when an analysis reports progress, downloads or finishes. The code under test
 * calls the overridden methods, which record into Shared, and the test calls the static functions,
 * which run the stored callbacks on its own thread. Those callbacks run with Shared's mutex held,
 * so they must not call start(), cancel() or restored() on the same state, or they would deadlock.
 */
#pragma once

#include "plugin/engine/SessionRecords.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace nurvo::testing
{

// A runner driven by the test: it keeps what start() was given and calls back only when told to.
// Like the real runner it calls nothing of a request once cancel() has returned.
class ScriptedRunner : public AnalysisRunner
{
  public:
    // Held through a shared_ptr, so the test can still read it after the runner is destroyed.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<AnalysisRequest> started;
        std::vector<AnalysisRequest> restoredRequests;
        Progress progress;
        Done done;
        int cancels = 0;
        bool cancelled = false;
    };

    explicit ScriptedRunner(std::shared_ptr<Shared> state) : shared(std::move(state)) {}

    void start(const AnalysisRequest& request, Progress progress, Done done) override
    {
        {
            std::lock_guard lock(shared->mutex);
            shared->started.push_back(request);
            // A new start replaces the callbacks and lifts an earlier cancel, so later reports go
            // to the newest request.
            shared->progress = std::move(progress);
            shared->done = std::move(done);
            shared->cancelled = false;
        }
        shared->changed.notify_all();
    }

    void cancel() override
    {
        // The callbacks run under this same mutex, so cancel() waits for one in progress, and none
        // follows until the next start().
        std::lock_guard lock(shared->mutex);
        ++shared->cancels;
        shared->cancelled = true;
    }

    void restored(const AnalysisRequest& request) override
    {
        std::lock_guard lock(shared->mutex);
        shared->restoredRequests.push_back(request);
    }

    static void waitForStarts(Shared& shared, std::size_t count)
    {
        std::unique_lock lock(shared.mutex);
        // Counts all starts so far, cancelled ones included.
        shared.changed.wait(lock, [&] { return shared.started.size() >= count; });
    }

    static void report(Shared& shared, float split, float notes, double remaining)
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.cancelled && shared.progress)
            shared.progress(split, notes, remaining);
    }

    static void finish(Shared& shared, Lanes lanes, const std::string& error)
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.cancelled && shared.done)
            shared.done(std::move(lanes), error);
    }

    static void download(Shared& shared, float fraction, std::int64_t bytes)
    {
        std::lock_guard lock(shared.mutex);
        // The download callback travels inside the request, so the latest one is used.
        if (!shared.cancelled && !shared.started.empty() && shared.started.back().onDownload)
            shared.started.back().onDownload(fraction, bytes);
    }

  private:
    std::shared_ptr<Shared> shared;
};

} // namespace nurvo::testing
