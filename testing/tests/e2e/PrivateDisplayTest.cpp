#include "testing/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A descriptor that becomes readable when the process ends, whether or not it is our child.
int watchProcess(pid_t process)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
}

// True once the watched process has ended; waits at most the bound, which only a failure reaches.
bool endsWithin(int watch, int boundMs)
{
    pollfd entry{watch, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&entry, 1, boundMs)) < 0 && errno == EINTR)
    {
    }
    return ready == 1;
}

// Reads exactly one value from the pipe; false when the writer ended first.
template <typename Value>
bool readValue(int descriptor, Value& value)
{
    auto* bytes = reinterpret_cast<char*>(&value);
    std::size_t got = 0;
    while (got < sizeof value)
    {
        const ssize_t count = ::read(descriptor, bytes + got, sizeof value - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

constexpr int failureBoundMs = 60000;

} // namespace

TEST(PrivateDisplay, TheServerEndsWithTheObject)
{
    pid_t server = -1;
    int watch = -1;
    {
        const nurvo::testing::PrivateDisplay display(320, 240);
        if (!display.ready())
            GTEST_SKIP() << "no private X server: " << display.why();
        server = display.serverProcess();
        watch = watchProcess(server);
        ASSERT_GE(watch, 0);
    }
    // The object reaped its server, so it has ended already.
    EXPECT_TRUE(endsWithin(watch, 0));
    ::close(watch);
}

// A test process killed by a signal runs no destructor: its server must end all the same, and not
// stay behind holding a display nobody uses.
TEST(PrivateDisplay, TheServerEndsWithATestKilledBySignal)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // This test program runs no other thread, so the forked copy may go on as an ordinary process.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        ::close(ends[0]);
        const nurvo::testing::PrivateDisplay display(320, 240);
        const pid_t server = display.ready() ? display.serverProcess() : -1;
        if (::write(ends[1], &server, sizeof server) != static_cast<ssize_t>(sizeof server))
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ends[1]);
    pid_t server = -1;
    const bool reported = readValue(ends[0], server);
    ::close(ends[0]);
    const int watch = reported && server > 0 ? watchProcess(server) : -1;
    ::kill(holder, SIGKILL);
    while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    ASSERT_TRUE(reported) << "the holder ended before it reported its server";
    if (server <= 0)
        GTEST_SKIP() << "no private X server";
    ASSERT_GE(watch, 0);
    const bool ended = endsWithin(watch, failureBoundMs);
    if (!ended)
        ::kill(server, SIGKILL);
    EXPECT_TRUE(ended) << "the server outlived the test process that started it";
    ::close(watch);
}
