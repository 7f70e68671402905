/*
 * Checks that a ProcessWatch tells a running process from one that has ended, using a spawned
 * sleep, ids that name no process, and the test's own id.
 */
#include "platform/ProcessWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nurvo::platform
{
namespace
{

TEST(ProcessWatch, SeesAChildEnd)
{
    char program[] = "/bin/sleep";
    char seconds[] = "300";
    char* argv[] = {program, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);

    // The watch is made while the child still runs; it must notice the end later, after the kill
    // and waitpid below.
    const ProcessWatch watch(child);
    EXPECT_FALSE(watch.openFailed());
    EXPECT_FALSE(watch.hasEnded());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(watch.hasEnded());
}

TEST(ProcessWatch, IdsThatNameNoProcessFailToOpen)
{
    // Beyond the process id range the id must not be cut down to its low bits: 2^32 + 1 is not process 1.
    for (const std::int64_t id : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{4294967297},
                                  std::int64_t{2147483648}, std::int64_t{2147483647}})
    {
        const ProcessWatch watch(id);
        // A failed open also reports the process as ended, so code that waits for the end does not
        // wait forever.
        EXPECT_TRUE(watch.openFailed()) << id;
        EXPECT_TRUE(watch.hasEnded()) << id;
    }
    const ProcessWatch self(::getpid());
    EXPECT_FALSE(self.openFailed());
    EXPECT_FALSE(self.hasEnded());
}

} // namespace
} // namespace nurvo::platform
