#include "plugin/app/tests/e2e/HostState.h"
#include "testing/PrivateDisplay.h"
#include "testing/ScratchFolder.h"
#include "testing/Tones.h"
#include "testing/WavFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

// Last: Xlib's names clash with the framework's.
#include "testing/ScreenPixels.h"
#include "testing/XErrors.h"
// Xlib's event name would hide the framework's key class; this test reads no X events.
#undef KeyPress

namespace
{

constexpr unsigned long panelFill = 0x0b0f18;  // the drop panel
constexpr unsigned long labelColumn = 0x0e121b; // the session board's label column

using nurvo::hosttest::bundle;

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
        nurvo::testing::ignoreXErrors();
        framework.emplace();
        scratch = nurvo::hosttest::scratchUserFolders();
        formats.addFormat(new juce::VST3PluginFormat());
    }

    void TearDown() override
    {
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

    // Runs the message loop until the screen satisfies the test, for at most five seconds.
    bool waitForScreen(int width, int height, const std::function<bool(const std::function<unsigned long(int, int)>&)>& test)
    {
        for (int waited = 0; waited < 5000; waited += 50)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            if (const auto pixel = screen.grab(0, 0, width, height); pixel && test(pixel))
                return true;
        }
        return false;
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

    // Presses Space and runs the message loop until the host window has it, for at most `patience` ms.
    // Events the framework has already read can wait for the next one: the pointer is nudged now and then.
    static bool spaceReaches(HostWindow& host, int patience = 5000)
    {
        const int before = host.keys.size();
        drive({"key", "space"});
        for (int waited = 0; waited < patience; waited += 50)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            for (int i = before; i < host.keys.size(); ++i)
                if (host.keys[i].getKeyCode() == juce::KeyPress::spaceKey)
                    return true;
            if (waited % 1000 == 950)
                drive({"mousemove_relative", "--", "1", "0", "mousemove_relative", "--", "-1", "0"});
        }
        return false;
    }

    // Declared first: the server must be up before the framework and the plug-in open their connections.
    nurvo::testing::PrivateDisplay screenServer{1920, 1080};
    std::optional<juce::ScopedJuceInitialiser_GUI> framework;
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

    // The framework's embedding window answers the plug-in window's configure events with calls it posts
    // to itself without a guard: let them run while it still exists.
    editor->setVisible(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    editor->removeFromDesktop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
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
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in in " << bundle().getFullPathName();
    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);
    // The faders show once an analysis is ready.
    const auto audio = scratch.getChildFile("tones.wav");
    const auto tones = nurvo::testing::renderTones({{60, 0.1, 0.8}, {67, 1.0, 0.8}}, 2.0, 44100.0);
    juce::AudioBuffer<float> buffer(2, static_cast<int>(tones.size()));
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, tones.data(), buffer.getNumSamples());
    ASSERT_TRUE(nurvo::testing::writeWavFile(audio, buffer, 44100.0, 24));
    const auto saved = nurvo::hosttest::analyse(*plugin, audio, "multi");
    ASSERT_TRUE(saved != nullptr && saved->getChildByName("NurvoEdit") != nullptr)
        << "the analysis did not finish";

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    {
        HostWindow host(*editor);
        host.setTopLeftPosition(0, 0);
        host.addToDesktop(0);
        host.setVisible(true);
        const bool shown = waitForScreen(1000, 620, [](const auto& pixel) { return pixel(900, 300) != 0; });
        ASSERT_TRUE(shown) << "the editor's picture did not appear";
        host.grabKeyboardFocus();
        ASSERT_TRUE(spaceReaches(host)) << "the host window never had the keyboard";

        // The Audio fader (design x 892 to 946, y 557 to 581) and the Sensitivity chip in the footer.
        for (const auto& [name, x, y] :
             {std::tuple{"the Audio fader", 919, 569}, std::tuple{"a chip", 50, 604}})
        {
            drive({"mousemove", juce::String(x), juce::String(y), "click", "1"});
            juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
            EXPECT_TRUE(spaceReaches(host)) << "after a click on " << name << ", Space went to the plug-in";
        }
        // A press in a lane takes the keys for the lane's keyboard editing (once the plug-in has seen it);
        // Escape ends it and gives them back.
        const auto focused = [this]
        {
            ::Window window = 0;
            int revert = 0;
            XGetInputFocus(screen.display, &window, &revert);
            return window;
        };
        const ::Window hostFocus = focused();
        drive({"mousemove", "400", "160", "click", "1"});
        for (int waited = 0; waited < 5000 && focused() == hostFocus; waited += 50)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_FALSE(spaceReaches(host, 1000)) << "the lane's keyboard editing did not get the keys";
        drive({"key", "Escape"});
        EXPECT_TRUE(spaceReaches(host)) << "after Escape, the keys stayed with the plug-in";

        host.setVisible(false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        host.removeFromDesktop();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        host.removeChildComponent(editor.get());
    }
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
