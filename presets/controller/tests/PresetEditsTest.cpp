/*
 * Checks what saving, renaming and deleting do to the files in the user preset folder, and what
 * stays untouched when a call is refused. The fixture's saveListed saves and then reloads, so the
 * new file is in the list before a test overwrites, renames or deletes it. The tests then read the
 * file back from disk instead of relying on the controller's own view of it. A refused call must
 * report its status and leave the current preset as it was.
 */
#include "presets/controller/PresetController.h"

#include "engine/analysis/FileSystem.h"
#include "presets/ProductPresets.h"
#include "presets/controller/PresetStatus.h"
#include "presets/controller/tests/support/ControllerFixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace
{

using namespace nurvo::presets;
using nurvo::test::ControllerTest;

// Gives nullopt both for a file that cannot be read and for text that is no preset, so has_value()
// alone proves that a valid preset is on disk.
std::optional<zv::preset::Document> readBack(const std::filesystem::path& file)
{
    const auto read = zv::fs::readFile(file, 16384);
    if (read.status != zv::fs::ReadStatus::Ok)
        return std::nullopt;
    return readPreset(read.data);
}

// Looks at this folder alone, not at subfolders, and counts by extension, so files with other
// extensions do not show. The iterator throws if the folder is missing, so call it after a save
// has created it.
std::size_t presetFileCount(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        count += item.path().extension() == ".nurvopreset" ? 1 : 0;
    return count;
}

using PresetEdits = ControllerTest;

// The codes are plain numbers cast to the enum, so the table can also pass -1, which gets the same
// general sentence as 9.
TEST(PresetStatusText, EveryCodeHasItsMessage)
{
    // The sentences the editor shows the user, word for word.
    const std::pair<int, const char*> texts[] = {
        {0, ""},
        {1, "Choose a plain name of up to 64 characters, without slashes, colons, reserved device names, or "
            "leading or trailing spaces and dots."},
        {2, "That name is too long. Shorten it and try again."},
        {3, "A saved preset with that name already exists."},
        {4, "Factory presets cannot be changed. Use Save As to keep your own version."},
        {5, "No writable preset folder is available."},
        {6, "The current settings could not be stored as a preset."},
        {7, "A file or folder with that name is in the way, or the preset folder is not a regular folder."},
        {8, "The preset file could not be written or removed. Your saved presets are unchanged."},
        {9, "The preset could not be saved."},
        {-1, "The preset could not be saved."},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(statusMessage(static_cast<PresetStatus>(code)), text) << code;
    // Blanks, tabs and line ends go from both ends, while the space inside the name stays. A name
    // made of nothing else becomes empty.
    EXPECT_EQ(trimName(" \t My Lead\r\n"), "My Lead");
    EXPECT_EQ(trimName(" \t\r\n"), "");
}

TEST_F(PresetEdits, SaveAsStoresTheTrimmedNameWithTheCurrentValues)
{
    setPlain("sensitivity", 73.0f);
    ASSERT_EQ(saveListed("  My Lead\t"), PresetStatus::ok);
    const auto file = userPresets() / "My Lead.nurvopreset";
    const auto stored = readBack(file);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->info.name, "My Lead");
    EXPECT_EQ(stored->info.author, "User");
    EXPECT_EQ(stored->info.category, "User");
    EXPECT_EQ(stored->values, controller->currentValues());
    // The prefix "u." and 32 more characters make 34.
    EXPECT_EQ(stored->info.presetId.size(), 34u);
    EXPECT_EQ(stored->info.presetId.compare(0, 2, "u."), 0);
    // The struct keyword is needed because POSIX also has a function called stat, which hides the
    // plain type name.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(controller->currentName(), "My Lead");
    EXPECT_EQ(controller->currentId(), stored->info.presetId);
    EXPECT_TRUE(controller->currentIsUserPreset());
    EXPECT_FALSE(controller->isModified());
    // The lookup trims its argument as saving does, so a name typed with stray blanks still finds
    // the preset.
    EXPECT_TRUE(controller->userPresetExists(" My Lead "));
    EXPECT_FALSE(controller->userPresetExists("Other"));
    EXPECT_EQ(controller->userPresetFolder(), userPresets());
}

TEST_F(PresetEdits, NamesAreCheckedBeforeAnythingIsWritten)
{
    std::string ninetySevenBytes; // 40 characters in 97 bytes
    // 28 euro signs take 84 bytes, the accented letter 2 and the plain ones 11, which makes 97. At
    // 40 characters the name is well below 64, so its refusal shows that bytes are limited as well
    // as characters.
    for (int i = 0; i < 28; ++i)
        ninetySevenBytes += "\xE2\x82\xAC"; // the euro sign, three bytes
    ninetySevenBytes += "\xC3\xA9" + std::string(11, 'a');
    const struct
    {
        std::string name;
        PresetStatus expected;
    } cases[] = {
        {"con", PresetStatus::invalidName},
        {"CoN", PresetStatus::invalidName},
        {"lpt1.x", PresetStatus::invalidName},
        {"a/b", PresetStatus::invalidName},
        {"a:b", PresetStatus::invalidName},
        {"ends with a dot.", PresetStatus::invalidName},
        {" \t ", PresetStatus::invalidName},
        {std::string(65, 'x'), PresetStatus::nameTooLong},
        {ninetySevenBytes, PresetStatus::nameTooLong},
        {std::string(64, 'x'), PresetStatus::ok},
    };
    // Names of 64 and 65 letters mark both sides of the character limit. A device name is refused
    // in either case and also with an extension, as in lpt1.x. A name of blanks trims to nothing
    // and counts as invalid.
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(controller->saveAs(test.name), test.expected);
    }
    EXPECT_EQ(presetFileCount(userPresets()), 1u); // only the last one
    EXPECT_EQ(
        statusMessage(PresetStatus::invalidName),
        "Choose a plain name of up to 64 characters, without slashes, colons, reserved device names, or "
        "leading or trailing spaces and dots.");
}

