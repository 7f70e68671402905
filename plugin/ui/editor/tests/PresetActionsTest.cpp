/*
 * Runs the preset menu's save, save as, rename and delete against real files in the user preset
 * folder. A menu result opens the dialog or acts at once; the test answers the dialog, and the
 * message loop must then run, because confirming only posts the step. Tests compare the dialog,
 * the controller's current preset, the files on disk and the number of host notices. The results
 * used are 1 for save, 2 for save as, 3 for rename and 4 for delete.
 */
#include "plugin/ui/editor/PresetDialog.h"
#include "plugin/ui/editor/tests/support/EditorBed.h"
#include "testing/MessageLoop.h"
#include "zvui/components/Buttons.h"
#include "zvui/components/HeaderBar.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nurvo::ui
{
namespace
{

using testing::EditorBed;

// Counts the host notifications that say only the plug-in's own state changed.
class HostDisplay : public juce::AudioProcessorListener
{
  public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A notice that also reports changed parameter info or a changed program is not counted,
        // so the expected counts also rule out notices that claim too much.
        if (details.nonParameterStateChanged && !details.parameterInfoChanged && !details.programChanged)
            ++stateChanges;
    }
    // Runs on through the whole test, so later checks expect running totals or compare with a
    // value taken earlier.
    int stateChanges = 0;
};

class PresetActions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        editor = &bed.open();
        // Added after the editor is open, so notices sent during opening are not counted.
        bed.processor->addListener(&host);
        folder = *bed.processor->presetController->userPresetFolder();
    }
    // host is declared after bed and so is destroyed before it. Without this the processor would
    // keep a pointer to a dead listener.
    void TearDown() override { bed.processor->removeListener(&host); }

    // Goes through the editor at each call, so it must not be used after bed.close().
    PresetDialog& dialog() { return *editor->views().presetDialog; }
    presets::PresetController& presets() { return *bed.processor->presetController; }

    // Runs the message loop until the deferred preset step has run (or was dropped).
    static void runMessages() { ASSERT_TRUE(nurvo::testing::runPostedMessages()); }

    // Replaces whatever name the dialog proposed, confirms it and runs the posted step, so the
    // result can be checked as soon as this returns.
    void enter(const std::string& name)
    {
        dialog().nameField().setText(name);
        dialog().confirm();
        runMessages();
    }

    // The same for questions that have no name to fill in.
    void confirm()
    {
        dialog().confirm();
        runMessages();
    }

    std::filesystem::path file(const std::string& name) const { return folder / (name + ".nurvopreset"); }

    // Saves the current settings as a new user preset through the menu.
    void saveAs(const std::string& name)
    {
        editor->runPresetMenuResult(2);
        enter(name);
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with the
        // failure recorded.
        ASSERT_FALSE(dialog().isOpen());
    }

    EditorBed bed;
    NurvoEditor* editor = nullptr;
    HostDisplay host;
    std::filesystem::path folder;
};

TEST_F(PresetActions, SaveAsCreatesTheFileMakesItCurrentAndTellsTheHost)
{
    // Save on a factory preset asks for a name first.
    editor->runPresetMenuResult(1);
    ASSERT_TRUE(dialog().isOpen());
    EXPECT_EQ(dialog().request().title, "Save Preset");
    EXPECT_EQ(dialog().request().confirmText, "Save");
    // The factory preset's own name is not proposed.
    EXPECT_EQ(dialog().request().value, "");

    // Blanks and tabs around the name are dropped, so the file and the preset are both called
    // "Foo".
    enter("  Foo\t");
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_TRUE(std::filesystem::exists(file("Foo")));
    EXPECT_EQ(presets().currentName(), "Foo");
    EXPECT_TRUE(presets().currentIsUserPreset());
    EXPECT_EQ(host.stateChanges, 1);
    // The header takes up the new name on the editor's tick, not during the save.
    editor->tick();
    EXPECT_EQ(editor->views().header->presetButton().text(), "Foo");

    // The menu now lists it under USER, ticked, with Rename and Delete enabled.
    const auto rows = editor->presetMenuRows();
    const auto foo = std::find_if(rows.begin(), rows.end(), [](const PresetMenuRow& r) { return r.text == "Foo"; });
    ASSERT_NE(foo, rows.end());
    EXPECT_TRUE(foo->ticked);
    // Foo is the only user preset here, so its heading is the row directly above it.
    EXPECT_EQ((foo - 1)->text, "USER");
    // Counted from the end, so the number of presets listed above does not matter.
    EXPECT_TRUE(rows[rows.size() - 3].enabled);
    EXPECT_TRUE(rows[rows.size() - 2].enabled);
}

TEST_F(PresetActions, TheSameNameFromAnotherPresetAsksBeforeReplacing)
{
    saveAs("Foo");
    const std::string fooId = presets().currentId();
    // Moves away from Foo, since saving under the current preset's own name would not ask.
    ASSERT_TRUE(presets().selectPreset(9));
    editor->runPresetMenuResult(2);
    enter("Foo");
    ASSERT_TRUE(dialog().isOpen());
    // The same dialog has gone from the name request to a question with OK and CANCEL and no
    // field.
    EXPECT_EQ(dialog().request().kind, 1);
    EXPECT_EQ(dialog().request().title, "Replace Preset?");
    EXPECT_EQ(dialog().request().message, "A saved preset named \"Foo\" already exists.");
    EXPECT_EQ(dialog().request().confirmText, "Replace");
    EXPECT_EQ(presets().currentName(), "Triplet Feel") << "nothing saved before the answer";

    confirm();
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_EQ(presets().currentName(), "Foo");
    EXPECT_EQ(presets().currentId(), fooId) << "the replaced preset keeps its identity";
    // One notice for the first save and one for the replacement; the question itself adds none.
    EXPECT_EQ(host.stateChanges, 2);

    // Keeping the current user preset's own name saves over it without the question.
    editor->runPresetMenuResult(2);
    // For a user preset the current name is proposed, unlike for a factory preset.
    EXPECT_EQ(dialog().request().value, "Foo");
    enter("Foo");
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_EQ(host.stateChanges, 3);
}

