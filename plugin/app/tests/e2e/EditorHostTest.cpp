#include "plugin/app/tests/e2e/HostState.h"
#include "plugin/app/tests/e2e/HostXErrors.h"
#include "testing/MessageLoop.h"
#include "testing/PrivateDisplay.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"
#include "zvui/host/XEventDrain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

// Last: Xlib's names clash with the framework's.
#include "testing/ScreenPixels.h"
// Xlib's event name would hide the framework's key class; this test reads no X events.
#undef KeyPress

namespace
{

constexpr unsigned long panelFill = 0x0b0f18;  // the drop panel
constexpr unsigned long labelColumn = 0x0e121b; // the session board's label column

using nurvo::hosttest::bundle;
using nurvo::testing::runMessagesUntil;

// The host's own window with the plug-in's editor inside: it holds the keyboard and notes the keys that
// reach it, as a host's shortcuts would.
class HostWindow : public juce::Component
{
  public:
    explicit HostWindow(juce::Component& editor)
    {
        setWantsKeyboardFocus(true);
        addAndMakeVisible(editor);
        setSize(editor.getWidth(), editor.getHeight());
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.add(key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};

class EditorHost : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!screenServer.ready())
            GTEST_SKIP() << "no private X server for the editor window: " << screenServer.why();
        nurvo::hosttest::noteXErrors(screen.display);
        framework.emplace();
        hostDrain.emplace();
        scratch = nurvo::hosttest::scratchUserFolders();
        formats.addFormat(new juce::VST3PluginFormat());
    }

    void TearDown() override
    {
        // A host's own X error handler may end the host: the plug-in's connection must cause none there.
        const std::string errors = nurvo::hosttest::takeNotedXErrors();
        EXPECT_TRUE(errors.empty()) << "X errors reached the host: " << errors;
        if (scratch != juce::File())
            scratch.deleteRecursively(false);
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        formats.getFormat(0)->findAllTypesForFile(types, bundle().getFullPathName());
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        auto plugin = formats.createPluginInstance(*types[0], 48000.0, 512, error);
        EXPECT_TRUE(error.isEmpty()) << error;
        return plugin;
    }

    // Runs the message loop until the screen satisfies the test.
    bool waitForScreen(int width, int height,
                       const std::function<bool(const std::function<unsigned long(int, int)>&)>& test)
    {
        return runMessagesUntil(
            [&]
            {
                const auto pixel = screen.grab(0, 0, width, height);
                return pixel && test(pixel);
            });
    }

    // Runs xdotool, the user's pointer and keyboard, with the message loop going until it is done.
    static void drive(const juce::StringArray& arguments)
    {
        juce::StringArray command{"/usr/bin/xdotool"};
        command.addArray(arguments);
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(command, 0));
        while (process.isRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }

    static int spacesAt(const HostWindow& host)
    {
        int spaces = 0;
        for (const auto& key : host.keys)
            spaces += key.getKeyCode() == juce::KeyPress::spaceKey ? 1 : 0;
        return spaces;
    }

    // Presses Space and runs the message loop until the host window has it. Nothing else is sent meanwhile:
    // a key left waiting in a queue would only come with the next event.
    static bool spaceReaches(HostWindow& host)
    {
        const int before = spacesAt(host);
        drive({"key", "space"});
        return runMessagesUntil([&] { return spacesAt(host) > before; });
    }