TEST_F(PresetEdits, SaveAsOverAnExistingPresetKeepsItsIdentity)
{
    ASSERT_EQ(saveListed("Keep"), PresetStatus::ok);
    const std::string presetId = controller->currentId();
    // Selecting Sketch changes the current id, so the check after the second save proves that the
    // id came from the existing Keep preset. The id survives while the values become Sketch's.
    ASSERT_TRUE(controller->selectPreset(indexOf("Sketch")));
    ASSERT_EQ(saveListed("Keep"), PresetStatus::ok);
    EXPECT_EQ(controller->currentId(), presetId);
    const auto stored = readBack(userPresets() / "Keep.nurvopreset");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->values,
              controller->list()[static_cast<std::size_t>(indexOf("Sketch"))].document.values);
    EXPECT_EQ(stored->info.author, "User");

    // A file of that name that is no preset gets a new identity.
    std::filesystem::create_directories(userPresets());
    std::ofstream(userPresets() / "Junk.nurvopreset") << "not a preset";
    ASSERT_EQ(saveListed("Junk"), PresetStatus::ok);
    // There is no id to take over from the junk text. The file is still replaced, and reading it
    // back must now give a real preset.
    EXPECT_NE(controller->currentId(), presetId);
    EXPECT_TRUE(readBack(userPresets() / "Junk.nurvopreset").has_value());
}

TEST_F(PresetEdits, FactoryPresetsAreReadOnly)
{
    ASSERT_TRUE(controller->selectPreset(indexOf("Guitar")));
    EXPECT_EQ(controller->saveCurrent(), PresetStatus::factoryPreset);
    EXPECT_EQ(controller->renameCurrent("Mine"), PresetStatus::factoryPreset);
    // Deleting is refused like the other two edits, and Guitar stays current instead of falling
    // back to Default.
    EXPECT_EQ(controller->deleteCurrent(), PresetStatus::factoryPreset);
    EXPECT_EQ(controller->currentName(), "Guitar");
    EXPECT_FALSE(std::filesystem::exists(userPresets() / "Mine.nurvopreset"));
}

