#include "worker/Cancellation.h"

#include "worker/Output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace nurvo
{

std::atomic<bool> cancelFlag{false};
std::filesystem::path partPath;
bool published = false;

namespace
{

constexpr auto cancelFilePeriod = std::chrono::milliseconds(100);
constexpr auto parentPeriod = std::chrono::milliseconds(500);
constexpr auto gracePeriod = std::chrono::milliseconds(1000);
// Lengthens the grace period: a test that must tell the analysis's own stop from the grace thread's on a
// loaded machine gives it more time than any stop takes.
constexpr const char* gracePeriodVariable = "NURVO_WORKER_CANCEL_GRACE_MS";

// What cancelRequested tests besides the flag; written by startWatchers before any watcher runs.
std::filesystem::path watchedCancelFile;
const platform::ProcessWatch* watchedParent = nullptr;

bool fileExists(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A failed status query counts as no file.
    return !error && std::filesystem::exists(status);
}

std::chrono::milliseconds chosenGracePeriod()
{
    const char* value = std::getenv(gracePeriodVariable);
    if (value == nullptr)
        return gracePeriod;
    char* end = nullptr;
    const long long milliseconds = std::strtoll(value, &end, 10);
    return end != value && *end == '\0' && milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : gracePeriod;
}

void cancelGraceThread()
{
    std::this_thread::sleep_for(chosenGracePeriod());
    {
        const std::lock_guard<std::recursive_mutex> guard(publishLock());
        // Standard error says which way the run ended: the analysis missed its cancel checks.
        if (!published)
            std::fputs("cancel: the analysis did not stop within the grace period\n", stderr);
    }
    exitCancelled();
}

// The exchange decides which watcher starts the grace thread, so two signals start one.
void raiseFlag()
{
    if (cancelFlag.exchange(true))
        return;
    try
    {
        std::thread(cancelGraceThread).detach();
    }
    catch (const std::system_error&)
    {
        // Without a grace thread nothing would bound the wait for the analysis: end now instead.
        exitCancelled();
    }
}

void watchCancelFile(std::filesystem::path path)
{
    while (!cancelFlag.load())
    {
        if (fileExists(path))
            raiseFlag();
        std::this_thread::sleep_for(cancelFilePeriod);
    }
}

void watchParentProcess(const platform::ProcessWatch* parent)
{
    while (!cancelFlag.load())
    {
        if (parent->hasEnded())
            raiseFlag();
        std::this_thread::sleep_for(parentPeriod);
    }
}

void watchStdin()
{
    char block[256];
    while (::read(STDIN_FILENO, block, sizeof block) > 0)
    {
    }
    // End of file and a read error alike mean the parent is gone.
    requestCancel();
}

} // namespace

std::recursive_mutex& publishLock()
{
    // Never destroyed: the grace thread may take it while the process ends.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

void startWatchers(const WatchOptions& options)
{
    watchedCancelFile = options.cancelFile;
    watchedParent = options.parent;
    if (!options.cancelFile.empty())
        std::thread(watchCancelFile, options.cancelFile).detach();
    if (options.parent != nullptr)
        std::thread(watchParentProcess, options.parent).detach();
    if (options.watchStdin)
        std::thread(watchStdin).detach();
}

void requestCancel() { raiseFlag(); }

void exitCancelled()
{
    std::unique_lock<std::recursive_mutex> guard(publishLock());
    if (published)
        return;
    removePartFile();
    writeLine("error cancelled");
    flushAndExit(4);
}

void removePartFile()
{
    if (partPath.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(partPath, ignored);
}

bool cancelRequested()
{
    if (cancelFlag.load())
        return true;
    if (watchedParent != nullptr && watchedParent->hasEnded())
        return true;
    return !watchedCancelFile.empty() && fileExists(watchedCancelFile);
}

} // namespace nurvo
