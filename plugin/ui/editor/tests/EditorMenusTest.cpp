/*
 * Builds the editor's menus without showing them, reads them as plain lines, and feeds chosen ids
 * straight to the functions that act on a result. The effect is then read from the processor:
 * parameter values, the length of the undo stack, the current preset. Ids link the two halves, so
 * the tests pin down both the id a line carries and what that id does. Anything that would open a
 * folder or file on the desktop is caught by a Launches object, which must exist before the menu
 * result is run.
 */
#include "platform/Launcher.h"
#include "plugin/processor/OptionsFile.h"
#include "plugin/ui/editor/PresetMenu.h"
#include "plugin/ui/editor/ProductRows.h"
#include "plugin/ui/editor/UserManual.h"
#include "plugin/ui/lanes/LaneEditing.h"
#include "plugin/ui/lanes/LaneView.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "plugin/ui/editor/tests/support/EditorPointer.h"
#include "plugin/ui/lanes/FooterChip.h"
#include "plugin/ui/editor/tests/support/MenuLines.h"
#include "settings/SettingsMenu.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;
using testing::menuLines;
using testing::MenuLine;
using testing::tickedTexts;
using Menu = NurvoEditor::Menu;

// Reads the value in the parameter's own range, such as 3 for the fourth choice, not the host's 0
// to 1. The id must name an existing parameter, because the pointer is used unchecked.
float plain(NurvoProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// The host-facing setter takes 0 to 1, so the plain value is converted first. The id must exist
// here too.
void setPlain(NurvoProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// What the program asked the desktop to open while it lives.
struct Launches
{
    // Declared before the replacement, so it is built first and destroyed last, and the
    // replacement can write into it for as long as it lives.
    std::vector<std::pair<platform::Launcher::Kind, std::string>> seen;
    // The lambda keeps a pointer to this object, so a Launches has to stay where it was made.
    platform::Launcher::Replacement replacement{[this](platform::Launcher::Kind kind, const std::string& target)
                                                {
                                                    seen.emplace_back(kind, target);
                                                    // Reports success, so the caller goes on as if the
                                                    // desktop had opened the target.
                                                    return true;
                                                }};
};

TEST(ChoiceMenus, TickTheParameterAndAChoiceIsOneUndoableStep)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    setPlain(*bed.processor, "quantize", 3.0f);
    setPlain(*bed.processor, "key", 4.0f);

    // Ids are the choice index plus 1, which keeps 0 free for a dismissed menu. Value 3 therefore
    // ticks the fourth line, id 4.
    const auto quantize = menuLines(editor.makeChoiceMenu(Menu::Quantize));
    ASSERT_EQ(quantize.size(), 7u);
    for (std::size_t i = 0; i < quantize.size(); ++i)
        EXPECT_EQ(quantize[i].id, static_cast<int>(i) + 1);
    EXPECT_EQ(tickedTexts(quantize), std::vector<std::string>{"1/16"});
    EXPECT_EQ(quantize.front().text, "Off");
    EXPECT_EQ(quantize.back().text, "1/16T");

    const auto keys = menuLines(editor.makeChoiceMenu(Menu::Key));
    // Auto comes first and 24 keys follow. Value 4 ticks the fifth line.
    ASSERT_EQ(keys.size(), 25u);
    EXPECT_EQ(keys.front().text, "Auto");
    EXPECT_EQ(tickedTexts(keys), std::vector<std::string>{"C# min"});

    const auto bass = menuLines(editor.makeChoiceMenu(Menu::SoundBass));
    ASSERT_EQ(bass.size(), 10u);
    EXPECT_EQ(tickedTexts(bass), std::vector<std::string>{"Synth Bass"});

    const std::size_t steps = bed.processor->editSession.undoStack.size();
    // Id 1 is value 0. The parameter goes from 3 to 0, the stack grows by one step, and a single
    // undo brings the 3 back.
    editor.applyChoice(Menu::Quantize, 1); // "Off"
    EXPECT_EQ(plain(*bed.processor, "quantize"), 0.0f);
    EXPECT_EQ(bed.processor->editSession.undoStack.size(), steps + 1);
    // The menu is built anew, as its ticks show the values at the time it was made.
    EXPECT_EQ(tickedTexts(menuLines(editor.makeChoiceMenu(Menu::Quantize))), std::vector<std::string>{"Off"});
    ASSERT_TRUE(bed.processor->editSession.undo());
    EXPECT_EQ(plain(*bed.processor, "quantize"), 3.0f);

    // A dismissed menu, and choices arriving after the editor began closing, change nothing.
    editor.applyChoice(Menu::Quantize, 0);
    EXPECT_EQ(plain(*bed.processor, "quantize"), 3.0f);
    editor.applyChoice(Menu::SoundMusic, 6);
    // Id 6 gives value 5, one less, just as in the quantize menu.
    EXPECT_EQ(plain(*bed.processor, "soundMusic"), 5.0f);
}

TEST(LaneMenu, EndsWithTheSoundSubmenuWhoseItemsSetTheLanesSound)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    const auto lines = menuLines(editor.makeLaneMenu(0));
    ASSERT_GE(lines.size(), 3u);
    const MenuLine& sound = lines.back();
    EXPECT_EQ(sound.text, "Sound");
    EXPECT_TRUE(sound.enabled);
    // A separator comes right before Sound and sets it off from the lane's own entries.
    EXPECT_TRUE(lines[lines.size() - 2].separator);
    ASSERT_EQ(sound.submenu.size(), 10u);
    // Sound ids are 1000 plus the sound's index, so one result number tells a sound from the
    // lane's own entries.
    for (std::size_t s = 0; s < 10; ++s)
        EXPECT_EQ(sound.submenu[s].id, 1000 + static_cast<int>(s));
    EXPECT_EQ(tickedTexts(sound.submenu), std::vector<std::string>{"Soft Keys"});
    // The lane's own entries come first, as lane editing lists them.
    const auto entries = editor.laneEditing()->contextMenu(0);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(lines.front().text, entries.front().text);

    const std::size_t steps = bed.processor->editSession.undoStack.size();
    // 1007 - 1000 = 7 goes to the sound of lane 0, the vocals. The music sound must stay at 0,
    // which shows that the lane picks the parameter.
    editor.runLaneMenuResult(0, 1007);
    EXPECT_EQ(plain(*bed.processor, "soundVocals"), 7.0f);
    EXPECT_EQ(plain(*bed.processor, "soundMusic"), 0.0f);
    EXPECT_EQ(bed.processor->editSession.undoStack.size(), steps + 1);
    EXPECT_EQ(tickedTexts(menuLines(editor.makeLaneMenu(0)).back().submenu),
              std::vector<std::string>{"Synth Bass"});
    // The first sound has index 0 but id 1000, so it can be chosen without looking like a
    // dismissed menu.
    editor.runLaneMenuResult(2, 1000);
    EXPECT_EQ(plain(*bed.processor, "soundBass"), 0.0f);
}