TEST_F(PresetActions, ABadNameKeepsTheDialogOpenWithItsError)
{
    // 33 characters of three bytes each: short enough for the field, too long for a file name.
    std::string euros;
    for (int i = 0; i < 33; ++i)
        euros += "\u20ac";
    for (const std::string& name : {std::string("a/b"), std::string(""), euros})
    {
        editor->runPresetMenuResult(2);
        enter(name);
        ASSERT_TRUE(dialog().isOpen()) << name;
        EXPECT_EQ(dialog().request().title, "Save Preset");
        // The euro name has 33 * 3 = 99 bytes and is over 96. "a/b" with 3 bytes and the empty
        // name with 0 are refused as invalid instead.
        const auto expected = name.size() > 96 ? presets::PresetStatus::nameTooLong : presets::PresetStatus::invalidName;
        EXPECT_EQ(dialog().errorText(), presets::statusMessage(expected));
        // The refused name left the dialog open, so it is closed before the next round asks again.
        dialog().close();
    }
    // is_empty throws for a missing path, so the folder itself has to exist even though nothing
    // was saved.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(host.stateChanges, 0);
}

TEST_F(PresetActions, RenameMovesTheFileAndDeleteRemovesIt)
{
    // A factory preset cannot be renamed or deleted: nothing asks.
    editor->runPresetMenuResult(3);
    editor->runPresetMenuResult(4);
    EXPECT_FALSE(dialog().isOpen());

    saveAs("Foo");
    editor->runPresetMenuResult(3);
    EXPECT_EQ(dialog().request().title, "Rename Preset");
    EXPECT_EQ(dialog().request().confirmText, "Rename");
    enter("Bar");
    EXPECT_FALSE(dialog().isOpen());
    // Checked together with the new file: a rename that copied would leave both.
    EXPECT_FALSE(std::filesystem::exists(file("Foo")));
    EXPECT_TRUE(std::filesystem::exists(file("Bar")));
    EXPECT_EQ(presets().currentName(), "Bar");

    editor->runPresetMenuResult(4);
    ASSERT_TRUE(dialog().isOpen());
    EXPECT_EQ(dialog().request().title, "Delete Preset?");
    EXPECT_EQ(dialog().request().message, "\"Bar\" will be removed from your saved presets. The current settings "
                                          "stay as they are.");
    EXPECT_EQ(dialog().request().confirmText, "Delete");
    confirm();
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_FALSE(std::filesystem::exists(file("Bar")));
    // With its file gone the preset can no longer be current, and the name falls back to
    // "Default".
    EXPECT_EQ(presets().currentName(), "Default");
}

TEST_F(PresetActions, DeleteAfterAnotherPresetBecameCurrentRemovesNothing)
{
    saveAs("Foo");
    // saveAs has already sent its notice, so the count is compared from here.
    const int changes = host.stateChanges;
    editor->runPresetMenuResult(4);
    ASSERT_TRUE(dialog().isOpen());
    // Changes the current preset while the question about Foo is open. The answer must then delete
    // neither Foo nor the newly chosen preset.
    ASSERT_TRUE(presets().selectPreset(3));
    confirm();
    EXPECT_FALSE(dialog().isOpen());
    EXPECT_TRUE(std::filesystem::exists(file("Foo")));
    EXPECT_EQ(presets().currentName(), "Guitar");
    EXPECT_EQ(host.stateChanges, changes + 1) << "refreshed as after a change";
}

TEST_F(PresetActions, AFailedSaveInPlaceShowsItsMessage)
{
    saveAs("Foo");
    // The preset's file is replaced by a folder: saving over it cannot succeed.
    std::filesystem::remove(file("Foo"));
    std::filesystem::create_directory(file("Foo"));
    // Foo is a user preset, so this saves in place without asking for a name, and the failure
    // shows without running the message loop.
    editor->runPresetMenuResult(1);
    ASSERT_TRUE(dialog().isOpen());
    EXPECT_EQ(dialog().request().kind, 2);
    EXPECT_EQ(dialog().request().title, "Preset Not Saved");
    EXPECT_NE(dialog().request().message, "");
    EXPECT_EQ(dialog().request().confirmText, "OK");
    confirm();
    EXPECT_FALSE(dialog().isOpen());
}

TEST_F(PresetActions, AStepCutOffByClosingNeverRuns)
{
    editor->runPresetMenuResult(2);
    dialog().nameField().setText("Foo");
    dialog().confirm();
    // The confirmed step is posted but has not run yet when the editor goes away.
    bed.close();
    // Handles the message that was left over: it must neither save nor reach for the closed
    // editor.
    runMessages();
    EXPECT_FALSE(std::filesystem::exists(file("Foo")));
}

} // namespace
} // namespace nurvo::ui
