#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nurvo::platform
{

// What happens to the child's standard error.
enum class StandardError
{
    Discard, // /dev/null: nothing reads it, and a full pipe must never stall the child
    Inherit, // the parent's own standard error (handy in tests)
};

// What happens to the child's standard output.
enum class StandardOutput
{
    Pipe,    // read by the parent through readOutput
    Discard, // /dev/null, for children whose output nobody reads
};

// One child program started from an absolute path and an argument vector, never through a shell.
// Reading happens on one thread; kill, isRunning and waitForExit may be called from any thread.
// Once the child has been waited for, kill is a no-op, so a reused process id is never signalled.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child that still runs and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // arguments[0] is the program's absolute path. False when it is not absolute or cannot be started.
    bool start(const std::vector<std::string>& arguments, StandardError standardError = StandardError::Discard,
               StandardOutput standardOutput = StandardOutput::Pipe);

    // Blocks until bytes arrive; 0 once the child's output has ended (or before any start).
    int readOutput(void* buffer, int size);

    bool isRunning();
    // True when the child has ended within the time (a negative time waits without limit).
    bool waitForExit(int timeoutMs);
    // Sends SIGKILL to a child that has not been reaped yet. True when the signal went out.
    bool kill();
    // The exit code once the child has ended: 0-255, or 128 + signal for a child ended by a signal.
    std::optional<int> exitCode();
    pid_t processId() const { return pid; }
    // Lets a child that still runs go on without this object: it is neither killed nor waited for any more.
    void detach();

    // How many children this process has started so far (for diagnostics and tests).
    static std::uint64_t startedCount();

private:
    bool reapLocked(bool block);

    std::mutex mutex;
    pid_t pid = -1;
    int pidDescriptor = -1; // pidfd of the child, for a waitable exit and a kill that cannot hit another process
    int outputDescriptor = -1;
    bool reaped = false;
    int status = 0;
};

} // namespace nurvo::platform
