#pragma once

#include "platform/ProcessWatch.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace nurvo
{

// Process-wide cancel state of the worker. cancelFlag only goes from false to true; the thread whose
// exchange turned it is the one that starts the single grace thread.
extern std::atomic<bool> cancelFlag;

// The output path with ".part" appended; empty until the run sets it.
extern std::filesystem::path partPath;

// Makes publishing (write and rename) and the cancel exit exclusive. Re-entrant so that the publishing
// thread can take the cancel exit itself. Always taken before outputLock.
std::recursive_mutex& publishLock();

// Set, under publishLock, once the analysis file has been renamed into place.
extern bool published;

struct WatchOptions
{
    std::filesystem::path cancelFile;               // empty: not watched
    const platform::ProcessWatch* parent = nullptr; // null: no parent watched; must outlive the process
    bool watchStdin = false;
};

// Starts the configured watchers, detached, in the order cancel file, parent, standard input, and keeps
// what cancelRequested needs. Call once, from the main thread. Throws std::system_error when a thread
// cannot be started.
void startWatchers(const WatchOptions& options);

// Raises cancelFlag; the first caller starts the grace thread, which takes the cancel exit 1000 ms later.
void requestCancel();

// The cancel exit: unless the result is published, removes the ".part" file, writes "error cancelled" and
// ends the process with exit code 4. Returns only when the result is already published.
void exitCancelled();

// Removes the file at partPath when it is set; every error, a missing file included, is ignored.
void removePartFile();

// The full test made before writing and before renaming: the flag, then the parent, then the cancel file,
// so that a signal within the last polling period still keeps the result from being published.
bool cancelRequested();

// The cancel test handed to the analysis: the flag and nothing more.
inline bool cancelFlagSet() { return cancelFlag.load(); }

} // namespace nurvo
