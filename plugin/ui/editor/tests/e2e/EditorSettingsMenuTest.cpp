#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/editor/tests/support/MenuLines.h"
#include "settings/RendererSettings.h"
#include "settings/SettingsMenu.h"
#include "settings/TextSizes.h"
#include "testing/MessageLoop.h"
#include "testing/PrivateDisplay.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/HeaderBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

// Last: Xlib's names clash with the framework's.
#include "plugin/ui/editor/tests/support/StrandedXEvents.h"
#include "testing/ScreenPixels.h"
#include "testing/XErrors.h"

namespace nurvo::ui
{
namespace
{

using nurvo::testing::runMessagesUntil;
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
        runMessagesUntil([this] { return bed->editor->isShowing() && juce::Process::isForegroundProcess(); });
    }

    static void waitForFrame(NurvoEditor& editor)
    {
        runMessagesUntil([&] { return editor.shell().cpuFrame().getWidth() == editor.getWidth(); });
        runMessages(100);
    }

    // Runs xdotool with the arguments and the message loop until it is done. Its events reach the editor
    // through the X server, under load after a while: the tests wait for their effect, and nothing else is sent
    // meanwhile, so an event the editor left waiting in Xlib's queue would wait for good.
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
            if (auto* window = desktop.getComponent(i);
                window != bed->editor.get() && !window->isParentOf(bed->editor.get()) && window->isShowing())
                return window;
        return nullptr;
    }

    juce::Component* waitForMenu()
    {
        runMessagesUntil([this] { return menuWindow() != nullptr; });
        return menuWindow();
    }

    void waitForMenuToClose()
    {
        runMessagesUntil([this] { return menuWindow() == nullptr; });
        toForeground();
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
            EXPECT_TRUE(runMessagesUntil([&] { return editor.settings().softwareRendering(); }));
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
        // The card comes with a frame of its own, under load after a while.
        runMessagesUntil([&] { return pixel(editor, at(350) + 4, at(203) + at(60)) == card; });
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
    EXPECT_TRUE(runMessagesUntil([&] { return !editor.settings().isAboutOpen(); }));
    // Once About closed the editor gives the keys back to the host.
    editor.tick();
    EXPECT_FALSE(editor.shell().getWantsKeyboardFocus());

    // Return and Space close it too.
    for (const char* key : {"Return", "space"})
    {
        openAbout(editor);
        keys({key});
        EXPECT_TRUE(runMessagesUntil([&] { return !editor.settings().isAboutOpen(); })) << key;
    }

    // A right-button release outside the card leaves it open; a left one on the card's right edge closes it.
    openAbout(editor);
    click(100, 100, 3);
    EXPECT_TRUE(editor.settings().isAboutOpen());
    click(500, 300);
    EXPECT_TRUE(editor.settings().isAboutOpen()) << "inside the card";
    click(650, 300);
    EXPECT_TRUE(runMessagesUntil([&] { return !editor.settings().isAboutOpen(); }));

    // At 2000 x 1240 every size doubles; Close closes.
    editor.setSize(2000, 1240);
    waitForFrame(editor);
    openAbout(editor);
    expectCard(editor);
    click(904 + 96, 742 + 28);
    EXPECT_TRUE(runMessagesUntil([&] { return !editor.settings().isAboutOpen(); }));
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
    ASSERT_TRUE(runMessagesUntil([&] { return onScreen(x, y) == editorPixel; }));

    const zvui::Rect gear = editor.views().header->settingsButton().absoluteBounds();
    click(static_cast<int>(gear.x + gear.width / 2), static_cast<int>(gear.y + gear.height / 2));
    juce::Component* window = waitForMenu();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runMessagesUntil([&] { return onScreen(x, y) != editorPixel; }))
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
    runMessagesUntil([&] { return menu == nullptr; });
    ASSERT_EQ(menu, nullptr);
    runMessagesUntil([&] { return onScreen(x, y) == editorPixel; });
    EXPECT_EQ(onScreen(x, y), editorPixel) << std::hex << "the menu's picture stayed: " << onScreen(x, y);
    keys({"Return"}); // closes the diagnostics box
}

// A dialog or About opened by a menu choice takes the keys as one opened by a button does: the menu's window,
// which goes after the choice, does not take the focus back with it.
class MenuDialogsOnScreen : public EditorOnScreen
{
  protected:
    explicit MenuDialogsOnScreen(int width = 1920, int height = 1040) : EditorOnScreen(width, height) {}

