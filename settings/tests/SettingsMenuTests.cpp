/*
 * Drives a settings menu by passing row ids to handleChoice, then checks the rows it builds, the
 * stored settings, the host's configuration and what the fixture recorded. Rows are built afresh
 * after a change, because a tick shows the state at the time of the buildRows call. The text size,
 * its revision and the tooltips switch live outside the menu, so the revision is compared with a
 * reading taken beforehand. Rows are often picked by position, which ties those checks to the
 * order fixed by the first test.
 */
#include "settings/AboutView.h"
#include "settings/NoticeState.h"
#include "settings/tests/support/MenuFixture.h"

#include "platform/Launcher.h"

namespace zv::settings::testing
{
namespace
{

using SettingsMenuChoices = MenuFixture;

// One line per row: text, id, flags (t ticked, d disabled), children indented.
std::string describe(const std::vector<Row>& rows, const std::string& indent = {})
{
    // Recursion adds two spaces per level, so a submenu's rows follow their parent directly. A
    // separator prints only dashes: its id and flags are not compared.
    std::string text;
    for (const auto& row : rows)
    {
        if (row.separator)
        {
            text += indent + "---\n";
            continue;
        }
        text += indent + row.text + " " + std::to_string(row.id) + (row.ticked ? " t" : "") +
                (row.enabled ? "" : " d") + "\n";
        text += describe(row.children, indent + "  ");
    }
    return text;
}

TEST_F(SettingsMenuChoices, TheRowsComeInOrderWithTheProductsRows)
{
    auto config = nurvoConfig();
    config.extendRows = [](std::vector<Row>& rows)
    {
        Row manual;
        manual.text = "User manual";
        manual.id = 10001;
        // The product's row goes in by id rather than by position, just above the About row.
        // Without an About row, find_if gives end() and the row would be appended.
        const auto about =
            std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.id == aboutId; });
        rows.insert(about, manual);
    };
    auto menu = makeMenu(config);
    // A zoom row's id is 1000 plus its percentage and a text size's id is 2000 plus its index, so
    // 1125 is 125 % and 2002 the third size. Rows that only open a submenu have id 0.
    EXPECT_EQ(describe(menu->buildRows()), "Zoom 0\n"
                                           "  50% 1050\n"
                                           "  75% 1075\n"
                                           "  100% 1100 t\n"
                                           "  125% 1125\n"
                                           "  150% 1150\n"
                                           "  200% 1200\n"
                                           "Text Size 0\n"
                                           "  Default 2000 t\n"
                                           "  Large 2001\n"
                                           "  Extra Large 2002\n"
                                           "Tooltips 7 t\n"
                                           "---\n"
                                           "Check for Updates 3\n"
                                           "Update notices 5 t\n"
                                           "---\n"
                                           "Software rendering 1\n"
                                           "Renderer diagnostics 2\n"
                                           "---\n"
                                           "User manual 10001\n"
                                           "About Nurvo 4\n"
                                           "---\n"
                                           "Nurvo 0.11.16 6 d\n");

    // 1234 pixels is 123 %, which is no entry.
    editor.setSize(1234, 765);
    const auto wide = menu->buildRows();
    for (const auto& child : wide[0].children)
        EXPECT_FALSE(child.ticked) << child.text;
    // 1500 pixels over the 1000-pixel base is 150 %, the fifth entry after 50, 75, 100 and 125,
    // hence index 4.
    editor.setSize(1500, 930);
    EXPECT_TRUE(menu->buildRows()[0].children[4].ticked);

    auto plain = nurvoConfig();
    plain.offersTextSize = false;
    plain.offersTooltips = false;
    const auto rows = makeMenu(plain)->buildRows();
    // With both optional rows off, Zoom is followed at once by the separator. The size is asserted
    // first because the next line indexes the second row.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_TRUE(rows[1].separator);
}

TEST_F(SettingsMenuChoices, AKnownNewerVersionShowsInTheUpdateRow)
{
    // The state file must be written before the menu is made. A check time of now keeps a new
    // check from being due, so the version in the row comes from the file.
    updatenotice::NoticeState state;
    state.lastCheckUtc = juce::Time::currentTimeMillis();
    state.stable = "0.12.0";
    ASSERT_TRUE(updatenotice::writeStateFile(updateNoticeConfig(nurvoConfig()).stateFile, "nurvo", state));
    auto menu = makeMenu();
    const auto rows = menu->buildRows();
    // Index 4 comes after Zoom, Text Size, Tooltips and the separator. Only the text differs from
    // "Check for Updates"; the id is the same.
    EXPECT_EQ(rows[4].text, "Update available: v0.12.0");
    EXPECT_EQ(rows[4].id, updateRowId);
}

