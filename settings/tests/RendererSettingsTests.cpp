#include "settings/EditorFit.h"
#include "settings/tests/support/MenuFixture.h"

namespace zv::settings::testing
{
namespace
{

using StoredSettings = MenuFixture;

TEST_F(StoredSettings, AMenuAppliesTheStoredChoicesWhenItIsMade)
{
    storeOutside(textSizeKey, "xlarge");
    storeOutside(tooltipsKey, "false");
    storeOutside(softwareRenderingKey, "true");
    const int revision = textSizeRevision.load();
    auto menu = makeMenu();
    EXPECT_EQ(currentTextSize.load(), 2);
    EXPECT_FLOAT_EQ(textScale(), 1.3f);
    EXPECT_EQ(textSizeRevision.load(), revision + 1);
    EXPECT_FALSE(tooltipsEnabled.load());
    EXPECT_TRUE(menu->softwareRendering());
    EXPECT_EQ(menu->renderPreference(), zvui::RenderPreference::RasterOnly);
    EXPECT_EQ(host->config().renderPreference, zvui::RenderPreference::RasterOnly);

    // A second editor with the same choices changes nothing shared.
    auto second = makeMenu();
    EXPECT_EQ(textSizeRevision.load(), revision + 1);
}

TEST_F(StoredSettings, MissingOrInvalidValuesReadAsTheirDefaults)
{
    const std::pair<const char*, const char*> garbage[] = {
        {textSizeKey, "huge"}, {tooltipsKey, "maybe"}, {softwareRenderingKey, "yes please"}};
    for (const auto& [key, value] : garbage)
        storeOutside(key, value);
    currentTextSize.store(1);
    tooltipsEnabled.store(false);
    auto menu = makeMenu();
    EXPECT_EQ(currentTextSize.load(), 0);
    EXPECT_TRUE(tooltipsEnabled.load());
    EXPECT_FALSE(menu->softwareRendering());
    EXPECT_EQ(host->config().renderPreference, zvui::RenderPreference::Automatic);

    // A file that is not a properties file at all reads as empty, and a menu over it still works.
    menu.reset();
    ASSERT_TRUE(settingsFile().replaceWithText("<<not xml"));
    menu = makeMenu();
    EXPECT_EQ(menu->savedEditorWidth(), 0);
    EXPECT_FALSE(menu->softwareRendering());
}

TEST_F(StoredSettings, ProductsWithoutTextSizeOrTooltipsLeaveThoseValuesAlone)
{
    storeOutside(textSizeKey, "large");
    storeOutside(tooltipsKey, "false");
    auto config = nurvoConfig();
    config.offersTextSize = false;
    config.offersTooltips = false;
    auto menu = makeMenu(config);
    EXPECT_EQ(currentTextSize.load(), 0);
    EXPECT_TRUE(tooltipsEnabled.load());
}

TEST(RendererSettingsFile, EveryWriteKeepsWhatOthersStoredMeanwhile)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp / "Zorvane Sound/Nurvo/renderer.settings";
    RendererSettings first(file);
    RendererSettings second(file);
    first.write(textSizeKey, std::string("large"));
    second.write(tooltipsKey, false);
    first.write(editorWidthKey, 1500);

    RendererSettings reader(file);
    EXPECT_EQ(reader.readString(textSizeKey), "large");
    EXPECT_FALSE(reader.readBool(tooltipsKey, true));
    EXPECT_EQ(reader.readInt(editorWidthKey), 1500);
    EXPECT_TRUE(file.loadFileAsString().contains("<PROPERTIES>"));
}

// The framework's XML reader never returns from a processing instruction between elements (or from invalid
// UTF-8 it reads past), and through a document type it reads whatever file the type names. Such a file is set
// aside unread, whether it is there at the start or appears later.
TEST(RendererSettingsFile, AFileTheFrameworkWouldLoopOnOrFollowIsSetAsideUnread)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp / "renderer.settings";
    const auto aside = temp / "renderer.settings.damaged";
    ASSERT_TRUE((temp / "entities.dtd").replaceWithText("<!ENTITY wide \"1500\">"));
    const juce::String damagedTexts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES>"
        "<VALUE name=\"editorWidth\" val=\"1500\"/><?x?>*</PROPERTIES>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE PROPERTIES SYSTEM \"entities.dtd\"><PROPERTIES>"
        "<VALUE name=\"editorWidth\" val=\"&wide;\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"editorWidth\"><a>t<b><c/></b></a></VALUE></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"editorWidth\" val=\"&#x\"/></PROPERTIES>",
    };
    for (const auto& damaged : damagedTexts)
    {
        ASSERT_TRUE(file.replaceWithText(damaged));
        RendererSettings settings(file);
        EXPECT_FALSE(settings.readInt(editorWidthKey).has_value()) << damaged;
        EXPECT_EQ(aside.loadFileAsString(), damaged);
        settings.write(textSizeKey, std::string("large"));
        EXPECT_EQ(RendererSettings(file).readString(textSizeKey), "large");

        // Damaged while in use: the next write keeps the values in memory and replaces the file.
        ASSERT_TRUE(file.replaceWithText(damaged));
        settings.write(tooltipsKey, false);
        RendererSettings reader(file);
        EXPECT_EQ(reader.readString(textSizeKey), "large");
        EXPECT_FALSE(reader.readBool(tooltipsKey, true));
        EXPECT_FALSE(reader.readInt(editorWidthKey).has_value());
        ASSERT_TRUE(file.deleteFile());
    }
}

