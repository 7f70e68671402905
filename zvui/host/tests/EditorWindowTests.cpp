#include "zvui/host/SkiaEditorComponent.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace zvui::jucehost
{
namespace
{

// A window on a real X server: skipped where there is no display.
class EditorWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "no DISPLAY: the window tests need an X server (for example Xvfb)";
        // Without a window manager the framework asks for atoms that do not exist; Xlib's default handler
        // would end the process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void runMessages(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

TEST_F(EditorWindowTest, OnTheDesktopItTakesTheKeyboardFocusAndPaintsItsBackground)
{
    EditorConfig config;
    config.designWidth = 200;
    config.designHeight = 100;
    config.background = 0xFF302010u; // framework colour 0xFF102030
    {
        SkiaEditorComponent editor(config);
        editor.setVisible(true);
        editor.addToDesktop(0);
        runMessages(100);
        ASSERT_NE(editor.getPeer(), nullptr);
        editor.takeKeyboardFocus();
        runMessages(100);
        EXPECT_TRUE(editor.hasKeyboardFocus(false));

        const juce::Image snapshot = editor.createComponentSnapshot(editor.getLocalBounds());
        EXPECT_EQ(snapshot.getPixelAt(50, 50).getARGB(), 0xFF102030u);

        editor.beginTeardown();
        editor.removeFromDesktop();
    }
    runMessages(50);
}

} // namespace
} // namespace zvui::jucehost