TEST_F(SettingsMenuChoices, TextSizesRaiseTheRevisionOnlyWhenTheSizeChanges)
{
    auto menu = makeMenu();
    int hookCalls = 0;
    menu->onTextSizeChanged = [&] { ++hookCalls; };
    // The revision is a running count, so only differences from this reading are checked. The
    // choices 2, 2 and 1 below contain two real changes, which ends at revision + 2.
    const int revision = textSizeRevision.load();

    menu->handleChoice(textSizeBase + 2);
    EXPECT_EQ(currentTextSize.load(), 2);
    EXPECT_EQ(textSizeRevision.load(), revision + 1);
    EXPECT_EQ(stored(textSizeKey), juce::String("xlarge"));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(menu->buildRows()[1].children[2].ticked);

    // The same size again: stored again over what another editor wrote, hook called, no new revision.
    storeOutside(textSizeKey, "default");
    menu->handleChoice(textSizeBase + 2);
    EXPECT_EQ(textSizeRevision.load(), revision + 1);
    EXPECT_EQ(stored(textSizeKey), juce::String("xlarge"));
    EXPECT_EQ(hookCalls, 2);

    menu->handleChoice(textSizeBase + 1);
    EXPECT_EQ(textSizeRevision.load(), revision + 2);
    EXPECT_EQ(stored(textSizeKey), juce::String("large"));
    EXPECT_FLOAT_EQ(textScale(), 1.15f);
}

// Tooltips start switched on, so the first choice stores "false" and the second "true". The hook
// is called for both directions.
TEST_F(SettingsMenuChoices, TooltipsToggleAndAreStored)
{
    auto menu = makeMenu();
    int hookCalls = 0;
    menu->onTooltipsChanged = [&] { ++hookCalls; };
    menu->handleChoice(tooltipsId);
    EXPECT_FALSE(tooltipsEnabled.load());
    EXPECT_EQ(stored(tooltipsKey), juce::String("false"));
    menu->handleChoice(tooltipsId);
    EXPECT_TRUE(tooltipsEnabled.load());
    EXPECT_EQ(stored(tooltipsKey), juce::String("true"));
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(SettingsMenuChoices, SoftwareRenderingIsStoredAndTheDiagnosticsShowThePreference)
{
    auto menu = makeMenu();
    menu->handleChoice(softwareRenderingId);
    EXPECT_EQ(stored(softwareRenderingKey), juce::String("true"));
    // The choice takes effect on the running host as well as in the stored settings, with no new
    // editor needed.
    EXPECT_EQ(host->config().renderPreference, zvui::RenderPreference::RasterOnly);
    EXPECT_TRUE(menu->buildRows()[7].ticked);

    menu->handleChoice(rendererDiagnosticsId);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Nurvo renderer");
    // The box shows the report broken into lines after its separators.
    EXPECT_TRUE(messages[0].second.removeCharacters("\n").contains("|preference=RasterOnly|"))
        << messages[0].second;

    // A new editor starts with it.
    auto next = makeMenu();
    // The second menu is made while the first still exists, so it can have the preference only
    // from what the first one stored or set outside itself.
    EXPECT_EQ(next->renderPreference(), zvui::RenderPreference::RasterOnly);

    menu->handleChoice(softwareRenderingId);
    EXPECT_EQ(stored(softwareRenderingKey), juce::String("false"));
    EXPECT_EQ(host->config().renderPreference, zvui::RenderPreference::Automatic);
}

TEST_F(SettingsMenuChoices, CheckForUpdatesOpensTheDownloadServerInTheBrowser)
{
    std::vector<std::string> opened;
    // The replacement stands in for the real browser while it is in scope and reports success. It
    // is declared after the list it fills, so it is destroyed before that list.
    nurvo::platform::Launcher::Replacement browser(
        [&](nurvo::platform::Launcher::Kind kind, const std::string& url)
        {
            EXPECT_EQ(kind, nurvo::platform::Launcher::Kind::Url);
            opened.push_back(url);
            return true;
        });
    // The browser is expected only where the hub cannot be launched, so that condition is checked
    // before the choice is made.
    EXPECT_FALSE(launchHub());
    makeMenu()->handleChoice(updateRowId);
    EXPECT_EQ(opened, std::vector<std::string>{"https://" + downloadServerHost() + "/"});
}

TEST_F(SettingsMenuChoices, SwitchingNoticesOnChecksOnlyWhenACheckIsDue)
{
    const auto stateFile = updateNoticeConfig(nurvoConfig()).stateFile;
    for (const bool due : {false, true})
    {
        updatenotice::NoticeState state;
        // The two rounds lie on either side of the check interval: a last check 20 hours ago is
        // not yet due, one 25 hours ago is.
        state.lastCheckUtc = juce::Time::currentTimeMillis() - (due ? 25 : 20) * 3600000LL;
        ASSERT_TRUE(updatenotice::writeStateFile(stateFile, "nurvo", state));
        fetches = 0;
        auto menu = makeMenu();
        // Notices start switched on, so this choice switches them off, and the state file must say
        // so too. The second choice switches them on again and is the one that may start a check.
        menu->handleChoice(updateNoticesId);
        EXPECT_FALSE(menu->buildRows()[5].ticked);
        ASSERT_TRUE(updatenotice::readStateFile(stateFile, "nurvo").has_value());
        EXPECT_FALSE(updatenotice::readStateFile(stateFile, "nurvo")->enabled);

        menu->handleChoice(updateNoticesId);
        EXPECT_TRUE(menu->buildRows()[5].ticked);
        auto watcherConfig = updateNoticeConfig(nurvoConfig());
        services().adjustNotices(watcherConfig);
        // Subscribing with the same adjusted configuration gives the test a handle to wait on. The
        // fetch count is read only after the wait, since a check still running would make it
        // unreliable.
        auto watcher = updatenotice::subscribe(watcherConfig);
        updatenotice::waitUntilIdle(watcher);
        updatenotice::unsubscribe(watcher);
        EXPECT_EQ(fetches.load(), due ? 1 : 0) << due;
    }
}

TEST_F(SettingsMenuChoices, AboutShowsOverTheWholeEditorAndFollowsItsSize)
{
    auto menu = makeMenu();
    auto& root = host->rootView();
    ASSERT_EQ(root.childCount(), 1u);
    // The menu puts its About view into the host's root view when it is made, hidden until chosen.
    auto* about = dynamic_cast<AboutView*>(root.childAt(0));
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->isVisible());
    EXPECT_FALSE(menu->isAboutOpen());

    menu->handleChoice(aboutId);
    EXPECT_TRUE(menu->isAboutOpen());
    EXPECT_EQ(about->bounds(), (zvui::Rect{0.0f, 0.0f, 1000.0f, 620.0f}));
    // Focus has to move to the view for the Escape key sent through the router below to close it.
    EXPECT_EQ(host->inputRouter().focusedView().lock(), about);
    editor.setSize(2000, 1240);
    EXPECT_EQ(about->bounds(), (zvui::Rect{0.0f, 0.0f, 2000.0f, 1240.0f}));
    // The card keeps its 600 by 428 size and is centred: (2000 - 600) / 2 = 700 and (1240 - 428) /
    // 2 = 406.
    EXPECT_EQ(about->card(), (zvui::Rect{700.0f, 406.0f, 600.0f, 428.0f}));

    zvui::KeyEvent escape;
    escape.key = static_cast<std::uint16_t>(zvui::KeyCode::Escape);
    host->inputRouter().keyDown(escape);
    EXPECT_FALSE(menu->isAboutOpen());

    // The menu takes its view away with it.
    menu.reset();
    EXPECT_EQ(root.childCount(), 0u);
}