TEST(RendererSettingsFile, AnUnwritableFileLeavesTheChoiceInEffectForTheRun)
{
    nurvo::testing::TempFolder temp;
    // The settings folder's place is taken by a plain file, so nothing can be written below it.
    ASSERT_TRUE((temp / "blocked").replaceWithText("x"));
    RendererSettings settings(temp / "blocked/renderer.settings");
    settings.write(editorWidthKey, 1500);
    EXPECT_FALSE((temp / "blocked/renderer.settings").exists());
    EXPECT_EQ(settings.readInt(editorWidthKey), 1500);

    RendererSettings nowhere{juce::File()};
    nowhere.write(editorWidthKey, 1500);
    EXPECT_FALSE(nowhere.readInt(editorWidthKey).has_value());
}

TEST(EditorFit, SizesKeepTheLimitsTheAspectAndTheWorkArea)
{
    const auto config = nurvoConfig();
    const struct
    {
        double width;
        std::optional<juce::Rectangle<int>> area;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        {2000, juce::Rectangle<int>(0, 0, 1920, 1040), 1523, 944},
        {1000, juce::Rectangle<int>(0, 0, 1920, 1040), 1000, 620},
        {2000, juce::Rectangle<int>(0, 0, 2096, 1336), 2000, 1240},
        {2000, juce::Rectangle<int>(0, 0, 2095, 1336), 1999, 1239},
        // A screen too small for the minimum size still gets an editor that fits it.
        {1000, juce::Rectangle<int>(0, 0, 590, 400), 490, 304},
        {250, std::nullopt, 500, 310},
        {1234, std::nullopt, 1234, 765},
        // No usable area: the limits alone.
        {3000, juce::Rectangle<int>(0, 0, 90, 5000), 2000, 1240},
        // Heights of exactly half a pixel round to even: 790.5 and 759.5.
        {1275, std::nullopt, 1275, 790},
        {1225, std::nullopt, 1225, 760},
    };
    for (const auto& c : cases)
    {
        const auto size = fittedEditorSize(config, c.width, c.area);
        ASSERT_TRUE(size.has_value()) << c.width;
        EXPECT_EQ(size->x, c.expectedWidth) << c.width;
        EXPECT_EQ(size->y, c.expectedHeight) << c.width;
    }
    // A window that adds more than the margin around the editor keeps that much free instead.
    const juce::Rectangle<int> screen(0, 0, 1600, 1000);
    EXPECT_EQ(fittedEditorSize(config, 1500, screen, {10, 60}), juce::Point<int>(1458, 904));
    EXPECT_EQ(fittedEditorSize(config, 1500, screen, {10, 160}), juce::Point<int>(1355, 840));
    EXPECT_EQ(fittedEditorSize(config, 2000, screen, {200, 10}), juce::Point<int>(1400, 868));

    // The window's frame is moved as little as puts all of it on the work area.
    const juce::Rectangle<int> area(0, 24, 1600, 976);
    struct Place
    {
        juce::Rectangle<int> frame, placed;
    } places[] = {
        {{300, 160, 1466, 966}, {134, 34, 1466, 966}},  // off the bottom and the right
        {{100, 100, 1016, 680}, {100, 100, 1016, 680}}, // already inside
        {{-50, 10, 800, 500}, {0, 24, 800, 500}},       // above and left of the area
        {{300, 300, 1700, 1100}, {0, 24, 1700, 1100}},  // larger than the area: its top left corner
    };
    for (const auto& p : places)
        EXPECT_EQ(placedWithin(p.frame, area), p.placed) << p.frame.toString();

    EXPECT_FALSE(fittedEditorSize(config, std::nan(""), std::nullopt).has_value());
    auto broken = config;
    broken.designWidth = 0;
    EXPECT_FALSE(fittedEditorSize(broken, 1000, std::nullopt).has_value());
}

} // namespace
} // namespace zv::settings::testing
