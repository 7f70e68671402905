// The runner's worker-process steps against a scripted stand-in for nurvo-worker.
#include "plugin/engine/WorkerRunner.h"
#include "plugin/engine/WorkerSentences.h"
#include "platform/PrivateFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nurvo::engine
{
namespace
{

using Clock = std::chrono::steady_clock;

// Each test builds its own instance, so every run gets a private folder, a fresh job and empty
// counters. The progress callback captures this, so the object has to stay in place and outlive
// the run.
struct FakeRun
{
    FakeRun()
    {
        job->request.seconds = 60.0;
        job->cancelFile = folder.getChildFile("job1-a.cancel");
        // reports has no lock of its own, and the tests read it only after runWorker has returned.
        // progressCalls is atomic because the canceller threads poll it while the run is still
        // going.
        job->progress = [this](float split, float notes, double) {
            reports.push_back({split, notes});
            ++progressCalls;
        };
    }
    ~FakeRun() { folder.deleteRecursively(); }

    std::vector<std::string> commandLine(const std::string& behaviour) const
    {
        return {NURVO_FAKE_WORKER,
                "--out",         folder.getChildFile("job1-a.nurvoan").getFullPathName().toStdString(),
                "--cancel-file", job->cancelFile.getFullPathName().toStdString(),
                "--fake",        behaviour};
    }

    juce::File folder = platform::createUniquePrivateFolder("nurvo-test-");
    std::shared_ptr<WorkerRunner::Job> job = std::make_shared<WorkerRunner::Job>();
    std::vector<std::pair<float, float>> reports;
    std::atomic<int> progressCalls{0};
};

TEST(WorkerProcess, followsProgressAndTheEndMarker)
{
    FakeRun run;
    const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine("done"));
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(workerFailureSentence(outcome));
    // The second progress line ends in CR LF and reads the same as without the CR.
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_FLOAT_EQ(run.reports[0].first, 0.5f);
    EXPECT_FLOAT_EQ(run.reports[1].first, 1.0f);
    EXPECT_FLOAT_EQ(run.reports[1].second, 0.5f);
    EXPECT_TRUE(run.job->processExited);
    EXPECT_FALSE(run.job->cancelFile.exists()); // no cancel, no cancel file
}

// Exit code 0 alone is not success: nodone and tail both exit with 0 and still have to give the
// engineStopped sentence. Codes 2 and 3 have sentences of their own, while 1 and 4 share the
// general one.
TEST(WorkerProcess, endingsThatAreNotSuccessGiveTheirSentence)
{
    const struct
    {
        const char* behaviour;
        int exitCode;
        const char* sentence;
    } cases[] = {
        {"exit:2", 2, sentences::unreadableFile},
        {"exit:3", 3, sentences::modelsUnloadable},
        {"exit:1", 1, sentences::engineStopped},
        {"exit:4", 4, sentences::engineStopped}, // a cancel exit without a cancel is a failure
        {"nodone", 0, sentences::engineStopped},
        {"tail", 0, sentences::engineStopped}, // "done" without its line feed does not count
    };
    for (const auto& c : cases)
    {
        FakeRun run;
        const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine(c.behaviour));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.behaviour;
        EXPECT_EQ(workerFailureSentence(outcome), std::string(c.sentence)) << c.behaviour;
    }
}

TEST(WorkerProcess, aLineWithoutEndStopsTheRunAsAFailure)
{
    FakeRun run;
    const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine("endless"));
    EXPECT_FALSE(outcome.done) << "the success after the 2 MB line is not read";
    EXPECT_EQ(workerFailureSentence(outcome), std::string(sentences::engineStopped));
    EXPECT_TRUE(run.job->processExited);
}

TEST(WorkerProcess, aProgramThatCannotStartIsAMissingEngine)
{
    FakeRun run;
    const auto outcome = WorkerRunner::runWorker(run.job, {"/nonexistent/nurvo-worker"});
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(workerFailureSentence(outcome), std::string(sentences::engineMissing));
}

TEST(WorkerProcess, aCancelBeforeTheStartStartsNothing)
{
    FakeRun run;
    // The order matters: the job is already cancelled when runWorker first sees it. A null process
    // afterwards shows that none was created, not that one was started and then ended.
    WorkerRunner::cancelJob(*run.job);
    const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine("done"));
    EXPECT_TRUE(outcome.cancelledBeforeStart);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(run.job->process, nullptr);
}

TEST(WorkerProcess, cancelWritesTheCancelFileAndNoCallbackFollowsIt)
{
    FakeRun run;
    std::atomic<bool> cancelled{false};
    // A plain int is enough, since the canceller writes it and the test reads it only after
    // join().
    int callsAtCancel = -1;
    std::thread canceller([&] {
        while (run.progressCalls.load() < 50)
            std::this_thread::yield();
        WorkerRunner::cancelJob(*run.job);
        // Read after cancelJob has returned, so a callback that arrives later raises the final
        // count above this value and fails the comparison below.
        callsAtCancel = run.progressCalls.load();
        cancelled = true;
    });
    const auto started = Clock::now();
    const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine("chatty"));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    canceller.join();
    // The stand-in, like the worker, ends with 4 about a second after it saw the file.
    EXPECT_EQ(outcome.exitCode, 4);
    EXPECT_TRUE(run.job->cancelFile.existsAsFile());
    EXPECT_EQ(run.progressCalls.load(), callsAtCancel);
    std::printf("cancelled worker ended after %.2f s\n", seconds);
}

TEST(WorkerProcess, aWorkerThatIgnoresItsCancelFileIsKilled)
{
    FakeRun run;
    std::thread canceller([&] {
        while (run.progressCalls.load() < 1)
            std::this_thread::yield();
        WorkerRunner::cancelJob(*run.job);
    });
    const auto started = Clock::now();
    const auto outcome = WorkerRunner::runWorker(run.job, run.commandLine("ignore"));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    canceller.join();
    // 128 plus the signal number is the shell convention for a process ended by a signal. 137
    // therefore means SIGKILL, where a worker that obeyed the cancel would have ended with 4.
    EXPECT_EQ(outcome.exitCode, 128 + 9);
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(run.job->cancelFile.existsAsFile());
    EXPECT_LT(seconds, 30.0); // far below the stand-in's own 60 s
    std::printf("ignoring worker killed after %.2f s\n", seconds);
}

} // namespace
} // namespace nurvo::engine