TEST(LaneMenu, OpensAtThePressScaledFromTheLanesOrigin)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    // 1500 by 930 is scale 1.5, so the press at (100, 10) in the lane lies 150 and 15 pixels from
    // its corner.
    editor.setSize(1500, 930);
    const zvui::Rect lane = editor.views().lanes[1]->absoluteBounds();
    const juce::Point<int> at = editor.laneMenuPoint(1, {100.0f, 10.0f});
    // The lane's corner is given within the editor, so the sum is rounded to whole pixels and then
    // moved to screen coordinates.
    EXPECT_EQ(at, editor.localPointToGlobal(juce::Point<int>(static_cast<int>(std::lround(lane.x + 150.0f)),
                                                             static_cast<int>(std::lround(lane.y + 15.0f)))));
}

TEST(TempoChip, GrabbedAtADetected320ItGivesTheTopTempoAndLeavesAuto)
{
    EditorBed bed;
    // An earlier analysis of the same file found 320 BPM: the session keeps that tempo.
    TempoHints hints;
    hints.seconds = 16.0;
    hints.detectedBpm = 320.0;
    bed.processor->setSplitMode(0);
    bed.processor->session.analyseFile(EditorBed::tone(), 320.0, false, false, false, hints);
    // The session was started directly here, so the bed's count of starts is raised by hand. The
    // wait keeps finish from coming before the runner has begun.
    testing::ScriptedRunner::waitForStarts(*bed.runner, ++bed.starts);
    bed.finish(nurvo::tools::parseLaneCounts("4,4,4"));
    NurvoEditor& editor = bed.open();
    bed.tick();
    // Both conditions must hold before the press: the time axis runs at 320 and the tempo is on
    // auto. Otherwise the checks below would prove nothing.
    ASSERT_EQ(bed.processor->currentTimeAxis().tempo, 320.0);
    ASSERT_GE(plain(*bed.processor, "tempoAuto"), 0.5f);

    const std::size_t steps = bed.processor->editSession.undoStack.size();
    const zvui::Point chip = testing::centreOf(*editor.views().tempo);
    // Button state 1 presses and 0 releases at the same point. With no movement between them, the
    // grab alone has to make the change.
    testing::route(editor, &zvui::InputRouter::pointerDown, testing::pointerAt(chip, 1));
    testing::route(editor, &zvui::InputRouter::pointerUp, testing::pointerAt(chip, 0));
    // 320 lies above the top tempo of 300, so the grab stores 300.
    EXPECT_EQ(plain(*bed.processor, "tempo"), 300.0f);
    EXPECT_LT(plain(*bed.processor, "tempoAuto"), 0.5f);
    // Tempo and auto change together, yet one undo step must cover both.
    EXPECT_EQ(bed.processor->editSession.undoStack.size(), steps + 1);
}

