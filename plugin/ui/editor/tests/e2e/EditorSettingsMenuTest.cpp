#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "settings/RendererSettings.h"
#include "settings/SettingsMenu.h"
#include "settings/TextSizes.h"
#include "testing/PrivateDisplay.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/HeaderBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Last: Xlib's names clash with the framework's.
#include "testing/ScreenPixels.h"
#include "testing/XErrors.h"

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// The editor on an X server of the test's own, driven with real pointer and key events from xdotool, as a
// person would: popup menus and the About view get their input through the X server and the framework.
class EditorOnScreen : public ::testing::Test
{
  protected:
    explicit EditorOnScreen(int width = 1920, int height = 1040) : screenServer(width, height) {}

    void SetUp() override
    {
        if (!screenServer.ready())
            GTEST_SKIP() << "no private X server for the editor window: " << screenServer.why();
        if (!juce::File(xdotool).existsAsFile())
            GTEST_SKIP() << "xdotool is not installed";
        nurvo::testing::ignoreXErrors();
        bed.emplace();
        zv::settings::rendererSettingsFile(makeProductConfig()).deleteFile();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessages(50);
        bed.reset();
    }

    static void runMessages(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    NurvoEditor& show()
    {
        NurvoEditor& editor = bed->open();
        testing::showOnDesktop(editor);
        toForeground();
        waitForFrame(editor);
        return editor;
    }

    // Popup menus close themselves while the process has no focused window, and keys go to the focused one.
    void toForeground()
    {
        bed->editor->toFront(true);
        for (int i = 0; i < 300 && !(bed->editor->isShowing() && juce::Process::isForegroundProcess()); ++i)
            runMessages(10);
    }

    static void waitForFrame(NurvoEditor& editor)
    {
        for (int i = 0; i < 200 && editor.shell().cpuFrame().getWidth() != editor.getWidth(); ++i)
            runMessages(10);
        runMessages(100);
    }

    // Runs xdotool with the arguments and the message loop until it is done.
    static void drive(const juce::StringArray& arguments)
    {
        juce::StringArray command{xdotool};
        command.addArray(arguments);
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(command, 0));
        while (process.isRunning())
            runMessages(10);
        runMessages(150);
    }

    static void click(int x, int y, int button = 1)
    {
        drive({"mousemove", juce::String(x), juce::String(y), "sleep", "0.1", "click", juce::String(button)});
    }

    static void keys(const juce::StringArray& names)
    {
        juce::StringArray arguments{"key", "--delay", "60"};
        arguments.addArray(names);
        drive(arguments);
    }

    // The open popup menu's window: the desktop window that is not the editor's.
    juce::Component* menuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window != bed->editor.get() && window->isShowing())
                return window;
        return nullptr;
    }

    juce::Component* waitForMenu()
    {
        eventually([this] { return menuWindow() != nullptr; });
        return menuWindow();
    }

    void waitForMenuToClose()
    {
        eventually([this] { return menuWindow() == nullptr; });
        toForeground();
    }

    // Events from xdotool reach the editor through the X server: under load they may take a while, and the
    // framework can leave events it has already read waiting until the next one arrives. So the pointer is
    // nudged now and then, as a hand on the mouse does.
    static bool eventually(const std::function<bool()>& done)
    {
        for (int i = 0; i < 300 && !done(); ++i)
        {
            runMessages(10);
            if (i % 20 == 19)
                drive({"mousemove_relative", "--", "1", "0", "mousemove_relative", "--", "-1", "0"});
        }
        return done();
    }

    // The colour of the last frame at a point of the editor, as 0xRRGGBB.
    static juce::uint32 pixel(NurvoEditor& editor, int x, int y)
    {
        return editor.shell().cpuFrame().getPixelAt(x, y).getARGB() & 0xffffffu;
    }

    static constexpr const char* xdotool = "/usr/bin/xdotool";
    // Declared first: the server must be up before the framework opens its connection.
    nurvo::testing::PrivateDisplay screenServer;
    std::optional<EditorBed> bed;
};

