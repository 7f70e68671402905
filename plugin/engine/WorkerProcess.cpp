// The part of a job that runs nurvo-worker: start, watchdog, output lines, end.
#include "plugin/engine/AnalysisLog.h"
#include "plugin/engine/WorkerRunner.h"
#include "plugin/engine/WorkerSentences.h"
#include "platform/PrivateFiles.h"

#include <chrono>
#include <string>

namespace nurvo::engine
{

namespace
{

// The worker's lines are a few dozen bytes; a worker that never ends one would grow the pending text
// without a bound.
constexpr std::size_t longestWorkerLine = 64 * 1024;

} // namespace

std::optional<std::string> workerFailureSentence(const WorkerOutcome& outcome)
{
    if (!outcome.started)
        return std::string(sentences::engineMissing);
    if (outcome.exitCode == 2)
        return std::string(sentences::unreadableFile);
    if (outcome.exitCode == 3)
        return std::string(sentences::modelsUnloadable);
    if (outcome.exitCode != 0 || !outcome.done)
        return std::string(sentences::engineStopped);
    return std::nullopt;
}

void WorkerRunner::cancelJob(Job& job)
{
    {
        std::lock_guard lock(job.callbackMutex);
        job.cancelled = true;
    }
    {
        std::lock_guard lock(job.processMutex);
        job.cancelRequested = true;
    }
    job.downloadCancel.cancel();
    job.processChanged.notify_all();
}

void WorkerRunner::watchCancel(std::shared_ptr<Job> job)
{
    std::unique_lock lock(job->processMutex);
    job->processChanged.wait(lock, [&] { return job->cancelRequested.load() || job->processExited; });
    if (job->processExited)
        return;
    const auto cancelFile = job->cancelFile;
    lock.unlock();

    // The worker polls for this file and ends itself; the folder is the runner's own, so an existing
    // file can only be an earlier request of this job.
    platform::createFileExclusively(cancelFile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);

    lock.lock();
    job->processChanged.wait_until(lock, deadline, [&] { return job->processExited; });
    if (!job->processExited && job->process != nullptr)
        job->process->kill();
}

void WorkerRunner::parseWorkerLine(Job& job, WorkerProgress& progress, std::string_view line)
{
    const double elapsed =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - progress.startTime)
                .count())
        / 1e9;
    const auto effect = readWorkerLine(progress, line, job.request.single, job.request.seconds, elapsed);
    if (effect.logLine)
        appendLog(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
    if (!effect.report)
        return;
    std::lock_guard lock(job.callbackMutex);
    if (!job.cancelled && job.progress)
        job.progress(effect.report->split, effect.report->notes, effect.report->remainingSeconds);
}

WorkerOutcome WorkerRunner::runWorker(const std::shared_ptr<Job>& job, const std::vector<std::string>& commandLine)
{
    WorkerOutcome outcome;
    {
        std::lock_guard lock(job->processMutex);
        if (job->cancelRequested)
        {
            outcome.cancelledBeforeStart = true;
            return outcome;
        }
        job->processExited = false;
        job->process = std::make_unique<platform::ChildProcess>();
        if (!job->process->start(commandLine))
            return outcome;
        outcome.started = true;
    }

    WorkerProgress progress;
    progress.startTime = std::chrono::steady_clock::now();
    std::thread watchdog(&WorkerRunner::watchCancel, job);

    // The pipe ends when the worker has ended and its output is drained. A last line without a line
    // feed is an interrupted one and is dropped. Only the bytes read since the last look are searched
    // for a line feed, and a line longer than any the worker writes ends the run as a failure.
    std::string pending;
    bool overlong = false;
    char buffer[4096];
    for (int count; (count = job->process->readOutput(buffer, sizeof buffer)) > 0;)
    {
        std::size_t searchFrom = pending.size();
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t lineStart = 0;
        for (std::size_t feed; (feed = pending.find('\n', searchFrom)) != std::string::npos;
             lineStart = searchFrom = feed + 1)
        {
            std::string_view line(pending.data() + lineStart, feed - lineStart);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            parseWorkerLine(*job, progress, line);
        }
        pending.erase(0, lineStart);
        if (pending.size() > longestWorkerLine)
        {
            overlong = true;
            job->process->kill();
            break;
        }
    }

    if (!job->process->waitForExit(10000))
    {
        job->process->kill();
        job->process->waitForExit(-1);
    }
    outcome.exitCode = job->process->exitCode().value_or(-1);
    outcome.done = progress.done && !overlong;
    {
        std::lock_guard lock(job->processMutex);
        job->processExited = true;
    }
    job->processChanged.notify_all();
    watchdog.join();
    return outcome;
}

} // namespace nurvo::engine
