/*
 * Drives a preset controller from outside and checks which preset it reports as current, when that
 * preset counts as modified, what the host hears on a selection, and how saved state and files on
 * disk feed into it. ControllerTest gives each test its own controller, host and scratch folders,
 * so nothing carries over between tests. A file written to disk is not in the list until reload,
 * which sets the order in the tests: write, reload, check. The expected sizes and indexes rest on
 * 13 factory presets heading the list, so user presets start at index 13.
 */
#include "presets/controller/PresetController.h"

#include "presets/FileStore.h"
#include "presets/ProductPresets.h"
#include "presets/controller/tests/support/ControllerFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using namespace nurvo::presets;
using nurvo::test::ControllerTest;

std::vector<double> defaults()
{
    std::vector<double> values;
    for (const auto& spec : schemaFields().fields)
        values.push_back(spec.defaultValue);
    return values;
}

// A user preset file as another instance (or an earlier session) left it.
void writeUserPreset(const std::filesystem::path& folder, const std::string& stem,
                     const std::string& presetId, const std::string& name, std::vector<double> values)
{
    std::filesystem::create_directories(folder);
    const auto document = zv::preset::makeDocument(productSchema(), "main", std::move(values),
                                                   {presetId, name, "User", "User"});
    const auto text = zv::preset::writeDocument(productSchema(), document, {});
    // A failed ASSERT leaves this helper but not the calling test, which then goes on without the
    // file and fails at its own checks.
    ASSERT_TRUE(text.has_value());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and complete for the next scan.
    std::ofstream(folder / (stem + ".nurvopreset"), std::ios::binary) << *text;
}

TEST_F(ControllerTest, AFreshControllerShowsDefaultUntilAParameterMoves)
{
    EXPECT_EQ(controller->currentId(), "factory.default");
    EXPECT_EQ(controller->currentName(), "Default");
    EXPECT_EQ(controller->currentIndex(), 0);
    EXPECT_FALSE(controller->currentIsUserPreset());
    EXPECT_FALSE(controller->isModified());
    EXPECT_EQ(controller->currentValues(), defaults());
    ASSERT_EQ(controller->list().size(), 13u);
    EXPECT_EQ(controller->list()[9].document.info.name, "Triplet Feel");
    EXPECT_EQ(controller->list()[9].group, "Style");
    // Before the first reload there is no catalog, although the list already holds the factory
    // presets; callers must allow for null.
    EXPECT_EQ(controller->catalog(), nullptr);
    EXPECT_NE(controller->findPreset("factory.sketch"), nullptr);
    EXPECT_EQ(controller->findPreset("u.nothing"), nullptr);

    // Modified is a comparison of values, not a record of edits: 61 differs from the default 60,
    // and going back to 60 clears it.
    setPlain("sensitivity", 61.0f);
    EXPECT_TRUE(controller->isModified());
    setPlain("sensitivity", 60.0f);
    EXPECT_FALSE(controller->isModified());
    // Parameters outside the preset never make it modified.
    setPlain("volumeAudio", -6.0f);
    EXPECT_FALSE(controller->isModified());
}

// Only fields whose value really changes are reported: none for Default over the defaults, three
// for Triplet Feel. The log also fixes the order: all gestures begin, the values change, the
// gestures end, then comes one program notice. Sent field by field, the selection would look like
// several separate edits.
TEST_F(ControllerTest, SelectingAPresetChangesItsFieldsInOneGestureAndTellsTheHostOnce)
{
    log.events.clear();
    ASSERT_TRUE(controller->selectPreset(0)); // Default over the defaults
    EXPECT_EQ(log.events, std::vector<std::string>{"program"});

    log.events.clear();
    const int triplet = indexOf("Triplet Feel");
    ASSERT_TRUE(controller->selectPreset(triplet));
    const std::string minLength = std::to_string(hostIndex("minLength"));
    const std::string quantize = std::to_string(hostIndex("quantize"));
    const std::string soundMusic = std::to_string(hostIndex("soundMusic"));
    const std::vector<std::string> expected{"begin " + minLength,  "begin " + quantize,
                                            "begin " + soundMusic, "change " + minLength,
                                            "change " + quantize,  "change " + soundMusic,
                                            "end " + minLength,    "end " + quantize,
                                            "end " + soundMusic,   "program"};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(controller->currentValues(),
              controller->list()[static_cast<std::size_t>(triplet)].document.values);
    EXPECT_EQ(controller->currentName(), "Triplet Feel");
    EXPECT_EQ(controller->currentIndex(), triplet);
    EXPECT_FALSE(controller->isModified());

    log.events.clear();
    // The size is one past the last valid index. A refused index must leave no event and keep the
    // earlier selection.
    const int size = static_cast<int>(controller->list().size());
    EXPECT_FALSE(controller->selectPreset(size));
    EXPECT_FALSE(controller->selectPreset(-1));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(controller->currentName(), "Triplet Feel");
}