TEST_F(SettingsMenuChoices, ProductIdsReachTheProductAndUnknownIdsDoNothing)
{
    std::vector<int> chosen;
    auto config = nurvoConfig();
    config.onProductChoice = [&](int id) { chosen.push_back(id); };
    auto menu = makeMenu(config);
    // The ids that must do nothing include 0 of the submenu rows, 6 of the disabled version row,
    // 999 just below the zoom ids, 1099 for a zoom that is not offered and 2003 just past the last
    // text size. The unchanged width and the absent settings file show that none was taken for a
    // zoom or a setting.
    for (const int id : {10000, 8, 0, 6, 999, 1099, 2003, 10004})
        menu->handleChoice(id);
    EXPECT_EQ(chosen, (std::vector<int>{10000, 10004}));
    EXPECT_EQ(editor.getWidth(), 1000);
    EXPECT_FALSE(settingsFile().exists());
}

// The editor is not on screen here, so the 1920 by 1040 work area is ignored and 200 % gives the
// full 2000 by 1240. Applied widths differ: they are fitted even before the editor shows.
TEST_F(SettingsMenuChoices, ZoomFitsOnlyAShowingEditor)
{
    workArea = juce::Rectangle<int>(0, 0, 1920, 1040);
    auto menu = makeMenu();
    menu->handleChoice(zoomBase + 200);
    EXPECT_EQ(editor.getBounds().getWidth(), 2000);
    EXPECT_EQ(editor.getBounds().getHeight(), 1240);
    menu->handleChoice(zoomBase + 75);
    EXPECT_EQ(editor.getWidth(), 750);
    EXPECT_EQ(editor.getHeight(), 465);
}

TEST_F(SettingsMenuChoices, AnEditorThatIsGoneTakesNoChoices)
{
    std::vector<int> chosen;
    auto config = nurvoConfig();
    config.onProductChoice = [&](int id) { chosen.push_back(id); };
    // The editor is owned here so that it can be destroyed while the menu lives on. Every later
    // call has to notice that the editor is gone before using it.
    auto owned = std::make_unique<StandInEditor>();
    owned->setSize(1000, 620);
    SettingsMenu menu(config, *owned, *host, services());
    owned.reset();
    // With a live editor this id reaches the product, so an empty list shows that the choice was
    // dropped.
    menu.handleChoice(10000);
    menu.handleChoice(textSizeBase + 2);
    menu.timerTick();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(currentTextSize.load(), 0);
    EXPECT_TRUE(menu.buildRows().empty());
    // No expectation follows: the call passes by returning without touching the destroyed editor.
    menu.applyWidth(1500);
}

} // namespace
} // namespace zv::settings::testing