    // The plug-in with an analysis ready, so that the faders and the lanes' notes show.
    std::unique_ptr<juce::AudioPluginInstance> loadWithAnalysis()
    {
        auto plugin = load();
        if (plugin == nullptr)
            return nullptr;
        plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
        plugin->prepareToPlay(48000.0, 512);
        const auto audio = scratch.getChildFile("tones.wav");
        const auto tones = nurvo::testing::renderTones({{60, 0.1, 0.8}, {67, 1.0, 0.8}}, 2.0, 44100.0);
        juce::AudioBuffer<float> buffer(2, static_cast<int>(tones.size()));
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, tones.data(), buffer.getNumSamples());
        if (!nurvo::testing::writeWavFile(audio, buffer, 44100.0, 24))
            return nullptr;
        const auto saved = nurvo::hosttest::analyse(*plugin, audio, "multi");
        if (saved == nullptr || saved->getChildByName("NurvoEdit") == nullptr)
            return nullptr;
        return plugin;
    }

    static juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin,
                                                         const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName(64) == name)
                return parameter;
        return nullptr;
    }

    // The host shows its window with the editor inside, at the screen's origin; true once the editor's
    // picture is there.
    bool showInHost(HostWindow& host)
    {
        host.setTopLeftPosition(0, 0);
        host.addToDesktop(0);
        host.setVisible(true);
        return waitForScreen(1000, 620, [](const auto& pixel) { return pixel(900, 300) != 0; });
    }

    // Runs the message loop until the server has done every request of the host's connection so far, the
    // events those caused have been handed to the framework and every call it posted meanwhile has run. The
    // framework's embedding window answers the plug-in window's configure events with calls it posts to
    // itself without a guard: they must run while it still exists, however long the server and the loop take.
    static bool settle()
    {
        nurvo::hosttest::syncHostConnection();
        return runMessagesUntil([] { return !nurvo::hosttest::hostEventsQueued(); }) &&
               nurvo::testing::runPostedMessages();
    }

    // The host hides its window, then closes it and takes the editor out.
    static void closeHost(HostWindow& host, juce::Component& editor)
    {
        host.setVisible(false);
        EXPECT_TRUE(settle());
        host.removeFromDesktop();
        EXPECT_TRUE(settle());
        host.removeChildComponent(&editor);
    }

    // The window that holds the keyboard, as the server says.
    ::Window focusedWindow() const
    {
        ::Window window = 0;
        int revert = 0;
        XGetInputFocus(screen.display, &window, &revert);
        return window;
    }

    // Declared first: the server must be up before the framework and the plug-in open their connections.
    nurvo::testing::PrivateDisplay screenServer{1920, 1080};
    std::optional<juce::ScopedJuceInitialiser_GUI> framework;
    std::optional<juce::SharedResourcePointer<zvui::jucehost::XEventDrain>> hostDrain;
    // The plug-in's own window is embedded in the host's: only the server's picture shows what it drew.
    nurvo::testing::ScreenPixels screen;
    juce::File scratch;
    juce::AudioPluginFormatManager formats;
};

TEST_F(EditorHost, TheEditorOpensAtItsDesignSizeFollowsAResizeAndClosesCleanly)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName();
    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 620);
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);

    // The header and the empty drop panel, not a plain fill.
    const bool shown = waitForScreen(1000, 620, [](const auto& pixel)
                                     { return pixel(400, 200) == panelFill && pixel(900, 300) == labelColumn; });
    ASSERT_TRUE(shown) << "the editor's picture did not appear";
    const auto pixel = screen.grab(0, 0, 1000, 620);
    int light = 0;
    for (int y = 18; y < 35; ++y) // the title "NURVO"
        for (int x = 50; x < 120; ++x)
            light += (pixel(x, y) & 0xff) > 0xa0 ? 1 : 0;
    EXPECT_GT(light, 20);
    std::set<unsigned long> colours;
    for (int y = 5; y < 620; y += 15)
        for (int x = 5; x < 1000; x += 15)
            colours.insert(pixel(x, y));
    EXPECT_GT(colours.size(), 8u);

    // The host resizes the window: the plug-in lays itself out at 1.5 times the design size.
    editor->setSize(1500, 930);
    const bool resized = waitForScreen(1500, 930, [](const auto& grabbed)
                                       { return grabbed(600, 300) == panelFill && grabbed(1350, 450) == labelColumn; });
    EXPECT_TRUE(resized) << "the editor did not follow the host's resize";
    EXPECT_EQ(editor->getWidth(), 1500);
    EXPECT_EQ(editor->getHeight(), 930);

    editor->setVisible(false);
    EXPECT_TRUE(settle());
    editor->removeFromDesktop();
    EXPECT_TRUE(settle());
    editor.reset();
    plugin->releaseResources();
    plugin.reset();
}