TEST_F(EditorOnScreen, TheGearOpensTheSettingsMenuAtEitherTextSizeAndItsChoicesAreKept)
{
    NurvoEditor& editor = show();
    const juce::File settingsFile = zv::settings::rendererSettingsFile(makeProductConfig());
    const int revision = zv::settings::textSizeRevision.load();
    for (const int textSize : {0, 2})
    {
        if (textSize == 2)
        {
            // Extra Large: the text size moves once, and the editor lays out for it on its next tick.
            editor.settings().handleChoice(zv::settings::textSizeBase + 2);
            EXPECT_EQ(zv::settings::textSizeRevision.load(), revision + 1);
            editor.settings().handleChoice(zv::settings::textSizeBase + 2);
            EXPECT_EQ(zv::settings::textSizeRevision.load(), revision + 1) << "the same size again";
            EXPECT_EQ(zv::settings::RendererSettings(settingsFile).readString("textSize"), "xlarge");
        }
        const float t = zv::settings::textSizes[static_cast<std::size_t>(textSize)].scale;
        toForeground();
        const zvui::Rect gear = editor.views().header->settingsButton().absoluteBounds();
        click(static_cast<int>(gear.x + gear.width / 2), static_cast<int>(gear.y + gear.height / 2));
        juce::Component::SafePointer<juce::Component> window(waitForMenu());
        ASSERT_NE(window, nullptr) << textSize;
        // Thirteen items (the product's among them) and five separators, each item at least round(26 t) high.
        EXPECT_GE(window->getHeight(), 13 * static_cast<int>(std::lround(26 * t))) << textSize;
        EXPECT_GE(window->getWidth(), static_cast<int>(std::lround(150 * t))) << textSize;
        EXPECT_GE(window->getScreenY(), static_cast<int>(gear.y));
        if (textSize == 0)
        {
            // Down to "Software rendering", the eighth item, and choose it.
            juce::StringArray down;
            for (int i = 0; i < 8; ++i)
                down.add("Down");
            down.add("Return");
            keys(down);
            waitForMenuToClose();
            EXPECT_TRUE(eventually([&] { return editor.settings().softwareRendering(); }));
            EXPECT_EQ(zv::settings::RendererSettings(settingsFile).readBool("softwareRendering", false), true);
            EXPECT_NE(editor.shell().diagnosticsReport().find("preference=RasterOnly"), std::string::npos)
                << editor.shell().diagnosticsReport();
        }
        else
        {
            keys({"Escape"});
            waitForMenuToClose();
        }
        EXPECT_EQ(menuWindow(), nullptr);
    }

    // 200 % on this 1920 x 1040 work area: the largest size that keeps 96 pixels free.
    editor.settings().handleChoice(zv::settings::zoomBase + 200);
    EXPECT_EQ(editor.getWidth(), 1523);
    EXPECT_EQ(editor.getHeight(), 944);
}

// Room for an editor of 2000 x 1240.
class AboutOnScreen : public EditorOnScreen
{
  protected:
    AboutOnScreen() : EditorOnScreen(2100, 1300) {}

    void openAbout(NurvoEditor& editor)
    {
        toForeground();
        editor.settings().handleChoice(zv::settings::aboutId);
        ASSERT_TRUE(editor.settings().isAboutOpen());
        waitForFrame(editor);
        runMessages(100);
    }

    // Checks the card and its Close button in the last frame, at the scale of the editor's width.
    void expectCard(NurvoEditor& editor)
    {
        const float s = editor.getWidth() / 1000.0f;
        const auto at = [s](float v) { return static_cast<int>(std::lround(v * s)); };
        const juce::uint32 card = 0x121721;
        EXPECT_EQ(pixel(editor, at(350) + 4, at(203) + at(60)), card) << s;
        EXPECT_EQ(pixel(editor, at(650) - 4, at(203) + at(60)), card) << s;
        EXPECT_NE(pixel(editor, at(650) + 4, at(203) + at(60)), card) << "right of the card " << s;
        EXPECT_NE(pixel(editor, at(350) - 4, at(203) + at(60)), card) << "left of the card " << s;
        EXPECT_EQ(pixel(editor, at(452) + 6, at(371) + at(14)), 0x141821u) << "inside Close " << s;
        EXPECT_EQ(pixel(editor, at(452) - 6, at(371) + at(14)), card) << "left of Close " << s;
    }
};

