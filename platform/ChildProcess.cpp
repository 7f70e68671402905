/*
 * Starts one program with posix_spawn, hands its output over through a pipe and learns of its end
 * through waitpid. start fills in the process id and descriptors; isRunning, waitForExit and
 * exitCode all go through reapLocked, which records the exit status once. Signals are sent under
 * the same mutex and only while the child is unreaped, since reaping frees its process id for
 * reuse. Blocking reads and waits run without the mutex, so another thread can still call kill
 * meanwhile.
 */
#include "platform/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nurvo::platform
{
namespace
{

// Atomic because each object locks only its own mutex, while this count is shared by all of them.
std::atomic<std::uint64_t> childrenStarted{0};

int openProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Where the call is missing or fails, the result is -1, and the callers fall back on the plain
    // process id and on short sleeps.
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0)
    {
        ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(descriptor);
    }
#else
    (void) pid;
#endif
    return -1;
}

// The caller holds the mutex and has checked that the child is not reaped, which keeps the
// fallback by process id on the right process.
bool sendKill(pid_t pid, int pidDescriptor)
{
#ifdef SYS_pidfd_send_signal
    if (pidDescriptor >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidDescriptor, SIGKILL, nullptr, 0) == 0;
#else
    (void) pidDescriptor;
#endif
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace

ChildProcess::~ChildProcess()
{
    {
        std::lock_guard lock(mutex);
        if (pid > 0 && !reaped)
            sendKill(pid, pidDescriptor);
    }
    // The lock above is released by now, because waitForExit takes the same non-recursive mutex.
    if (pid > 0)
        waitForExit(-1);
    if (outputDescriptor >= 0)
        ::close(outputDescriptor);
    if (pidDescriptor >= 0)
        ::close(pidDescriptor);
}

std::uint64_t ChildProcess::startedCount()
{
    return childrenStarted.load();
}

bool ChildProcess::start(const std::vector<std::string>& arguments, StandardError standardError,
                         StandardOutput standardOutput)
{
    std::lock_guard lock(mutex);
    // An object starts one child: pid stays set after the child has ended, and only detach clears
    // it.
    if (pid > 0 || arguments.empty() || arguments[0].empty() || arguments[0][0] != '/')
        return false;

    int pipeEnds[2];
    // Close-on-exec keeps a child started at the same time on another thread from inheriting the
    // write end, which would hold back the end of output.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;

    // The actions run in the order they are added, so the pipe is in place as descriptor 1 before
    // everything from 3 up is closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (standardOutput == StandardOutput::Pipe)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (standardError == StandardError::Discard)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors the parent opened without close-on-exec (a host's files, sockets) stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const int result = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next whatever the result; while it stayed open, readOutput
    // would never see the end of output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (result != 0)
    {
        ::close(pipeEnds[0]);
        return false;
    }

    ++childrenStarted;
    pid = child;
    pidDescriptor = openProcessDescriptor(child);
    if (standardOutput == StandardOutput::Pipe)
        outputDescriptor = pipeEnds[0];
    else
        ::close(pipeEnds[0]);
    reaped = false;
    status = 0;
    return true;
}

int ChildProcess::readOutput(void* buffer, int size)
{
    if (outputDescriptor < 0 || size <= 0)
        return 0;
    for (;;)
    {
        const ssize_t count = ::read(outputDescriptor, buffer, static_cast<std::size_t>(size));
        if (count >= 0)
            return static_cast<int>(count);
        // An interrupted read is repeated; any other error is reported as 0, just like the end of
        // output.
        if (errno != EINTR)
            return 0;
    }
}

bool ChildProcess::reapLocked(bool block)
{
    if (reaped)
        return true;
    if (pid <= 0)
        return false;
    // Without block, waitpid returns 0 for a child that still runs, which falls through to false.
    int childStatus = 0;
    pid_t result;
    do
        result = ::waitpid(pid, &childStatus, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == pid)
    {
        reaped = true;
        status = childStatus;
        return true;
    }
    if (result < 0 && errno == ECHILD)
    {
        // Someone else reaped it (a host that waits for every child); its code is lost.
        reaped = true;
        // As a wait status this reads as a normal exit with code 255, so exitCode returns 255.
        status = 0xff00;
        return true;
    }
    return false;
}

bool ChildProcess::isRunning()
{
    std::lock_guard lock(mutex);
    return pid > 0 && !reapLocked(false);
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        {
            std::lock_guard lock(mutex);
            if (pid <= 0)
                return false;
            if (reapLocked(false))
                return true;
        }
        int waitMs = 10;
        if (timeoutMs >= 0)
        {
            // A long wait is cut into pieces of at most a second: 2500 ms becomes about 1000, 1000
            // and 500 unless the child ends sooner. A timeout of 0 checks once and returns.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            waitMs = static_cast<int>(std::min<long long>(left, 1000));
        }
        if (pidDescriptor >= 0)
        {
            // The pidfd becomes readable when the child ends; the reap itself happens under the lock above.
            pollfd entry{pidDescriptor, POLLIN, 0};
            ::poll(&entry, 1, timeoutMs < 0 ? 1000 : waitMs);
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
        }
    }
}

void ChildProcess::detach()
{
    std::lock_guard lock(mutex);
    if (outputDescriptor >= 0)
        ::close(outputDescriptor);
    if (pidDescriptor >= 0)
        ::close(pidDescriptor);
    outputDescriptor = -1;
    pidDescriptor = -1;
    pid = -1;
    reaped = false;
}

bool ChildProcess::kill()
{
    std::lock_guard lock(mutex);
    if (pid <= 0 || reaped)
        return false;
    return sendKill(pid, pidDescriptor);
}

std::optional<int> ChildProcess::exitCode()
{
    std::lock_guard lock(mutex);
    if (pid <= 0 || !reapLocked(false))
        return std::nullopt;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 255;
}

} // namespace nurvo::platform