TEST_F(PresetEdits, SaveOverwritesTheCurrentUserPresetInPlace)
{
    ASSERT_EQ(saveListed("Live"), PresetStatus::ok);
    const std::string presetId = controller->currentId();
    // This edit lives in the parameter alone until saveCurrent writes it to the same file under
    // the same id, which also clears the modified state.
    setPlain("hold", 12.0f);
    EXPECT_TRUE(controller->isModified());
    ASSERT_EQ(controller->saveCurrent(), PresetStatus::ok);
    EXPECT_FALSE(controller->isModified());
    EXPECT_EQ(controller->currentId(), presetId);
    const auto stored = readBack(userPresets() / "Live.nurvopreset");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->values[field::hold], 12.0);
    EXPECT_EQ(presetFileCount(userPresets()), 1u);
}

TEST_F(PresetEdits, RenameMovesTheFileAndKeepsTheStoredValues)
{
    ASSERT_EQ(saveListed("Other"), PresetStatus::ok);
    ASSERT_EQ(saveListed("Old"), PresetStatus::ok);
    const std::string presetId = controller->currentId();
    // After trimming, this is the name of the other saved preset. Both refusals must leave Old as
    // the current name.
    EXPECT_EQ(controller->renameCurrent(" Other "), PresetStatus::nameExists);
    EXPECT_EQ(controller->renameCurrent("bad/name"), PresetStatus::invalidName);
    EXPECT_EQ(controller->currentName(), "Old");

    // An unsaved edit: the parameter holds 99 while the file still has 60. Renaming carries over
    // the stored values, so the new file has 60 and the preset stays modified. Writing the live
    // values would turn a rename into a hidden save.
    setPlain("sensitivity", 99.0f);
    ASSERT_EQ(controller->renameCurrent("New"), PresetStatus::ok);
    controller->reload(5000);
    EXPECT_FALSE(std::filesystem::exists(userPresets() / "Old.nurvopreset"));
    const auto stored = readBack(userPresets() / "New.nurvopreset");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->info.presetId, presetId);
    EXPECT_EQ(stored->values[field::sensitivity], 60.0);
    EXPECT_EQ(controller->currentName(), "New");
    EXPECT_TRUE(controller->isModified());
    EXPECT_TRUE(controller->currentIsUserPreset());

    // The same name rewrites the file where it is.
    ASSERT_EQ(controller->renameCurrent("New"), PresetStatus::ok);
    EXPECT_TRUE(std::filesystem::exists(userPresets() / "New.nurvopreset"));
    // These are Other and New. The preset's own name does not count as taken, and rewriting in
    // place adds no second file.
    EXPECT_EQ(presetFileCount(userPresets()), 2u);
}

TEST_F(PresetEdits, ARenameWhoseOldFileStaysTakesBackTheNewOne)
{
    ASSERT_EQ(saveListed("Stuck"), PresetStatus::ok);
    const std::string presetId = controller->currentId();
    // Something that is not a file now sits where the listed file was, so it cannot be removed.
    const auto old = userPresets() / "Stuck.nurvopreset";
    // There is no reload after the swap, so the controller still lists the old path as its preset
    // file and meets the directory only during the rename.
    std::filesystem::remove(old);
    std::filesystem::create_directory(old);
    EXPECT_EQ(controller->renameCurrent("Moved"), PresetStatus::writeFailed);
    // If Moved stayed on disk next to an entry still called Stuck, a failed rename would leave a
    // second copy of the preset behind.
    EXPECT_FALSE(std::filesystem::exists(userPresets() / "Moved.nurvopreset"));
    EXPECT_TRUE(std::filesystem::is_directory(old));
    EXPECT_EQ(controller->currentName(), "Stuck");
    EXPECT_EQ(controller->currentId(), presetId);
}

