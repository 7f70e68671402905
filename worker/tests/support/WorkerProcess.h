#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace nurvo::test
{

// The built worker program, found in the build tree.
std::string workerProgramPath();

// One nurvo-worker child started with an argument vector (never through a shell), standard output read
// line by line through a pipe and standard input a pipe that stays open until closeStandardInput or the
// end of the run. Standard error goes to the test's own, or into errorFile when one is named.
class WorkerProcess
{
public:
    // `program` stands in for the built worker (a copy of it, say) when given.
    explicit WorkerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile = {},
                           const std::string& program = {});
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // The next whole line without its newline; nothing once the output has ended.
    std::optional<std::string> nextLine();
    // Reads up to and including the first line that starts with prefix; false when the output ends first.
    bool waitForLineStartingWith(const std::string& prefix);
    void closeStandardInput();
    // Reads the rest of the output, waits for the exit and returns the exit code (128 + signal when killed).
    int finish();

    const std::vector<std::string>& lines() const { return allLines; }
    pid_t processId() const { return pid; }

private:
    pid_t pid = -1;
    int outputDescriptor = -1;
    int inputDescriptor = -1;
    std::string pending;
    std::vector<std::string> allLines;
    std::optional<int> exitCode;
};

struct WorkerResult
{
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string lastLine() const { return lines.empty() ? std::string() : lines.back(); }
};

// Runs the worker to its end.
WorkerResult runWorkerProgram(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile = {},
                              const std::string& program = {});

// A plain child that waits until it is killed, to stand in for the worker's parent process.
class SleepingProcess
{
public:
    SleepingProcess();
    ~SleepingProcess();
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;
    pid_t processId() const { return pid; }
    void kill(); // kills and reaps it

private:
    pid_t pid = -1;
};

} // namespace nurvo::test