    // With a window manager, as on a desktop: it gives the window its focus back once a menu has gone.
    void SetUp() override
    {
        if (!juce::File(openbox).existsAsFile())
            GTEST_SKIP() << "openbox is not installed";
        EditorOnScreen::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(windowManager.start(juce::StringArray{openbox}, 0));
        ASSERT_TRUE(runMessagesUntil([] { return windowManagerRuns(); })) << "openbox did not take the screen";
        ASSERT_TRUE(windowManagerGrantsRequests()) << "openbox framed no window or granted it no resize";
    }

    void TearDown() override
    {
        EditorOnScreen::TearDown();
        frame.reset();
        windowManager.kill();
    }

    // The editor as the standalone program shows it: the content of a window with a title bar, which takes
    // the focus itself when it gets it back.
    NurvoEditor& showInFrame(juce::Point<int> at = {})
    {
        NurvoEditor& editor = bed->open();
        frame = std::make_unique<juce::DocumentWindow>("Nurvo", juce::Colours::black, juce::DocumentWindow::allButtons);
        frame->setUsingNativeTitleBar(false);
        frame->setContentNonOwned(&editor, true);
        frame->setTopLeftPosition(at.x, at.y);
        // The framework reads a window's geometry back from the server at each configure and reparent
        // notification, and later asks for what it read. openbox grants a resize and a move one at a time, and
        // puts a window in a frame of its own that it places afterwards; on a loaded machine the framework read
        // in between (0, 0) and the window went there. So the frame is shown once the server has its geometry
        // and the framework has it back, and is placed again once openbox has framed it.
        const juce::Rectangle<int> wanted = frame->getBounds();
        const auto window = reinterpret_cast<::Window>(frame->getPeer()->getNativeHandle());
        const ServerView server;
        const auto inPlace = [&]
        { return server.bounds(window) == wanted && frame->getPeer()->getBounds() == wanted; };
        EXPECT_TRUE(runMessagesUntil(inPlace)) << "the server never had the frame at " << wanted.toString();
        frame->setVisible(true);
        frame->toFront(true);
        EXPECT_TRUE(runMessagesUntil([&] { return server.framed(window); })) << "openbox never framed the window";
        testing::handAllSentXEvents();
        frame->setBounds(wanted);
        EXPECT_TRUE(runMessagesUntil(inPlace)) << "the frame is at " << server.bounds(window).toString() << ", not at "
                                               << wanted.toString();
        toForeground();
        waitForFrame(editor);
        return editor;
    }

    // The window manager gives the frame its focus back once the menu has gone, and the framework hands it
    // to the component that had it: the state to wait for is the one after that.
    bool editorHasKeysAfterMenu(NurvoEditor& editor)
    {
        if (!runMessagesUntil([&] { return frame->getPeer() != nullptr && frame->getPeer()->isFocused(); }))
            return false;
        testing::handAllSentXEvents();
        return runMessagesUntil([&] { return editor.shell().hasKeyboardFocus(true); });
    }

    // A click on a point of the editor's pixels.
    void clickAt(NurvoEditor& editor, zvui::Point at)
    {
        const auto screen = editor.localPointToGlobal(juce::Point<int>(static_cast<int>(at.x), static_cast<int>(at.y)));
        click(screen.x, screen.y);
    }