TEST_F(ControllerTest, SnappingKeepsValuesToWhatTheParametersHold)
{
    // In order: -5 rises to 0, 9999 comes down to 500, 6.7 becomes 6 and not 7, 42 comes down to
    // 9, 3 and 7 stay, and 60.4 becomes 60.
    const auto snapped = controller->snapValues({-5.0, 9999.0, 6.7, 42.0, 3.0, 7.0, 60.4, 123.0});
    const std::vector<double> expected{0.0, 500.0, 6.0,  9.0,
                                       3.0, 7.0,   60.0, 123.0}; // the last has no parameter
    EXPECT_EQ(snapped, expected);
}

// One saved state and the preset it should lead to. A null key is left out of the state
// altogether, which is a different case from an empty string.
struct RestoreCase
{
    const char* label;
    const char* presetId;
    const char* presetName;
    bool modified;
    std::string expectedId;
    std::string expectedName;
};

// Id and name are judged together: a malformed id or a name of 97 bytes sends the whole pair to
// Default. An empty name is no error, since the id then serves as the name. The id u.abc is
// accepted although the list has no such preset.
TEST_F(ControllerTest, RestoringRefusesBadKeysAndFillsAMissingName)
{
    const std::string longName(97, 'n');
    const RestoreCase cases[] = {
        {"no keys", nullptr, nullptr, false, "factory.default", "Default"},
        {"upper case", "u.ABC", "Mine", false, "factory.default", "Default"},
        {"leading dot", ".hidden", "Mine", false, "factory.default", "Default"},
        {"name too long", "u.abc", longName.c_str(), false, "factory.default", "Default"},
        {"empty name", "u.abc", "", false, "u.abc", "u.abc"},
        {"plain", "factory.sketch", "Sketch", false, "factory.sketch", "Sketch"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.label);
        // Starting from Guitar makes a fallback to Default visible; from a fresh controller it
        // would look the same as a restore that did nothing.
        ASSERT_TRUE(controller->selectPreset(indexOf("Guitar")));
        juce::ValueTree state("NurvoState");
        if (test.presetId != nullptr)
            state.setProperty("presetId", test.presetId, nullptr);
        if (test.presetName != nullptr)
            state.setProperty("presetName", juce::String::fromUTF8(test.presetName), nullptr);
        state.setProperty("presetModified", test.modified, nullptr);
        const auto before = controller->currentValues();
        controller->restoreState(state);
        EXPECT_EQ(controller->currentId(), test.expectedId);
        EXPECT_EQ(controller->currentName(), test.expectedName);
        EXPECT_EQ(controller->currentValues(), before); // restoring never moves a parameter
    }
}

TEST_F(ControllerTest, TheModifiedFlagSurvivesASaveAndLoad)
{
    ASSERT_TRUE(controller->selectPreset(indexOf("Sketch")));
    juce::ValueTree state("NurvoState");
    controller->saveState(state);
    EXPECT_EQ(state.getProperty("presetId").toString(), "factory.sketch");
    EXPECT_EQ(state.getProperty("presetName").toString(), "Sketch");
    EXPECT_FALSE(static_cast<bool>(state.getProperty("presetModified")));

    // Unmodified when saved: whatever the parameters hold now counts as the preset.
    setPlain("sensitivity", 90.0f);
    // Sensitivity went to 90 after the save, away from Sketch's 50. With the flag false, 90 is
    // accepted as the unmodified state and not compared with Sketch.
    controller->restoreState(state);
    EXPECT_EQ(controller->currentName(), "Sketch");
    EXPECT_FALSE(controller->isModified());

    // Modified when saved: modified exactly when the values differ from the preset's.
    state.setProperty("presetModified", true, nullptr);
    // With the flag true the stored preset decides: 90 against 50 is modified, and once the
    // parameter is back at 50 the same state restores as unmodified.
    controller->restoreState(state);
    EXPECT_TRUE(controller->isModified());
    setPlain("sensitivity", 50.0f);
    controller->restoreState(state);
    EXPECT_FALSE(controller->isModified());
}

