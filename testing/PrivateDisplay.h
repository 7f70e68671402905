#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace nurvo::testing
{


// A virtual X server of the test's own, for window tests that need a screen of a given size whatever display
// the test run has. Xvfb picks a free display number and reports it once it accepts connections, so the
// server is ready when the constructor returns; DISPLAY then names it for the rest of the process (ctest runs
// every test in a process of its own). The server ends with the object. It never resets: by default an X
// server starts afresh when its last client leaves, and refuses a client that connects meanwhile (openbox,
// started as another client left, could not open the display).
class PrivateDisplay
{
  public:
    PrivateDisplay(int width, int height)
    {
        const juce::File server("/usr/bin/Xvfb");
        if (!server.existsAsFile())
        {
            problem = "Xvfb is not installed";
            return;
        }
        const juce::StringArray arguments{server.getFullPathName(), "-displayfd", "1", "-screen", "0",
                                          juce::String(width) + "x" + juce::String(height) + "x24", "-nolisten",
                                          "tcp", "-noreset"};
        if (!process.start(arguments, juce::ChildProcess::wantStdOut))
        {
            problem = "Xvfb did not start";
            return;
        }
        // The server writes its display number, then a newline, once it is ready; nothing else comes on it.
        std::string number;
        char c = 0;
        while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
            number += c;
        if (number.empty())
        {
            problem = "Xvfb reported no display";
            return;
        }
        displayName = ":" + number;
        setenv("DISPLAY", displayName.c_str(), 1);
    }

    ~PrivateDisplay() { process.kill(); }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ready() const { return !displayName.empty(); }
    const std::string& name() const { return displayName; }
    // Why there is no display, when there is none.
    const std::string& why() const { return problem; }

  private:
    juce::ChildProcess process;
    std::string displayName;
    std::string problem;
};

} // namespace nurvo::testing
