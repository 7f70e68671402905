/*
 * Owns the analysis jobs and their threads: start() gives a request its own thread, cancel()
 * reaches the latest job, and reapJobs() joins threads and drops their jobs. The mutex guards the
 * job list, the current job, the id counter and the work folder, and it is released before a job
 * is cancelled or joined. The destructor relies on its order: cancel, join, then remove the
 * folder.
 */
#include "plugin/engine/WorkerRunner.h"

#include "plugin/engine/AnalysisCache.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/JobSetup.h"
#include "platform/WorkFolder.h"

namespace nurvo::engine
{

WorkerRunner::WorkerRunner(Session* session, std::shared_ptr<AnalysisStore> store,
                           std::function<LaneSettings()> laneSettings, EngineOptions options)
    : session(session),
      store(std::move(store)),
      laneSettings(std::move(laneSettings)),
      options(std::move(options)),
      cache(std::make_unique<AnalysisCache>(this->options.cacheFolder))
{
    cache->maxBytes = static_cast<std::int64_t>(this->options.cacheMaxBytes);
    cache->targetBytes = static_cast<std::int64_t>(this->options.cacheTargetBytes);
    // What a crash of an earlier run (of any host) left behind: no living process holds those folders.
    platform::removeAbandonedWorkFolders();
}

WorkerRunner::~WorkerRunner()
{
    std::shared_ptr<Job> last;
    {
        std::lock_guard lock(mutex);
        last = std::move(current);
    }
    if (last != nullptr)
        cancelJob(*last);
    // The job threads use this object, so they must have ended before its members are destroyed.
    reapJobs(true);
    std::lock_guard lock(mutex);
    // Goes only when empty, which it is once every job has removed its files.
    heldWorkFolder.reset();
}

void WorkerRunner::start(const AnalysisRequest& request, Progress progress, Done done)
{
    reapJobs(false);
    auto job = std::make_shared<Job>();
    job->request = request;
    job->progress = std::move(progress);
    job->done = std::move(done);
    {
        std::lock_guard lock(mutex);
        job->id = ++nextId;
    }
    job->thread = std::thread([this, job] {
        run(job);
        // Set last, so that reapJobs(false) joins a thread that has nothing left to do but return.
        job->finished = true;
    });
    std::lock_guard lock(mutex);
    current = job;
    jobs.push_back(job);
}

void WorkerRunner::cancel()
{
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex);
        job = current;
    }
    if (job != nullptr)
        cancelJob(*job);
}

void WorkerRunner::reapJobs(bool all)
{
    std::vector<std::shared_ptr<Job>> ended;
    {
        std::lock_guard lock(mutex);
        for (auto it = jobs.begin(); it != jobs.end();)
        {
            if (all || (*it)->finished)
            {
                ended.push_back(std::move(*it));
                it = jobs.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Joined without the mutex: a job thread that needs it, as workFolder() does, could otherwise
    // never end.
    for (auto& job : ended)
        if (job->thread.joinable())
            job->thread.join();
}

juce::File WorkerRunner::workFolder()
{
    std::lock_guard lock(mutex);
    // A folder deleted from outside while the runner lives is replaced by a new one.
    if (heldWorkFolder == nullptr || !heldWorkFolder->path().isDirectory())
    {
        heldWorkFolder.reset();
        heldWorkFolder = platform::WorkFolder::create();
    }
    return heldWorkFolder != nullptr ? heldWorkFolder->path() : juce::File();
}

} // namespace nurvo::engine