// Sets just what the menu rows are made from; the rest of the preset document keeps its defaults.
presets::PresetEntry entry(std::string name, std::string id, std::string group, bool user)
{
    presets::PresetEntry made;
    made.document.info.name = std::move(name);
    made.document.info.presetId = std::move(id);
    made.group = std::move(group);
    made.user = user;
    return made;
}

// The compared part of a menu row. Ticks are left out, so the tests check them separately.
struct RowText
{
    std::string text;
    int id;
    bool enabled;
    bool header;
};

std::vector<RowText> texts(const std::vector<PresetMenuRow>& rows)
{
    std::vector<RowText> out;
    // Separators become "---", so an expected list reads in the order of the menu.
    for (const PresetMenuRow& row : rows)
        out.push_back({row.separator ? "---" : row.text, row.id, row.enabled, row.header});
    return out;
}

void expectRows(const std::vector<PresetMenuRow>& rows, const std::vector<RowText>& expected)
{
    const auto got = texts(rows);
    // Stops here if the lengths differ, as the loop indexes both lists. A failed ASSERT leaves
    // just this helper, and the calling test runs on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].id, expected[i].id) << i;
        EXPECT_EQ(got[i].enabled, expected[i].enabled) << i;
        EXPECT_EQ(got[i].header, expected[i].header) << i;
    }
}

// The rows that close the menu while a factory preset is current: Rename and Delete are greyed
// out, but keep their ids 3 and 4.
const std::vector<RowText> actionsForFactory{{"---", 0, true, false},
                                             {"Save", 1, true, false},
                                             {"Save As\u2026", 2, true, false},
                                             {"Rename\u2026", 3, false, false},
                                             {"Delete\u2026", 4, false, false},
                                             {"Show Presets Folder", 5, true, false}};

