#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nurvo::testing
{


// A virtual X server of the test's own, for window tests that need a screen of a given size whatever display
// the test run has. Xvfb picks a free display number and reports it once it accepts connections, so the
// server is ready when the constructor returns; DISPLAY then names it for the rest of the process (ctest runs
// every test in a process of its own). The server ends with the object. It never resets: by default an X
// server starts afresh when its last client leaves, and refuses a client that connects meanwhile (openbox,
// started as another client left, could not open the display).
//
// The server also ends when the test process does, however it ends: a test killed by a signal runs no
// destructor, and its server would otherwise live on without a client. The kernel ends it when the thread
// that made the object ends, so make it on a thread that outlives it (a test's own thread always does).
class PrivateDisplay
{
  public:
    PrivateDisplay(int width, int height)
    {
        if (::access(serverPath, X_OK) != 0)
        {
            problem = "Xvfb is not installed";
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* const arguments[] = {serverPath, "-displayfd", "1",   "-screen",  "0", screen.c_str(),
                                         "-nolisten", "tcp",       "-noreset", nullptr};
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
        {
            problem = "no pipe for Xvfb";
            return;
        }
        const pid_t test = ::getpid();
        server = ::fork();
        if (server == 0)
        {
            // Between fork and exec only calls that are safe while other threads of the test held locks.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The test may have ended before the line above took effect; then nothing would end the server.
            if (::getppid() != test)
                ::_exit(127);
            const int nowhere = ::open("/dev/null", O_RDWR);
            ::dup2(nowhere, STDIN_FILENO);
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
            // Descriptors the test opened without close-on-exec stay out of the server.
            ::close_range(3, ~0u, 0);
            ::execv(serverPath, const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        ::close(ends[1]);
        if (server < 0)
        {
            ::close(ends[0]);
            problem = "Xvfb did not start";
            return;
        }
        // The server writes its display number, then a newline, once it is ready; nothing else comes on it.
        std::string number;
        char c = 0;
        for (;;)
        {
            const ssize_t got = ::read(ends[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(ends[0]);
        if (number.empty())
        {
            problem = "Xvfb reported no display";
            stop();
            return;
        }
        displayName = ":" + number;
        setenv("DISPLAY", displayName.c_str(), 1);
    }

    ~PrivateDisplay() { stop(); }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ready() const { return !displayName.empty(); }
    const std::string& name() const { return displayName; }
    // Why there is no display, when there is none.
    const std::string& why() const { return problem; }
    // The server's process id while it runs, else -1.
    pid_t serverProcess() const { return server; }

  private:
    void stop()
    {
        if (server <= 0)
            return;
        ::kill(server, SIGKILL);
        while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        server = -1;
    }

    static constexpr const char* serverPath = "/usr/bin/Xvfb";
    pid_t server = -1;
    std::string displayName;
    std::string problem;
};

} // namespace nurvo::testing
