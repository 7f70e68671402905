#include "platform/ChildProcess.h"
#include "testing/PrivateDisplay.h"
#include "testing/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's names clash with the framework's.
#include "testing/ScreenPixels.h"
#include "testing/XErrors.h"

namespace
{

using nurvo::platform::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* appPath = NURVO_STANDALONE_APP;

// What a run without a window printed (standard output and error together) and how it ended.
struct Answer
{
    std::string output;
    std::optional<int> exitCode;
};

Answer runWithoutWindow(const std::vector<std::string>& arguments)
{
    // exec keeps the program's own ending: 128 + the signal for a crash.
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", appPath};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child;
    if (!child.start(command))
        return {};
    Answer answer;
    char buffer[512];
    for (int read; (read = child.readOutput(buffer, sizeof buffer)) > 0;)
        answer.output.append(buffer, static_cast<std::size_t>(read));
    if (child.waitForExit(30000))
        answer.exitCode = child.exitCode();
    return answer;
}

// The program's folders, all inside one scratch folder: an earlier settings file is put where earlier
// versions kept it (~/.config), and the settings folder named by XDG_CONFIG_HOME lies elsewhere.
class ScratchUser
{
  public:
    ScratchUser() : root(nurvo::testing::createScratchFolder("nurvo-standalone-").string())
    {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        {
            const auto child = root.getChildFile(name);
            child.createDirectory();
            setenv(name, child.getFullPathName().toRawUTF8(), 1);
        }
    }
    ~ScratchUser() { root.deleteRecursively(); }

    juce::File earlierSettings() const { return root.getChildFile("HOME/.config/Nurvo.settings"); }
    juce::File settings() const
    {
        return root.getChildFile("XDG_CONFIG_HOME/Zorvane Sound/Nurvo/Nurvo.settings");
    }

  private:
    juce::File root;
};

// The test's own connection to the server: it finds the program's window and asks it to close as a window
// manager or a user would. It stays open for the whole test, so the server keeps the atoms it interned.
class Desktop : public nurvo::testing::ScreenPixels
{
  public:
    Desktop()
    {
        if (display == nullptr)
            return;
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        XSync(display, False);
    }

    bool ready() const { return display != nullptr; }

    // The process's viewable top-level window, once it shows.
    std::optional<Window> waitForWindow(pid_t pid, std::chrono::seconds limit)
    {
        for (const auto end = Clock::now() + limit; Clock::now() < end;)
        {
            if (const auto window = viewableWindowOf(pid))
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    void requestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

  private:
    std::optional<Window> viewableWindowOf(pid_t pid)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && pidOf(children[i]) == pid)
                found = children[i];
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    long pidOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &left, &data) == Success &&
            data != nullptr && items == 1 && format == 32)
            pid = *reinterpret_cast<long*>(data);
        if (data != nullptr)
            XFree(data);
        return pid;
    }

    Atom protocols = 0;
    Atom deleteWindow = 0;
    Atom pidAtom = 0;
};

// Its own close button: the last button of the framework's title bar, at the window's top right.
bool clickCloseButton(const XRectangle& place)
{
    const juce::File xdotool("/usr/bin/xdotool");
    ChildProcess pointer;
    if (!xdotool.existsAsFile() ||
        !pointer.start({xdotool.getFullPathName().toStdString(), "mousemove",
                        std::to_string(place.x + place.width - 18), std::to_string(place.y + 12), "click",
                        "1"},
                       nurvo::platform::StandardError::Inherit, nurvo::platform::StandardOutput::Discard))
        return false;
    return pointer.waitForExit(10000) && pointer.exitCode() == 0;
}