TEST(PresetRows, HeadersForGroupsAndUsersThenTheActions)
{
    // A first preset of no group needs no header; one header per run of a group; users under USER once.
    const std::vector<presets::PresetEntry> list{
        entry("Plain", "factory.plain", "", false),     entry("Default", "factory.default", "Start", false),
        entry("Guitar", "factory.guitar", "Source", false), entry("Bass", "factory.bass", "Source", false),
        entry("Foo", "u.1", "", true),                  entry("Zed", "u.2", "", true)};
    // The current preset is a user's own, which enables Rename and Delete.
    auto rows = presetRows(list, "u.2", true, 0);
    // A preset's id is 100 plus its index in the list. Headers and separators have id 0 and do not
    // count: Guitar is the fifth row but the third preset, so 102.
    std::vector<RowText> expected{{"Plain", 100, true, false}, {"START", 0, true, true},
                                  {"Default", 101, true, false}, {"SOURCE", 0, true, true},
                                  {"Guitar", 102, true, false},  {"Bass", 103, true, false},
                                  {"USER", 0, true, true},       {"Foo", 104, true, false},
                                  {"Zed", 105, true, false},     {"---", 0, true, false},
                                  {"Save", 1, true, false},      {"Save As\u2026", 2, true, false},
                                  {"Rename\u2026", 3, true, false}, {"Delete\u2026", 4, true, false},
                                  {"Show Presets Folder", 5, true, false}};
    expectRows(rows, expected);
    // Row 8 is Zed, matched by its preset id "u.2". The tick must not show on Foo next to it.
    EXPECT_TRUE(rows[8].ticked);
    EXPECT_FALSE(rows[7].ticked);

    // No user presets: the USER header over a disabled line; unreadable files are counted.
    for (const auto& [count, line] :
         std::vector<std::pair<int, std::string>>{{1, "1 file could not be read"}, {3, "3 files could not be read"}})
    {
        // The counts 1 and 3 cover the singular and the plural wording.
        rows = presetRows({entry("Default", "factory.default", "Start", false)}, "factory.default", false,
                          static_cast<std::uint64_t>(count));
        expected = {{"START", 0, true, true},
                    {"Default", 100, true, false},
                    {"USER", 0, true, true},
                    {"No saved presets", 0, false, false},
                    {line, 0, false, false}};
        expected.insert(expected.end(), actionsForFactory.begin(), actionsForFactory.end());
        expectRows(rows, expected);
    }

    // The popup gives the disabled lines of id 0 the id -1 and shows headers as section headers.
    const auto lines = menuLines(presetPopup(rows));
    // The rows are still those of the last pass, with three unreadable files: row 3 is "No saved
    // presets", row 4 the count and row 5 the separator before the actions.
    ASSERT_EQ(lines.size(), rows.size());
    EXPECT_TRUE(lines[0].header);
    EXPECT_EQ(lines[3].id, -1);
    EXPECT_FALSE(lines[3].enabled);
    EXPECT_TRUE(lines[5].separator);
}

TEST(PresetMenu, OnAFreshUserFolderShowsNoSavedPresetsAndTheFactoryList)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    const auto lines = menuLines(editor.makePresetMenu());
    // 13 factory presets under three headers, then USER, "No saved presets" and the six action lines.
    ASSERT_EQ(lines.size(), 13u + 3u + 2u + 6u);
    EXPECT_EQ(lines[0].text, "START");
    EXPECT_TRUE(lines[0].header);
    EXPECT_EQ(lines[1].text, "Default");
    EXPECT_TRUE(lines[1].ticked);
    // The last eight lines are USER, "No saved presets" and the six actions, so USER is at 24 - 8
    // = 16.
    const std::size_t user = lines.size() - 8;
    EXPECT_EQ(lines[user].text, "USER");
    EXPECT_TRUE(lines[user].header);
    EXPECT_EQ(lines[user + 1].text, "No saved presets");
    EXPECT_FALSE(lines[user + 1].enabled);
    for (std::size_t i = 0; i < actionsForFactory.size(); ++i)
    {
        const MenuLine& line = lines[user + 2 + i];
        EXPECT_EQ(line.separator ? "---" : line.text, actionsForFactory[i].text);
        EXPECT_EQ(line.enabled, actionsForFactory[i].enabled) << line.text;
    }

    // A preset chosen from the menu becomes current and shows in the header.
    editor.runPresetMenuResult(100 + 9);
    EXPECT_EQ(bed.processor->presetController->currentName(), "Triplet Feel");
    // Id 109 is the tenth preset, index 9. It sets quantize to 6, the last of the seven choices,
    // 1/16T.
    EXPECT_EQ(plain(*bed.processor, "quantize"), 6.0f);
}

TEST(PresetMenu, ShowPresetsFolderHandsTheFolderToTheLauncher)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    Launches launches;
    const auto& launched = launches.seen;
    editor.runPresetMenuResult(5);
    const auto folder = bed.processor->presetController->userPresetFolder();
    // Checked before the folder is used, since the optional may be empty. The number of launches
    // is checked before indexing for the same reason.
    ASSERT_TRUE(folder.has_value());
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, platform::Launcher::Kind::Folder);
    EXPECT_EQ(launched[0].second, folder->string());
}