TEST_F(PresetEdits, DeleteRemovesTheFileAndFallsBackToDefault)
{
    ASSERT_EQ(saveListed("Gone"), PresetStatus::ok);
    ASSERT_EQ(controller->deleteCurrent(), PresetStatus::ok);
    EXPECT_FALSE(std::filesystem::exists(userPresets() / "Gone.nurvopreset"));
    EXPECT_EQ(controller->currentName(), "Default");
    // The fallback is the first list entry itself: findPreset returns a pointer into the list, so
    // the addresses can be compared.
    EXPECT_EQ(controller->findPreset(controller->currentId()), &controller->list()[0]);

    // A file already removed by hand counts as deleted.
    ASSERT_EQ(saveListed("By Hand"), PresetStatus::ok);
    // The list still has the entry, but its file is gone. Deleting aims at having no file, so this
    // must not end as an error that leaves the entry current.
    std::filesystem::remove(userPresets() / "By Hand.nurvopreset");
    ASSERT_EQ(controller->deleteCurrent(), PresetStatus::ok);
    EXPECT_EQ(controller->currentName(), "Default");
}

TEST_F(PresetEdits, ALinkInPlaceOfThePresetFileIsNotFollowed)
{
    ASSERT_EQ(saveListed("Linked"), PresetStatus::ok);
    const auto file = userPresets() / "Linked.nurvopreset";
    const auto outside = scratch / "outside.txt";
    std::ofstream(outside) << "keep me";
    std::filesystem::remove(file);
    // The link takes the exact path of the listed preset. Writing through it would overwrite
    // outside.txt, so saving and deleting must both stop at the link and leave Linked current.
    std::filesystem::create_symlink(outside, file);
    EXPECT_EQ(controller->saveCurrent(), PresetStatus::pathInTheWay);
    EXPECT_EQ(controller->deleteCurrent(), PresetStatus::pathInTheWay);
    EXPECT_EQ(controller->currentName(), "Linked");
    std::ifstream kept(outside);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
}

TEST_F(PresetEdits, WithoutAPresetFolderSaveAsHasNowhereToWrite)
{
    std::ofstream(scratch / "blocked") << "a file where the folders would be";
    // Both variables now point at a regular file, below which no folder can be created. The two
    // guards are named objects, so they last until the test ends. The controller was built earlier
    // with usable folders, so the missing folder shows that the environment is read again at the
    // call.
    const nurvo::testing::ScopedEnvironment noUser("XDG_DATA_HOME", (scratch / "blocked").c_str());
    const nurvo::testing::ScopedEnvironment noMachine("XDG_DATA_DIRS", (scratch / "blocked").c_str());
    EXPECT_FALSE(controller->userPresetFolder().has_value());
    EXPECT_EQ(controller->saveAs("Mine"), PresetStatus::noWritableFolder);
    EXPECT_FALSE(controller->userPresetExists("Mine"));
    EXPECT_EQ(controller->currentName(), "Default");
}

TEST_F(PresetEdits, TwoInstancesSeeEachOthersPresetsAfterAReload)
{
    nurvo::test::ParameterHost otherHost;
    PresetController other(otherHost.parameters, otherHost);
    ASSERT_EQ(saveListed("Shared"), PresetStatus::ok);
    // The second controller has its own list and picks up the new file through its own reload. It
    // lands at index 13, right after the factory presets, with the id that the first controller
    // stored.
    other.reload(5000);
    ASSERT_EQ(other.list().size(), 14u);
    EXPECT_EQ(other.list()[13].document.info.name, "Shared");
    EXPECT_EQ(other.list()[13].document.info.presetId, controller->currentId());
}

} // namespace
