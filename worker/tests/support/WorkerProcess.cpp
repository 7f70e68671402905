/*
 * Runs child processes for tests and collects what they print. A WorkerProcess holds pipes to the
 * child's standard input and output; nextLine splits the output into lines and records each one,
 * and finish drains the rest before it reaps the child. runWorkerProgram does all of this in one
 * call. The exit code, once stored, marks the child as reaped, and the destructor kills and reaps
 * a child that has not got that far.
 */
#include "worker/tests/support/WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nurvo::test
{
namespace
{

// Starts arguments[0], which must be a path since PATH is not searched. A negative descriptor
// leaves that stream inherited from the parent. The dup2 copies do not carry the close-on-exec
// flag, so they survive into the child while the flagged originals close.
pid_t spawn(const std::vector<std::string>& arguments, int standardInput, int standardOutput,
            const std::vector<int>& closeInChild, int standardError = -1)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);
    if (standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    for (int descriptor : closeInChild)
        posix_spawn_file_actions_addclose(&actions, descriptor);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly instead of setting errno.
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal is reported as a shell would do it: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::string workerProgramPath() { return std::string(NURVO_BINARY_DIR) + "/bin/nurvo-worker"; }

WorkerProcess::WorkerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile,
                             const std::string& program)
{
    int output[2];
    int input[2];
    // Without close-on-exec the child would inherit the writing end of its own standard input and
    // never see end of file there.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create pipes");
    int error = -1;
    if (!errorFile.empty() && (error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
        throw std::runtime_error("cannot create " + errorFile.string());
    std::vector<std::string> argv = {program.empty() ? workerProgramPath() : program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid = spawn(argv, input[0], output[1], {}, error);
    // The parent gives up its copies of the child's ends. While it held output[1], reading the
    // output could never reach end of file.
    if (error >= 0)
        ::close(error);
    ::close(output[1]);
    ::close(input[0]);
    outputDescriptor = output[0];
    inputDescriptor = input[1];
}

WorkerProcess::~WorkerProcess()
{
    // After finish the pid has been reaped and may belong to another process, so it must not be
    // signalled.
    if (!exitCode)
    {
        ::kill(pid, SIGKILL);
        waitFor(pid);
    }
    if (outputDescriptor >= 0)
        ::close(outputDescriptor);
    closeStandardInput();
}

// Blocks until a whole line or the end of the output. "abc\nde" yields "abc", then "de" although
// it has no newline, then nothing. A read error other than an interruption counts as the end.
std::optional<std::string> WorkerProcess::nextLine()
{
    while (true)
    {
        const auto end = pending.find('\n');
        if (end != std::string::npos)
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            allLines.push_back(line);
            return line;
        }
        char buffer[4096];
        const ssize_t got = ::read(outputDescriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            if (pending.empty())
                return std::nullopt;
            std::string line;
            line.swap(pending);
            allLines.push_back(line);
            return line;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

// Lines passed over on the way are consumed but remain in the record.
bool WorkerProcess::waitForLineStartingWith(const std::string& prefix)
{
    while (auto line = nextLine())
        if (line->rfind(prefix, 0) == 0)
            return true;
    return false;
}

void WorkerProcess::closeStandardInput()
{
    if (inputDescriptor >= 0)
        ::close(inputDescriptor);
    inputDescriptor = -1;
}

int WorkerProcess::finish()
{
    // Draining comes before waiting: a child blocked on a full pipe would not exit. Standard input
    // is still open here, so a child that reads it to the end needs closeStandardInput beforehand.
    while (nextLine())
    {
    }
    if (!exitCode)
        exitCode = waitFor(pid);
    closeStandardInput();
    return *exitCode;
}

WorkerResult runWorkerProgram(const std::vector<std::string>& arguments, const std::filesystem::path& errorFile,
                              const std::string& program)
{
    WorkerProcess worker(arguments, errorFile, program);
    WorkerResult result;
    result.exitCode = worker.finish();
    result.lines = worker.lines();
    return result;
}

SleepingProcess::SleepingProcess() { pid = spawn({"/bin/sleep", "300"}, -1, -1, {}); }

SleepingProcess::~SleepingProcess() { kill(); }

void SleepingProcess::kill()
{
    if (pid < 0)
        return;
    ::kill(pid, SIGKILL);
    waitFor(pid);
    // Makes a second call, such as the destructor's after an explicit kill, do nothing.
    pid = -1;
}

} // namespace nurvo::test