TEST(StandaloneApp, AnswersVersionAndHelpAndRefusesTheWindowWithoutADisplay)
{
    ScratchUser user;
    // A display that no server answers (DISPLAY unset would mean ":0", which this machine may have).
    setenv("DISPLAY", ":65000", 1);

    const Answer version = runWithoutWindow({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "Nurvo 0.11.16\n");
    const Answer help = runWithoutWindow({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("Usage: nurvo-app", 0), 0u) << help.output;

    const Answer window = runWithoutWindow({});
    EXPECT_EQ(window.exitCode, 1) << "no crash, a refusal: " << window.output;
    EXPECT_NE(window.output.find("there is no graphical display"), std::string::npos) << window.output;
}

class StandaloneWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!server.ready())
            GTEST_SKIP() << "no private X server for the program's window: " << server.why();
        nurvo::testing::ignoreXErrors();
        ASSERT_TRUE(desktop.ready());
    }

    nurvo::testing::PrivateDisplay server{1280, 800};
    ScratchUser user;
    Desktop desktop;
};

TEST_F(StandaloneWindow, TheSettingsFileMovesOnceIntoTheSettingsFolderAndKeepsWhatItHeld)
{
    ASSERT_TRUE(user.earlierSettings().getParentDirectory().createDirectory());
    ASSERT_TRUE(
        user.earlierSettings().replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"windowX\" val=\"40\"/>\n"
                                               "  <VALUE name=\"windowY\" val=\"30\"/>\n</PROPERTIES>\n"));
    ChildProcess app;
    ASSERT_TRUE(app.start({appPath}, nurvo::platform::StandardError::Inherit,
                          nurvo::platform::StandardOutput::Discard));
    const auto window = desktop.waitForWindow(app.processId(), std::chrono::seconds(30));
    ASSERT_TRUE(window.has_value());
    // The window opens where the moved file says.
    const XRectangle place = desktop.windowBounds(*window);
    EXPECT_EQ(place.x, 40);
    EXPECT_EQ(place.y, 30);
    desktop.requestClose(*window);
    ASSERT_TRUE(app.waitForExit(30000));
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_FALSE(user.earlierSettings().exists());
    const auto settings = juce::parseXML(user.settings());
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(settings->toString().indexOf("name=\"windowX\" val=\"40\""), -1);
    // It names the last audio file and holds its notes: this user's alone, and so are the folders above it.
    const auto modeOf = [](const juce::File& file) {
        return static_cast<int>(std::filesystem::status(file.getFullPathName().toStdString()).permissions());
    };
    EXPECT_EQ(modeOf(user.settings()), 0600);
    EXPECT_EQ(modeOf(user.settings().getParentDirectory()), 0700);
    EXPECT_EQ(modeOf(user.settings().getParentDirectory().getParentDirectory()), 0700);
}

TEST_F(StandaloneWindow, EveryCloseRequestClosesIt)
{
    // Each request is the only event the program gets after its window shows; the next start waits for it
    // to end. A request that the program left unanswered would be answered by the next event to arrive, so
    // nothing else is sent meanwhile.
    constexpr int runs = 50;
    std::vector<std::string> ignored;
    for (int run = 0; run < runs; ++run)
    {
        const bool closeButton = run % 2 == 1;
        ChildProcess app;
        ASSERT_TRUE(app.start({appPath}, nurvo::platform::StandardError::Inherit,
                              nurvo::platform::StandardOutput::Discard));
        const auto window = desktop.waitForWindow(app.processId(), std::chrono::seconds(30));
        ASSERT_TRUE(window.has_value()) << "run " << run << ": no window";
        if (closeButton)
            ASSERT_TRUE(clickCloseButton(desktop.windowBounds(*window))) << "xdotool did not click";
        else
            desktop.requestClose(*window);
        if (!app.waitForExit(10000))
        {
            ignored.push_back("run " + std::to_string(run) +
                              (closeButton ? " (close button)" : " (WM_DELETE_WINDOW)"));
            app.kill();
            app.waitForExit(-1);
            continue;
        }
        EXPECT_EQ(app.exitCode(), 0) << "run " << run;
    }
    EXPECT_TRUE(ignored.empty()) << ignored.size() << " of " << runs << " requests ignored, first "
                                 << (ignored.empty() ? "" : ignored.front());
}

} // namespace
