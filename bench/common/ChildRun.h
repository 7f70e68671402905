#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nurvo::bench
{

struct ChildRun
{
    int exitCode = -1;
    double seconds = 0.0;
    double cpuSeconds = 0.0; // user and system time of the child and its threads
    double peakResidentBytes = 0.0;
};

inline double secondsOf(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Runs a program to its end with its standard output and error written to `outputFile` (replaced): wall and
// CPU time, exit code and peak resident memory.
inline ChildRun runWithOutputTo(std::vector<std::string> arguments, const std::string& outputFile)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakResidentBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    return run;
}

// The same with the output thrown away.
inline ChildRun runQuietly(std::vector<std::string> arguments)
{
    return runWithOutputTo(std::move(arguments), "/dev/null");
}

} // namespace nurvo::bench