TEST(ProductRows, GoAroundTheMenusOwnRows)
{
    using zv::settings::Row;
    // Makes rows from text and id alone. The text "---" marks a separator, the same sign that the
    // order helper below writes out.
    const auto named = [](std::vector<std::pair<std::string, int>> rows)
    {
        std::vector<Row> made;
        for (auto& [text, id] : rows)
        {
            Row row;
            row.text = text;
            row.id = id;
            row.separator = text == "---";
            made.push_back(row);
        }
        return made;
    };
    const auto order = [](const std::vector<Row>& rows)
    {
        std::vector<std::string> out;
        for (const Row& row : rows)
            out.push_back(row.separator ? "---" : row.text);
        return out;
    };
    NurvoProcessor::VocalAlgoStatus vocals;

    std::vector<Row> rows = named({{"Zoom", 0}, {"Tooltips", 7}, {"---", 0}, {"About Nurvo", 4}, {"Nurvo 0.11.16", 6}});
    // The flag is the state of Adjust Settings on Load and ends up as its tick. The last argument
    // becomes the engine line.
    insertProductRows(rows, true, vocals, "SINGLE unavailable");
    // Tooltips and About serve as anchors: two rows go in after the one, the manual before the
    // other, and the engine line goes to the very end.
    EXPECT_EQ(order(rows), (std::vector<std::string>{"Zoom", "Tooltips", "Adjust Settings on Load", "Vocals", "---",
                                                     "User manual", "About Nurvo", "Nurvo 0.11.16",
                                                     "SINGLE unavailable"}));
    EXPECT_TRUE(rows[2].ticked);
    // The added rows have ids from 10001 up, far from the menu's own, so a result shows whose row
    // was chosen.
    EXPECT_EQ(rows[2].id, 10002);
    EXPECT_EQ(rows[5].id, 10001);
    EXPECT_EQ(rows.back().id, 10010);
    // The engine line is there to be read, so it cannot be chosen.
    EXPECT_FALSE(rows.back().enabled);
    ASSERT_EQ(rows[3].children.size(), 2u);
    EXPECT_EQ(rows[3].children[0].text, "Neural");
    EXPECT_TRUE(rows[3].children[0].ticked);
    EXPECT_TRUE(rows[3].children[1].enabled);

    // Without Tooltips and About the rows lead and the manual trails.
    rows = named({{"Zoom", 0}});
    vocals.current = 1;
    // Locked blocks just the switch to Neural, and the text says how to get it back. Algorithmic
    // is current and stays enabled.
    vocals.locked = true;
    insertProductRows(rows, false, vocals, "x");
    EXPECT_EQ(order(rows), (std::vector<std::string>{"Adjust Settings on Load", "Vocals", "Zoom", "User manual", "x"}));
    EXPECT_EQ(rows[1].children[0].text, "Neural (reopen the audio)");
    EXPECT_FALSE(rows[1].children[0].enabled);
    EXPECT_EQ(rows[1].children[1].text, "Algorithmic");
    EXPECT_TRUE(rows[1].children[1].ticked);
    EXPECT_TRUE(rows[1].children[1].enabled);

    // A busy session enables neither.
    rows = {};
    // Clears the lock from the case above, so that busy alone has to disable both choices.
    vocals = {};
    vocals.busy = true;
    insertProductRows(rows, false, vocals, "x");
    EXPECT_FALSE(rows[1].children[0].enabled);
    EXPECT_FALSE(rows[1].children[1].enabled);
}

TEST(ProductRows, EngineLine)
{
    // The parts are added one at a time to show which of them the text depends on: a set and at
    // least one model file are required, a version is optional.
    engine::EngineFiles files;
    EXPECT_EQ(singleEngineText(std::nullopt), "SINGLE unavailable");
    EXPECT_EQ(singleEngineText(files), "SINGLE unavailable");
    files.singleSet = "0123456789abcdef";
    EXPECT_EQ(singleEngineText(files), "SINGLE unavailable") << "a set without model files";
    files.singleModels.push_back({});
    // The first eight characters of the set's name are shown: 0123456789abcdef becomes 01234567.
    EXPECT_EQ(singleEngineText(files), "SINGLE / 01234567");
    files.version = "1.2.0";
    EXPECT_EQ(singleEngineText(files), "SINGLE 1.2.0 / 01234567");
}

