#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nurvo::platform
{
namespace
{

std::string readAll(ChildProcess& child)
{
    std::string text;
    char buffer[7]; // deliberately small, so lines arrive in pieces
    for (int count; (count = child.readOutput(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    return text;
}

TEST(ChildProcess, passesArgumentsVerbatimAndPipesStandardOutput)
{
    ChildProcess child;
    // Spaces, quotes and shell characters reach the program unchanged: there is no shell in between.
    ASSERT_TRUE(child.start({"/bin/echo", "two words", "it's \"quoted\"", "$HOME;|*"}));
    EXPECT_EQ(readAll(child), "two words it's \"quoted\" $HOME;|*\n");
    EXPECT_TRUE(child.waitForExit(-1));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_FALSE(child.isRunning());
}

TEST(ChildProcess, reportsExitCodes)
{
    for (const int code : {0, 2, 3, 4, 200})
    {
        ChildProcess child;
        ASSERT_TRUE(child.start({"/bin/sh", "-c", "exit " + std::to_string(code)}));
        EXPECT_EQ(readAll(child), "");
        ASSERT_TRUE(child.waitForExit(-1));
        EXPECT_EQ(child.exitCode(), code);
    }
}

TEST(ChildProcess, refusesRelativeOrMissingPrograms)
{
    ChildProcess relative;
    EXPECT_FALSE(relative.start({"echo", "x"}));
    EXPECT_EQ(relative.readOutput(nullptr, 0), 0);
    ChildProcess missing;
    EXPECT_FALSE(missing.start({"/nonexistent/program"}));
    EXPECT_FALSE(missing.waitForExit(0));
    EXPECT_FALSE(missing.exitCode().has_value());
    ChildProcess empty;
    EXPECT_FALSE(empty.start({}));
}

TEST(ChildProcess, killEndsARunningChildOnlyOnce)
{
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sleep", "30"}));
    EXPECT_TRUE(child.isRunning());
    EXPECT_FALSE(child.waitForExit(0));
    EXPECT_FALSE(child.exitCode().has_value());
    EXPECT_TRUE(child.kill());
    EXPECT_EQ(readAll(child), "");
    ASSERT_TRUE(child.waitForExit(-1));
    EXPECT_EQ(child.exitCode(), 128 + 9);
    // Reaped: its id may belong to another process now, so nothing is sent.
    EXPECT_FALSE(child.kill());
}

TEST(ChildProcess, keepsTheParentsOtherDescriptorsOutOfTheChild)
{
    const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec on purpose
    ASSERT_GE(leaked, 0);
    const int high = ::dup2(leaked, 57);
    ASSERT_EQ(high, 57);
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/ls", "/proc/self/fd"}));
    const auto listing = readAll(child);
    child.waitForExit(-1);
    ::close(leaked);
    ::close(high);
    EXPECT_NE(listing.find("0\n1\n2\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("57"), std::string::npos) << listing;
}

TEST(ChildProcess, destructorKillsAndReapsAStillRunningChild)
{
    pid_t id;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start({"/bin/sleep", "30"}));
        id = child.processId();
    }
    // Reaped by the destructor: the id no longer names a child of ours.
    EXPECT_EQ(::waitpid(id, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, aDetachedChildGoesOnWithoutItsObject)
{
    pid_t id;
    {
        ChildProcess child;
        // Standard output to /dev/null: nothing is left for the parent to read.
        ASSERT_TRUE(child.start({"/bin/sleep", "30"}, StandardError::Discard, StandardOutput::Discard));
        EXPECT_EQ(child.readOutput(nullptr, 1), 0);
        id = child.processId();
        child.detach();
        EXPECT_FALSE(child.isRunning());
        EXPECT_FALSE(child.kill());
    }
    EXPECT_EQ(::kill(id, 0), 0);
    ::kill(id, SIGKILL);
    EXPECT_EQ(::waitpid(id, nullptr, 0), id);
}

} // namespace
} // namespace nurvo::platform
