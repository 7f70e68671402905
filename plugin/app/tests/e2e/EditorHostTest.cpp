#include "testing/PrivateDisplay.h"
#include "testing/ScratchFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>

// Last: Xlib's names clash with the framework's.
#include "testing/XErrors.h"

namespace
{

constexpr unsigned long panelFill = 0x0b0f18;  // the drop panel
constexpr unsigned long labelColumn = 0x0e121b; // the session board's label column

juce::File bundle()
{
    return juce::File(NURVO_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

// The screen as the user sees it: the plug-in's own window is embedded in the host's, so only the server's
// picture shows what it drew.
class Screen
{
  public:
    Screen() : display(XOpenDisplay(nullptr)) {}
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // 0xRRGGBB of the pixels of a rectangle, read in one go; empty when the server refuses.
    std::function<unsigned long(int, int)> grab(int x, int y, int width, int height)
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<unsigned long> pixels(static_cast<std::size_t>(width * height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels[static_cast<std::size_t>(row * width + column)] = XGetPixel(image, column, row) & 0xffffff;
        XDestroyImage(image);
        return [pixels = std::move(pixels), x, y, width](int px, int py)
        { return pixels[static_cast<std::size_t>((py - y) * width + (px - x))]; };
    }

    Display* display;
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
        scratch = juce::File(nurvo::testing::createScratchFolder("nurvo-editor-host-").string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        {
            const auto child = scratch.getChildFile(name);
            child.createDirectory();
            setenv(name, child.getFullPathName().toRawUTF8(), 1);
        }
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

    // Declared first: the server must be up before the framework and the plug-in open their connections.
    nurvo::testing::PrivateDisplay screenServer{1920, 1080};
    std::optional<juce::ScopedJuceInitialiser_GUI> framework;
    Screen screen;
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