TEST(ProductRows, TheEditorsSettingsMenuCarriesThemAndTheirChoicesAct)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    const auto rows = editor.settings().buildRows();
    std::vector<std::string> order;
    for (const auto& row : rows)
        order.push_back(row.separator ? "---" : row.text);
    // Checked first, because the slices below take five rows from each end.
    ASSERT_EQ(order.size(), 17u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{"Zoom", "Text Size", "Tooltips", "Adjust Settings on Load", "Vocals"}));
    EXPECT_EQ(std::vector<std::string>(order.end() - 5, order.end()),
              (std::vector<std::string>{"User manual", "About Nurvo", "---", "Nurvo 0.11.16", rows.back().text}));
    // Just the beginning is compared, since the rest depends on the engine found on the machine.
    EXPECT_EQ(rows.back().text.rfind("SINGLE", 0), 0u);

    // Adjust Settings on Load flips the option for every instance.
    const bool adjust = options::adjustOnLoad();
    // The option belongs to no single processor and outlives the bed, so the second call both
    // tests the way back and restores the old state.
    editor.settings().handleChoice(10002);
    EXPECT_EQ(options::adjustOnLoad(), !adjust);
    editor.settings().handleChoice(10002);
    EXPECT_EQ(options::adjustOnLoad(), adjust);

    // Without an analysis the vocal algorithm is the parameter's: the choice is one undoable step.
    const std::size_t steps = bed.processor->editSession.undoStack.size();
    // 10004 is the Algorithmic choice and sets the parameter to 1.
    editor.settings().handleChoice(10004);
    EXPECT_EQ(plain(*bed.processor, "vocalAlgo"), 1.0f);
    EXPECT_EQ(bed.processor->editSession.undoStack.size(), steps + 1);
    // Row 4 is Vocals and its child 1 is Algorithmic. The rows are built again to pick up the new
    // tick.
    EXPECT_TRUE(editor.settings().buildRows()[4].children[1].ticked);
}

TEST(UserManual, IsWrittenIntoTheUsersDataFolderAndOpenedThroughTheLauncher)
{
    EditorBed bed;
    NurvoEditor& editor = bed.open();
    Launches launches;
    const auto& launched = launches.seen;
    editor.runProductRow(10001);
    // XDG_DATA_HOME is the base folder for a user's data on Linux desktops. It has to be set when
    // this runs, as the expected path is built from it.
    const juce::File expected =
        juce::File(std::getenv("XDG_DATA_HOME")).getChildFile("Zorvane Sound/Nurvo/Manual/Nurvo_User_Manual.html");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, platform::Launcher::Kind::File);
    EXPECT_EQ(launched[0].second, expected.getFullPathName().toStdString());
    juce::MemoryBlock written;
    // The file is read back as raw bytes and must hold exactly the built-in text, which has to
    // begin as an HTML page.
    ASSERT_TRUE(expected.loadFileAsData(written));
    EXPECT_EQ(written.toString().toStdString(), std::string(manualText()));
    EXPECT_EQ(std::string(manualText()).rfind("<!DOCTYPE html>", 0), 0u);

    // Written again on every call, over whatever is there.
    expected.replaceWithText("old");
    EXPECT_EQ(writeManual(expected.getParentDirectory()), expected);
    // The size shows that the short "old" was replaced as a whole and not added to.
    EXPECT_EQ(expected.getSize(), static_cast<juce::int64>(manualText().size()));
}

TEST(UserManual, AFolderThatCannotBeMadeGivesNoFile)
{
    const nurvo::testing::ScratchFolder scratch("nurvo-manual-");
    // A plain file stands where a folder is needed, so making the folder fails whoever runs the
    // test.
    const juce::File blocker = juce::File(scratch.path().string()).getChildFile("file");
    blocker.replaceWithText("in the way");
    // A folder below a file cannot be made, and a file cannot serve as the folder itself. Both
    // give an empty juce::File, which tells the caller that nothing was written.
    EXPECT_EQ(writeManual(blocker.getChildFile("Manual")), juce::File());
    EXPECT_EQ(writeManual(blocker), juce::File());
}

} // namespace
} // namespace nurvo::ui