    // A window manager that follows the desktop conventions names its check window on the root window.
    static bool windowManagerRuns()
    {
        juce::ChildProcess query;
        return query.start(juce::StringArray{"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
               && query.readAllProcessOutput().contains("window id");
    }

    // The X server's view of windows, through the screen's connection of the test's own.
    struct ServerView : nurvo::testing::ScreenPixels
    {
        // The window's place and size on the screen; empty where the server does not know it.
        juce::Rectangle<int> bounds(::Window window) const
        {
            const XRectangle place = windowBounds(window);
            return {place.x, place.y, place.width, place.height};
        }

        // Whether the window is shown inside a frame of the window manager's.
        bool framed(::Window window) const
        {
            ::Window root = 0;
            ::Window parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            XWindowAttributes attributes{};
            if (display == nullptr || XQueryTree(display, window, &root, &parent, &children, &count) == 0)
                return false;
            if (children != nullptr)
                XFree(children);
            return parent != root && XGetWindowAttributes(display, window, &attributes) != 0
                   && attributes.map_state == IsViewable;
        }
    };

    // openbox names its check window while it is still starting, and a request a window makes then may never
    // be granted: the editor's frame never got the size and place it asked for. A window of the test's own
    // that openbox frames and then resizes on request shows it handling requests from its event loop. Until
    // it is framed, its map is asked for again now and then, since a request made during the start may be
    // lost.
    static bool windowManagerGrantsRequests()
    {
        const ServerView server;
        Display* display = server.display;
        if (display == nullptr)
            return false;
        const ::Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        int polls = 0;
        bool granted = runMessagesUntil(
            [&]
            {
                if (polls++ % 100 == 0)
                {
                    XMapWindow(display, probe);
                    XFlush(display);
                }
                return server.framed(probe);
            });
        if (granted)
        {
            XResizeWindow(display, probe, 20, 20);
            XFlush(display);
            granted = runMessagesUntil([&] { return server.bounds(probe).getWidth() == 20; });
        }
        XDestroyWindow(display, probe);
        return granted;
    }

    static constexpr const char* openbox = "/usr/bin/openbox";
    juce::ChildProcess windowManager;
    std::unique_ptr<juce::DocumentWindow> frame;

    // Clicks the menu's line with this text; the window's children are its lines in order.
    void choose(juce::Component* window, const juce::PopupMenu& menu, const std::string& text)
    {
        ASSERT_NE(window, nullptr);
        const std::vector<testing::MenuLine> lines = testing::menuLines(menu);
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const testing::MenuLine& l) { return l.text == text; });
        ASSERT_NE(line, lines.end()) << text;
        ASSERT_EQ(window->getNumChildComponents(), static_cast<int>(lines.size()));
        const auto item = window->getChildComponent(static_cast<int>(line - lines.begin()))->getScreenBounds();
        click(item.getCentreX(), item.getCentreY());
        waitForMenuToClose();
    }

    void openPresetMenu(NurvoEditor& editor)
    {
        toForeground();
        clickAt(editor, testing::centreOf(editor.views().header->presetButton()));
    }
};

TEST_F(MenuDialogsOnScreen, TheNameFieldAndAboutTakeTheKeysAfterAMenuChoice)
{
    NurvoEditor& editor = showInFrame();
    const PresetDialog& dialog = *editor.views().presetDialog;

    // Save As...: the name field has the keys with all its text selected; typing replaces it, Escape cancels.
    openPresetMenu(editor);
    juce::Component* window = waitForMenu();
    choose(window, editor.makePresetMenu(), "Save As\u2026");
    ASSERT_TRUE(runMessagesUntil([&] { return dialog.isOpen(); }));
    auto& field = const_cast<PresetDialog&>(dialog).nameField();
    EXPECT_TRUE(editorHasKeysAfterMenu(editor)) << "the dialog has no keys";
    EXPECT_EQ(editor.shell().inputRouter().focusedView().lock(), &field);
    EXPECT_EQ(field.caret(), field.text().size());
    keys({"T", "a", "k", "e"});
    EXPECT_TRUE(runMessagesUntil([&] { return field.text() == "Take"; })) << field.text();
    keys({"Escape"});
    EXPECT_TRUE(runMessagesUntil([&] { return !dialog.isOpen(); }));

    // Save it under a name typed and confirmed with Return, then Rename... takes the keys too.
    openPresetMenu(editor);
    choose(waitForMenu(), editor.makePresetMenu(), "Save As\u2026");
    ASSERT_TRUE(runMessagesUntil([&] { return dialog.isOpen(); }));
    EXPECT_TRUE(editorHasKeysAfterMenu(editor));
    keys({"M", "i", "n", "e", "Return"});
    EXPECT_TRUE(runMessagesUntil([&] { return bed->processor->presetController->currentName() == "Mine"; }))
        << bed->processor->presetController->currentName();
    openPresetMenu(editor);
    choose(waitForMenu(), editor.makePresetMenu(), "Rename\u2026");
    ASSERT_TRUE(runMessagesUntil([&] { return dialog.isOpen(); }));
    EXPECT_TRUE(editorHasKeysAfterMenu(editor));
    keys({"Tab"});
    EXPECT_NE(editor.shell().inputRouter().focusedView().lock(), &field) << "Tab moved on to the buttons";
    keys({"Escape"});
    EXPECT_TRUE(runMessagesUntil([&] { return !dialog.isOpen(); }));

    // About Nurvo from the gear's menu closes with Escape.
    clickAt(editor, testing::centreOf(editor.views().header->settingsButton()));
    window = waitForMenu();
    ASSERT_NE(window, nullptr);
    const std::vector<zv::settings::Row> rows = editor.settings().buildRows();
    const auto about = std::find_if(rows.begin(), rows.end(),
                                    [](const zv::settings::Row& row) { return row.id == zv::settings::aboutId; });
    ASSERT_NE(about, rows.end());
    ASSERT_EQ(window->getNumChildComponents(), static_cast<int>(rows.size()));
    const auto item = window->getChildComponent(static_cast<int>(about - rows.begin()))->getScreenBounds();
    click(item.getCentreX(), item.getCentreY());
    waitForMenuToClose();
    ASSERT_TRUE(runMessagesUntil([&] { return editor.settings().isAboutOpen(); }));
    EXPECT_TRUE(editorHasKeysAfterMenu(editor));
    keys({"Escape"});
    EXPECT_TRUE(runMessagesUntil([&] { return !editor.settings().isAboutOpen(); })) << "About ignored Escape";
}