// A click on a fader or a footer chip leaves the keyboard with the host, so its shortcuts (Space) keep
// working; only the lanes' keyboard editing takes the keys, until it ends.
TEST_F(EditorHost, AClickOnAFaderOrAChipLeavesTheKeysWithTheHost)
{
    if (!juce::File("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    auto plugin = loadWithAnalysis();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName() << ", or no analysis";
    // The fader and the chip tell the host of their press and release as a change gesture.
    struct GestureEnds : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
        int ends = 0;
    } gestures;
    plugin->addListener(&gestures);

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    {
        HostWindow host(*editor);
        ASSERT_TRUE(showInHost(host)) << "the editor's picture did not appear";
        host.grabKeyboardFocus();
        ASSERT_TRUE(spaceReaches(host)) << "the host window never had the keyboard";

        // The Audio fader (design x 892 to 946, y 557 to 581) and the Sensitivity chip in the footer.
        // Space is pressed once the plug-in has seen the whole click (its gesture ended with the release).
        for (const auto& [name, x, y] :
             {std::tuple{"the Audio fader", 919, 569}, std::tuple{"a chip", 50, 604}})
        {
            const int ends = gestures.ends;
            drive({"mousemove", juce::String(x), juce::String(y), "click", "1"});
            ASSERT_TRUE(runMessagesUntil([&] { return gestures.ends > ends; }))
                << "the plug-in never saw the click on " << name;
            EXPECT_TRUE(spaceReaches(host)) << "after a click on " << name << ", Space went to the plug-in";
        }
        // A press in a lane takes the keys for the lane's keyboard editing (once the plug-in has seen it);
        // Escape ends it and gives them back. The Space pressed before Escape must not reach the host: the
        // one pressed after it does, and it comes after any that leaked.
        const ::Window hostFocus = focusedWindow();
        drive({"mousemove", "400", "160", "click", "1"});
        ASSERT_TRUE(runMessagesUntil([&] { return focusedWindow() != hostFocus; }))
            << "the press in the lane took no keys";
        const int spaces = spacesAt(host);
        drive({"key", "space"});
        drive({"key", "Escape"});
        EXPECT_TRUE(runMessagesUntil([&] { return focusedWindow() == hostFocus; }))
            << "Escape did not give the keys back";
        EXPECT_TRUE(spaceReaches(host)) << "after Escape, the keys stayed with the plug-in";
        EXPECT_EQ(spacesAt(host) - spaces, 1) << "the lane's keyboard editing did not get the keys";

        closeHost(host, *editor);
    }
    editor.reset();
    plugin->removeListener(&gestures);
    plugin->releaseResources();
    plugin.reset();
}

// Inside a host, every click and key reaches the editor with nothing sent after it. The framework hands the
// host's loop its X socket alone; events that Xlib read into its queue during a round trip of the plug-in's
// would sit there, unseen by the socket, until the next event came.
TEST_F(EditorHost, EveryClickAndKeyTakesEffectWithNoEventAfterIt)
{
    if (!juce::File("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    auto plugin = loadWithAnalysis();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName() << ", or no analysis";
    auto* mute = parameterNamed(*plugin, "Mute Audio");
    ASSERT_NE(mute, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    {
        HostWindow host(*editor);
        ASSERT_TRUE(showInHost(host)) << "the editor's picture did not appear";
        host.grabKeyboardFocus();
        ASSERT_TRUE(spaceReaches(host)) << "the host window never had the keyboard";

        // The Audio row's M, clicked where the pointer already is: each click is a press and a release.
        drive({"mousemove", "960", "569"});
        constexpr int clicks = 40;
        std::vector<int> stranded;
        for (int click = 0; click < clicks; ++click)
        {
            const bool muted = mute->getValue() >= 0.5f;
            drive({"click", "1"});
            if (!runMessagesUntil([&] { return (mute->getValue() >= 0.5f) != muted; }, std::chrono::seconds(15)))
                stranded.push_back(click);
            if (stranded.size() > 2)
                break;
        }
        EXPECT_TRUE(stranded.empty()) << stranded.size() << " clicks waited for another event, first "
                                      << (stranded.empty() ? -1 : stranded.front());

        // The lanes' keyboard editing takes the keys on a press in a lane and gives them back on Escape. One
        // press lies 20 pixels from the last, so that no two make a double click.
        const ::Window hostFocus = focusedWindow();
        std::vector<juce::String> lost;
        for (int round = 0; round < 10 && lost.size() < 3; ++round)
        {
            drive({"mousemove", "400", round % 2 == 0 ? "150" : "170", "click", "1"});
            if (!runMessagesUntil([&] { return focusedWindow() != hostFocus; }, std::chrono::seconds(15)))
            {
                lost.push_back("press " + juce::String(round));
                continue;
            }
            drive({"key", "Escape"});
            if (!runMessagesUntil([&] { return focusedWindow() == hostFocus; }, std::chrono::seconds(15)))
                lost.push_back("Escape " + juce::String(round) + " (focus on 0x" +
                               juce::String::toHexString(static_cast<juce::int64>(focusedWindow())) +
                               ", host's 0x" +
                               juce::String::toHexString(static_cast<juce::int64>(hostFocus)) + ")");
        }
        EXPECT_TRUE(lost.empty())
            << "presses or keys that waited for another event: "
            << juce::StringArray(lost.data(), static_cast<int>(lost.size())).joinIntoString(", ");

        closeHost(host, *editor);
    }
    editor.reset();
    plugin->releaseResources();
    plugin.reset();
}

// The host opens the editor, the user clicks M and a lane, and the host closes its window around the editor
// before it deletes the editor, again and again. The plug-in's requests on windows that went with the host's
// raise X errors on the plug-in's connection; none may reach the host's handler (TearDown checks it).
TEST_F(EditorHost, TheEditorOpensAndClosesTwoHundredTimesWithNoXErrorInTheHost)
{
    if (!juce::File("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    auto plugin = loadWithAnalysis();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName() << ", or no analysis";
    auto* mute = parameterNamed(*plugin, "Mute Audio");
    ASSERT_NE(mute, nullptr);
    const char* chosen = std::getenv("NURVO_EDITOR_CYCLES");
    const int cycles = chosen != nullptr && std::atoi(chosen) > 0 ? std::atoi(chosen) : 200;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE(cycle);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        auto host = std::make_unique<HostWindow>(*editor);
        ASSERT_TRUE(showInHost(*host)) << "the editor's picture did not appear";
        host->grabKeyboardFocus();
        const bool muted = mute->getValue() >= 0.5f;
        drive({"mousemove", "960", "569", "click", "1"});
        ASSERT_TRUE(runMessagesUntil([&] { return (mute->getValue() >= 0.5f) != muted; }))
            << "M did not take the click";
        const ::Window hostFocus = focusedWindow();
        drive({"mousemove", "400", "160", "click", "1"});
        ASSERT_TRUE(runMessagesUntil([&] { return focusedWindow() != hostFocus; }))
            << "the press in the lane took no keys";
        // The title bar's close: the window goes with the plug-in's window inside it, then the editor.
        host->removeFromDesktop();
        host->removeChildComponent(editor.get());
        editor.reset();
        host.reset();
        const std::string errors = nurvo::hosttest::takeNotedXErrors();
        ASSERT_TRUE(errors.empty()) << "X errors reached the host: " << errors;
    }
    plugin->releaseResources();
    plugin.reset();
}

// A tip that shows when the host hides its window around the editor goes with it, and stays away while the
// pointer moves over where the editor was.
TEST_F(EditorHost, ATipLeavesTheScreenWithTheEditorsWindow)
{
    if (!juce::File("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";
    auto plugin = loadWithAnalysis();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName() << ", or no analysis";
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    HostWindow host(*editor);
    ASSERT_TRUE(showInHost(host)) << "the editor's picture did not appear";
    const auto hostWindow = reinterpret_cast<::Window>(host.getPeer()->getNativeHandle());
    // The plug-in's tip: a viewable top-level window that is not the host's.
    const auto tipShows = [&]
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        bool shows = false;
        if (XQueryTree(screen.display, DefaultRootWindow(screen.display), &root, &parent, &children,
                       &count) == 0)
            return false;
        for (unsigned i = 0; i < count && !shows; ++i)
        {
            XWindowAttributes attributes{};
            shows = children[i] != hostWindow &&
                    XGetWindowAttributes(screen.display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable;
        }
        if (children != nullptr)
            XFree(children);
        return shows;
    };
    ASSERT_FALSE(tipShows());
    // The framework shows tips while its process holds the keyboard: a press in a lane gives it the keys.
    // Then over the Audio row's M, and still: its tip comes after a moment.
    host.grabKeyboardFocus();
    const ::Window hostFocus = focusedWindow();
    drive({"mousemove", "400", "160", "click", "1"});
    ASSERT_TRUE(runMessagesUntil([&] { return focusedWindow() != hostFocus; }))
        << "the press in the lane took no keys";
    drive({"mousemove", "955", "565", "mousemove", "960", "569"});
    ASSERT_TRUE(runMessagesUntil(tipShows)) << "no tip over M";

    host.setVisible(false);
    for (int step = 0; step < 5; ++step)
        drive({"mousemove", juce::String(900 - 40 * step), "569"});
    EXPECT_TRUE(runMessagesUntil([&] { return !tipShows(); }))
        << "the tip stayed on the screen after the host hid the editor";

    host.removeFromDesktop();
    EXPECT_TRUE(settle());
    host.removeChildComponent(editor.get());
    editor.reset();
    plugin->releaseResources();
    plugin.reset();
}

TEST(EditorHostLinkage, ThePlugInLeavesNoSymbolUndefined)
{
    juce::ChildProcess ldd;
    ASSERT_TRUE(ldd.start(juce::StringArray{"/usr/bin/ldd", "-r", NURVO_VST3_MODULE},
                          juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const juce::String output = ldd.readAllProcessOutput();
    EXPECT_EQ(ldd.getExitCode(), 0u) << output;
    EXPECT_FALSE(output.contains("undefined symbol")) << output;
    EXPECT_FALSE(output.contains("not found")) << output;
}

} // namespace