// A state can name a user preset that is not in the list yet. The name then comes from the state,
// the index is -1, and the saved modified flag stands until there are values to compare with.
TEST_F(ControllerTest, ARestoredUserPresetIsModifiedUntilTheListFindsIt)
{
    // Only the first value, sensitivity at 70, differs from the defaults, so setting that one
    // parameter makes the controller match the whole file.
    writeUserPreset(userPresets(), "Mine", "u.0123456789abcdef0123456789abcdef", "Mine",
                    {70, 20, 0, 0, 0, 7, 50});
    setPlain("sensitivity", 70.0f);
    juce::ValueTree state("NurvoState");
    state.setProperty("presetId", "u.0123456789abcdef0123456789abcdef", nullptr);
    state.setProperty("presetName", "Mine", nullptr);
    state.setProperty("presetModified", true, nullptr);
    controller->restoreState(state);
    EXPECT_EQ(controller->currentName(), "Mine");
    EXPECT_EQ(controller->currentIndex(), -1);
    EXPECT_TRUE(controller->isModified());

    controller->reload(5000);
    ASSERT_EQ(controller->list().size(), 14u);
    EXPECT_TRUE(controller->currentIsUserPreset());
    EXPECT_FALSE(controller->isModified()); // the real comparison now
    setPlain("hold", 10.0f);
    EXPECT_TRUE(controller->isModified());
}

TEST_F(ControllerTest, UserPresetsFollowTheFactoryPresetsInNameOrder)
{
    // Alpha lies in the machine folder and zeta in the user folder, yet Alpha comes first: names
    // are sorted across folders, giving indexes 13 and 14.
    writeUserPreset(userPresets(), "zeta", "u.00000000000000000000000000000001", "zeta", defaults());
    writeUserPreset(machinePresets(), "Alpha", "u.00000000000000000000000000000002", "Alpha", defaults());
    controller->reload(5000);
    const auto& list = controller->list();
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list[0].document.info.name, "Default");
    EXPECT_EQ(list[13].document.info.name, "Alpha");
    EXPECT_EQ(list[14].document.info.name, "zeta");
    EXPECT_TRUE(list[13].user);
    EXPECT_TRUE(list[13].group.empty());
    EXPECT_EQ(list[13].path, machinePresets() / "Alpha.nurvopreset");
    EXPECT_EQ(controller->catalog()->stats.skipped, 0u);
    ASSERT_TRUE(controller->selectPreset(14));
    EXPECT_TRUE(controller->currentIsUserPreset());

    // An unchanged catalog leaves the list as it is.
    const auto* first = &list[13];
    // The address of an entry shows that nothing was replaced, so pointers into the list outlive a
    // rebuild with the same catalog.
    controller->rebuildList(controller->catalog());
    EXPECT_EQ(&controller->list()[13], first);
}

TEST_F(ControllerTest, ControllersShareOneLibraryWhileAnyHoldsIt)
{
    std::weak_ptr<UserLibrary> watched;
    {
        nurvo::test::ParameterHost otherHost;
        PresetController other(otherHost.parameters, otherHost);
        const auto library = controller->userLibrary();
        EXPECT_EQ(other.userLibrary(), library);
        EXPECT_EQ(library->folderList(),
                  (std::vector<std::filesystem::path>{userPresets(), machinePresets()}));
        watched = library;

        // Removals stay inside the preset folder that holds the file.
        std::filesystem::create_directories(userPresets());
        EXPECT_EQ(library->rootFor(userPresets() / "sub" / "a.nurvopreset"), userPresets());
        // This path begins with the user folder but leads out of it, so comparing prefixes would
        // give the wrong root. A file outside both preset folders gets its own parent as root.
        EXPECT_EQ(library->rootFor(userPresets() / ".." / "a.nurvopreset"), userPresets() / "..");
        EXPECT_EQ(library->rootFor(scratch / "elsewhere" / "a.nurvopreset"), scratch / "elsewhere");
    }
    EXPECT_FALSE(watched.expired()); // this fixture's controller still holds it
    // The second controller and the local library pointer ended with the block, so this drops the
    // last holder. The weak_ptr watches without being one.
    controller.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
