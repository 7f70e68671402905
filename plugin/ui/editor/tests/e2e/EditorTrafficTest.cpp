#include "testing/PrivateDisplay.h"
#include "testing/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// Waits for something another process does, up to a deadline.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start(command, 0) && process.waitForProcessToFinish(30000) && process.getExitCode() == 0;
}

// A connect call goes to this machine when it is a local socket or a loopback address.
bool staysOnThisMachine(const juce::String& line)
{
    if (line.contains("AF_UNIX") || line.contains("AF_LOCAL") || line.contains("AF_UNSPEC"))
        return true;
    if (line.contains("AF_INET6"))
        return line.contains("\"::1\"");
    if (line.contains("AF_INET"))
        return line.contains("inet_addr(\"127.");
    return line.contains("AF_NETLINK");
}

// The editor on a real processor (the harness), under strace, for the whole time it shows, runs its first
// update check and answers "Check for Updates": every connection it makes stays on this machine, and the
// browser is asked for the download server's page through the launcher, without a shell.
TEST(EditorTraffic, TheEditorConnectsOnlyToThisMachine)
{
    const juce::File strace("/usr/bin/strace");
    const juce::File xdotool("/usr/bin/xdotool");
    const juce::File harness(juce::String(NURVO_BINARY_DIR) + "/bin/nurvo-editor-harness");
    if (!strace.existsAsFile() || !xdotool.existsAsFile())
        GTEST_SKIP() << "strace and xdotool are needed";
    ASSERT_TRUE(harness.existsAsFile());
    nurvo::testing::PrivateDisplay screen(1280, 800);
    if (!screen.ready())
        GTEST_SKIP() << "no private X server: " << screen.why();

    const nurvo::testing::ScratchFolder scratch("nurvo-editor-traffic-");
    const juce::File folder(scratch.path().string());
    const juce::File trace = folder.getChildFile("connect.trace");
    const juce::File opened = folder.getChildFile("opened.txt");
    // The desktop's opener, replaced by one that writes down what it was asked to open.
    const juce::File bin = folder.getChildFile("bin");
    ASSERT_TRUE(bin.createDirectory());
    const juce::File opener = bin.getChildFile("xdg-open");
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n",
                                      false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    const juce::String path = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
    setenv("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    // The shell tells its process id and becomes the harness, so the test can end it as a user would.
    juce::ChildProcess traced;
    ASSERT_TRUE(traced.start(juce::StringArray{strace.getFullPathName(), "-f", "-qq", "-s", "1024", "-e", "trace=connect,execve", "-o",
                                               trace.getFullPathName(), "/bin/sh", "-c",
                                               "echo pid $$; exec \"$0\" --state ready", harness.getFullPathName()},
                             juce::ChildProcess::wantStdOut));
    // The framework reads the pipe through a buffered stream, which waits for a full buffer: one byte at a time.
    std::string output;
    const auto readUntil = [&](const char* text)
    {
        for (char c = 0; output.find(text) == std::string::npos && traced.readProcessOutput(&c, 1) == 1;)
            output += c;
        for (char c = 0; !output.empty() && output.back() != '\n' && traced.readProcessOutput(&c, 1) == 1;)
            output += c;
        return output.find(text) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("pid ")) << output;
    // Whatever fails from here on, the harness is ended with the test.
    struct EndOfHarness
    {
        juce::ChildProcess& traced;
        int pid = 0;
        ~EndOfHarness()
        {
            if (pid > 1)
                ::kill(pid, SIGTERM);
            if (!traced.waitForProcessToFinish(30000))
                traced.kill();
        }
    } end{traced, juce::String(output).fromFirstOccurrenceOf("pid ", false, false).getIntValue()};
    ASSERT_GT(end.pid, 1);
    ASSERT_TRUE(readUntil("editor-size")) << output;
    const juce::String said(output);
    const juce::StringArray origin = juce::StringArray::fromTokens(
        said.fromFirstOccurrenceOf("editor-origin ", false, false).upToFirstOccurrenceOf("\n", false, false), true);
    ASSERT_EQ(origin.size(), 2);

    // The first update check asks the download server, a loopback address in this build, once the editor shows.
    EXPECT_TRUE(waitFor([&] { return trace.loadFileAsString().contains("htons(443)"); }, std::chrono::seconds(20)))
        << trace.loadFileAsString();

    // Check for Updates, the sixth item of the menu under the gear (at 200 below the editor's top).
    const int x = origin[0].getIntValue();
    const int y = origin[1].getIntValue();
    // Nothing moves the pointer between the steps: an event the editor left waiting in Xlib's queue would
    // wait there for good. The framework names its popup windows "menu".
    const juce::String tool = xdotool.getFullPathName();
    const auto menuShows = [&] { return run({tool, "search", "--onlyvisible", "--name", "^menu$"}); };
    EXPECT_TRUE(
        run({tool, "mousemove", juce::String(x + 964), juce::String(y + 32), "sleep", "0.3", "click", "1"}));
    EXPECT_TRUE(waitFor(menuShows, std::chrono::seconds(60)));
    EXPECT_TRUE(
        run({tool, "sleep", "0.3", "mousemove", juce::String(x + 990), juce::String(y + 150), "sleep", "0.3",
             "mousemove", juce::String(x + 990), juce::String(y + 200), "sleep", "0.3", "click", "1"}));
    EXPECT_TRUE(waitFor([&] { return opened.existsAsFile(); }, std::chrono::seconds(60)));
    EXPECT_EQ(opened.loadFileAsString(), "https://127.0.0.1/\n");

    ::kill(end.pid, SIGTERM);
    EXPECT_TRUE(traced.waitForProcessToFinish(30000));

    juce::StringArray lines;
    lines.addLines(trace.loadFileAsString());
    int connects = 0;
    for (const juce::String& line : lines)
        if (line.contains("connect("))
        {
            ++connects;
            EXPECT_TRUE(staysOnThisMachine(line)) << line;
        }
    EXPECT_GT(connects, 0);
    // The opener ran as a program of its own with the address as its one argument, never from a shell's
    // command line.
    int openerStarts = 0;
    for (const juce::String& line : lines)
        if (line.contains("execve(") && line.contains("xdg-open"))
        {
            ++openerStarts;
            EXPECT_TRUE(line.contains("execve(\"" + opener.getFullPathName() + "\", [\"" + opener.getFullPathName()
                                      + "\", \"https://127.0.0.1/\"]"))
                << line;
        }
    EXPECT_EQ(openerStarts, 1);
}

} // namespace