// The musician's 1600 x 1000 screen with a window manager: a zoom the screen has no room for gives the
// largest editor that fits, the whole window (title bar and frame too) stays on the screen, and the Zoom
// submenu ticks the choice in effect.
class ZoomOnScreen : public MenuDialogsOnScreen
{
  protected:
    ZoomOnScreen() : MenuDialogsOnScreen(1600, 1000) {}

    juce::Rectangle<int> outerBounds() const
    {
        auto bounds = frame->getScreenBounds();
        if (const auto border = frame->getPeer()->getFrameSizeIfPresent())
            bounds = (*border).addedTo(bounds);
        return bounds;
    }

    // The zoom choices the settings menu ticks (its first row's); none where the menu has no rows.
    static std::vector<std::string> tickedZooms(NurvoEditor& editor)
    {
        const std::vector<zv::settings::Row> rows = editor.settings().buildRows();
        std::vector<std::string> ticked;
        if (!rows.empty())
            for (const auto& child : rows.front().children)
                if (child.ticked)
                    ticked.push_back(child.text);
        return ticked;
    }
};

TEST_F(ZoomOnScreen, ALargeZoomKeepsTheWholeWindowOnTheScreenAndTicksTheChoice)
{
    NurvoEditor& editor = showInFrame({300, 160});
    ASSERT_TRUE(runMessagesUntil([&] { return frame->getPeer()->getFrameSizeIfPresent() && frame->getScreenY() > 0; }))
        << "the frame stayed at " << frame->getScreenBounds().toString();
    const auto area = juce::Desktop::getInstance().getDisplays().getDisplayForRect(frame->getScreenBounds())->userArea;
    for (const int percent : {150, 200, 100})
    {
        SCOPED_TRACE(percent);
        editor.settings().handleChoice(zv::settings::zoomBase + percent);
        EXPECT_TRUE(runMessagesUntil([&] { return area.contains(outerBounds()); }))
            << outerBounds().toString() << " is not inside " << area.toString();
        if (percent == 100)
            EXPECT_EQ(editor.getWidth(), 1000);
        else
            EXPECT_LT(editor.getWidth(), percent * 10) << "the screen has no room for it";
        // The gear, the footer and the resize grip are on the screen.
        EXPECT_TRUE(area.contains(editor.localAreaToGlobal(editor.getLocalBounds())));
        EXPECT_EQ(tickedZooms(editor), std::vector<std::string>{std::to_string(percent) + "%"});
    }

    // An editor that opens again at the fitted width of 150 % ticks 150 %, the smallest zoom that gives it.
    editor.settings().handleChoice(zv::settings::zoomBase + 150);
    const int fitted = editor.getWidth();
    frame.reset();
    NurvoEditor& again = showInFrame({300, 160});
    ASSERT_EQ(again.getWidth(), fitted);
    EXPECT_EQ(tickedZooms(again), std::vector<std::string>{"150%"});
}

} // namespace
} // namespace nurvo::ui