TEST_F(AboutOnScreen, ShowsItsCardByTheEditorsWidthAndClosesByPointerAndKeys)
{
    NurvoEditor& editor = show();
    const std::string preset = bed->processor->presetController->currentName();
    openAbout(editor);
    expectCard(editor);
    EXPECT_EQ(editor.tooltipFor({964.0f, 32.0f}), "") << "no tooltips over About";

    // Letters, Tab and Delete stay with About; Escape closes it.
    keys({"a", "Tab", "Delete", "Right"});
    EXPECT_TRUE(editor.settings().isAboutOpen());
    EXPECT_EQ(bed->processor->presetController->currentName(), preset);
    keys({"Escape"});
    EXPECT_TRUE(eventually([&] { return !editor.settings().isAboutOpen(); }));
    // Once About closed the editor gives the keys back to the host.
    editor.tick();
    EXPECT_FALSE(editor.shell().getWantsKeyboardFocus());

    // Return and Space close it too.
    for (const char* key : {"Return", "space"})
    {
        openAbout(editor);
        keys({key});
        EXPECT_TRUE(eventually([&] { return !editor.settings().isAboutOpen(); })) << key;
    }

    // A right-button release outside the card leaves it open; a left one on the card's right edge closes it.
    openAbout(editor);
    click(100, 100, 3);
    EXPECT_TRUE(editor.settings().isAboutOpen());
    click(500, 300);
    EXPECT_TRUE(editor.settings().isAboutOpen()) << "inside the card";
    click(650, 300);
    EXPECT_TRUE(eventually([&] { return !editor.settings().isAboutOpen(); }));

    // At 2000 x 1240 every size doubles; Close closes.
    editor.setSize(2000, 1240);
    waitForFrame(editor);
    openAbout(editor);
    expectCard(editor);
    click(904 + 96, 742 + 28);
    EXPECT_TRUE(eventually([&] { return !editor.settings().isAboutOpen(); }));
}

// The renderer diagnostics box changes nothing on the editor: where the closed menu covered it, the screen
// shows the editor again, with no pointer move or new frame to paint it.
TEST_F(EditorOnScreen, WhereTheClosedMenuWasTheEditorIsPaintedAgain)
{
    NurvoEditor& editor = show();
    nurvo::testing::ScreenPixels screen;
    const auto onScreen = [&](int x, int y)
    {
        const auto pixel = screen.grab(x, y, 1, 1);
        return pixel ? static_cast<juce::uint32>(pixel(x, y)) : 0xffffffffu;
    };
    // Under the menu, which drops from the gear at the editor's top right corner.
    const int x = editor.getWidth() - 25;
    const int y = 150;
    const juce::uint32 editorPixel = pixel(editor, x, y);
    ASSERT_TRUE(eventually([&] { return onScreen(x, y) == editorPixel; }));

    const zvui::Rect gear = editor.views().header->settingsButton().absoluteBounds();
    click(static_cast<int>(gear.x + gear.width / 2), static_cast<int>(gear.y + gear.height / 2));
    juce::Component* window = waitForMenu();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(eventually([&] { return onScreen(x, y) != editorPixel; }))
        << "the menu never covered the point";
    // The menu's items are its window's children, one per row: click "Renderer diagnostics".
    const std::vector<zv::settings::Row> rows = editor.settings().buildRows();
    ASSERT_EQ(window->getNumChildComponents(), static_cast<int>(rows.size()));
    const auto chosen = std::find_if(rows.begin(), rows.end(),
                                     [](const zv::settings::Row& row)
                                     { return row.id == zv::settings::rendererDiagnosticsId; });
    ASSERT_NE(chosen, rows.end());
    const auto item = window->getChildComponent(static_cast<int>(chosen - rows.begin()))->getScreenBounds();
    const juce::Component::SafePointer<juce::Component> menu(window);
    click(item.getCentreX(), item.getCentreY());
    for (int i = 0; i < 300 && menu != nullptr; ++i)
        runMessages(10);
    ASSERT_EQ(menu, nullptr);
    for (int i = 0; i < 100 && onScreen(x, y) != editorPixel; ++i)
        runMessages(10);
    EXPECT_EQ(onScreen(x, y), editorPixel) << std::hex << "the menu's picture stayed: " << onScreen(x, y);
    keys({"Return"}); // closes the diagnostics box
}

} // namespace
} // namespace nurvo::ui
