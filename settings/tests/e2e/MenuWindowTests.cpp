#include "settings/EditorFit.h"
#include "settings/NoticeState.h"
#include "settings/tests/support/MenuFixture.h"
#include "testing/MessageLoop.h"

#include "testing/XErrors.h"
// Xlib names an event type KeyPress, which hides the framework's class of that name.
#undef KeyPress

#include <cstdlib>

namespace zv::settings::testing
{
namespace
{

// The menu over an editor window on a real X server: skipped where there is no display.
class MenuWindow : public MenuFixture
{
  protected:
    void SetUp() override
    {
        NURVO_NEED_X_SERVER();
        MenuFixture::SetUp();
        editor.onResized = [this] { host->setBounds(editor.getLocalBounds()); };
        editor.addAndMakeVisible(*host);
        host->setBounds(editor.getLocalBounds());
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessages(50);
        if (host)
            host->beginTeardown();
        editor.removeFromDesktop();
        MenuFixture::TearDown();
    }

    void showEditor()
    {
        editor.setTopLeftPosition(100, 60);
        editor.addToDesktop(0);
        editor.setVisible(true);
        // Popup menus close themselves while the process has no focused window.
        editor.toFront(true);
        ASSERT_TRUE(nurvo::testing::runMessagesUntil([] { return juce::Process::isForegroundProcess(); }));
        ASSERT_TRUE(editor.isShowing());
    }

    static void runMessages(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    // The open popup menu's window: the desktop window that is not the editor's.
    static juce::Component* menuWindow(const juce::Component& editorWindow)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != &editorWindow && window->isShowing())
                return window;
        return nullptr;
    }

    juce::Component* waitForMenu()
    {
        nurvo::testing::runMessagesUntil([this] { return menuWindow(editor) != nullptr; });
        return menuWindow(editor);
    }

    void waitForChecks()
    {
        auto config = updateNoticeConfig(nurvoConfig());
        services().adjustNotices(config);
        auto watcher = updatenotice::subscribe(config);
        updatenotice::waitUntilIdle(watcher);
        updatenotice::unsubscribe(watcher);
    }
};

TEST_F(MenuWindow, TheFirstUpdateCheckStartsOnceTheEditorShows)
{
    auto menu = makeMenu();
    menu->timerTick();
    waitForChecks();
    EXPECT_EQ(fetches.load(), 0);

    showEditor();
    menu->timerTick();
    waitForChecks();
    EXPECT_EQ(fetches.load(), 1);
    menu->timerTick();
    waitForChecks();
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(menu->buildRows()[4].text, "Update available: v0.12.0");
}

TEST_F(MenuWindow, ZoomOnAShowingEditorFitsTheWorkArea)
{
    showEditor();
    workArea = juce::Rectangle<int>(0, 0, 1920, 1040);
    auto menu = makeMenu();
    menu->handleChoice(zoomBase + 200);
    EXPECT_EQ(editor.getWidth(), 1523);
    EXPECT_EQ(editor.getHeight(), 944);

    // The display's own work area when nothing replaces it.
    MenuServices real = services();
    real.workArea = {};
    SettingsMenu displayed(nurvoConfig(), editor, *host, real);
    displayed.handleChoice(zoomBase + 200);
    const auto* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(editor.getScreenBounds());
    ASSERT_NE(display, nullptr);
    const auto expected = fittedEditorSize(nurvoConfig(), 2000.0, display->userArea);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(editor.getWidth(), expected->x);
    EXPECT_EQ(editor.getHeight(), expected->y);
    EXPECT_LE(editor.getHeight(), display->userArea.getHeight() - 96);
}

TEST_F(MenuWindow, ThePopupHasItsItemSizesAndItsChoiceReachesTheMenu)
{
    showEditor();
    for (const int textSize : {0, 2})
    {
        storeOutside(textSizeKey, std::string(textSizes[static_cast<std::size_t>(textSize)].key));
        const float scale = textSizes[static_cast<std::size_t>(textSize)].scale;
        auto menu = makeMenu();
        menu->show({950.0f, 18.0f, 28.0f, 28.0f}, nullptr);
        juce::Component::SafePointer<juce::Component> window(waitForMenu());
        ASSERT_NE(window, nullptr);
        // Ten items and five separators.
        EXPECT_GE(window->getHeight(), static_cast<int>(10 * 26 * scale));
        EXPECT_GE(window->getWidth(), static_cast<int>(150 * scale));
        // Below the gear.
        EXPECT_GE(window->getScreenY(), editor.getScreenY() + 18);
        if (const char* pause = std::getenv("NURVO_WINDOW_TEST_PAUSE_MS"))
            runMessages(std::atoi(pause));
        ASSERT_NE(window, nullptr);

        if (textSize == 0)
        {
            // Down to "About Nurvo", the eighth item, and choose it.
            for (int i = 0; i < 8; ++i)
                window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
            window->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            EXPECT_TRUE(nurvo::testing::runMessagesUntil([&] { return menu->isAboutOpen(); }));
            if (const char* pause = std::getenv("NURVO_WINDOW_TEST_PAUSE_MS"))
                runMessages(std::atoi(pause));
        }
        else
        {
            // A menu still open when its editor's settings menu goes drops the choice ("Tooltips").
            menu.reset();
            for (int i = 0; i < 3; ++i)
                window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
            window->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            runMessages(50);
            EXPECT_TRUE(tooltipsEnabled.load());
        }
        EXPECT_TRUE(nurvo::testing::runMessagesUntil([&] { return menuWindow(editor) == nullptr; }));
    }
}

// The report is one line of fields joined by "|", longer than a box can be wide: the framework's box sized
// for the message shows every line of it whole, and the lines together are the report.
TEST_F(MenuWindow, TheDiagnosticsBoxShowsTheWholeReport)
{
    showEditor();
    auto menu = makeMenu();
    menu->handleChoice(rendererDiagnosticsId);
    ASSERT_EQ(messages.size(), 1u);
    const juce::String& message = messages[0].second;
    EXPECT_EQ(message.removeCharacters("\n"), juce::String(host->diagnosticsReport()));

    juce::AlertWindow box(messages[0].first, message, juce::MessageBoxIconType::InfoIcon, &editor);
    box.addButton("OK", 1);
    const juce::Font font = box.getLookAndFeel().getAlertWindowMessageFont();
    // The text's room: the box less the icon's 80 pixels and the four 10-pixel gaps of its layout (which
    // rounds the text's width down to whole pixels).
    const float room = static_cast<float>(box.getWidth() - 80 - 40 + 1);
    for (const juce::String& line : juce::StringArray::fromLines(message))
        EXPECT_LE(font.getStringWidthFloat(line), room) << line << " in a box " << box.getWidth();
}

} // namespace
} // namespace zv::settings::testing
