/*
 * Runs the preset file functions against a real folder on disk: name rules, saving, removing,
 * folder checks and the choice of the standard folders. The fixture saves into a "Presets" folder
 * below its scratch folder, and that folder does not exist until a save or the test creates it.
 * Refusals are judged twice, by the result code and by what is left on disk. Faults in the middle
 * of a write are produced through hooks, which the options refer to by pointer, so the hooks must
 * outlive the save.
 */
#include "presets/FileStore.h"

#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"
#include "testing/TextFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace
{

using namespace zv::preset;
using nurvo::testing::readText;
using nurvo::testing::ScratchFolder;
using nurvo::testing::writeText;
namespace stdfs = std::filesystem;

// Temporary files of a save have names that start with a dot, so a count of 0 shows that none was
// left behind. The iterator throws if the folder does not exist and skips "." and "..".
int hiddenFilesIn(const stdfs::path& folder)
{
    int count = 0;
    for (const auto& entry : stdfs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            ++count;
    return count;
}

SaveOptions presetOptions()
{
    SaveOptions options;
    options.maxBytes = 16384;
    options.maxStemBytes = 16;
    options.fileMode = 0600;
    return options;
}

TEST(PresetNames, StemRule)
{
    // Device names of Windows are refused in any letter case and also with something after a dot,
    // as in "con.backup". The superscript digits one, two and three count as digits there; the
    // acute accent shares their first byte C2 and is allowed, so both bytes matter. "com10" and
    // "lpt" pass because a reserved name has exactly one digit.
    const std::pair<std::string, bool> cases[] = {
        {"Warm Pad", true},
        {"con", false},
        {"CON", false},
        {"con.backup", false},
        {"com1", false},
        {"LPT9", false},
        {"com0", false},
        {"com\xC2\xB2", false},
        {"lpt\xC2\xB9", false},
        {"Com\xC2\xB3.x", false},
        {"com\xC2\xB4", true},
        {"console", true},
        {"com10", true},
        {"lpt", true},
        {"conin$", false},
        {"CONOUT$", false},
        {"nul.txt", false},
        {" lead", false},
        {"trail ", false},
        {".hidden", false},
        {"ends.", false},
        {"a/b", false},
        {"a:b", false},
        {"a|b", false},
        {"a\\b", false},
        {"a*b", false},
        {"a?b", false},
        {"a<b>", false},
        {"a\"b", false},
        {"tab\there", false},
        {"del\x7F", false},
        {"", false},
        {std::string(16, 'x'), true},
        {std::string(17, 'x'), false},
        {"Caf\xC3\xA9 Cr\xC3\xA8me", true},
        {"bad\xC3", false},
        {"a.b", true},
    };
    for (const auto& [stem, valid] : cases)
        EXPECT_EQ(isValidStem(stem, 16), valid) << stem;
    // Only ASCII letters change. The two bytes of the accented capital stay as they are, which
    // keeps the UTF-8 intact.
    EXPECT_EQ(toLowerAscii("AbC\xC3\x89z"), "abc\xC3\x89z");
}

TEST(PresetNames, PathStartsWithComparesWholeElements)
{
    EXPECT_TRUE(pathStartsWith("/a/b/c", "/a/b"));
    EXPECT_TRUE(pathStartsWith("/a/b/c", "/a/b/"));
    EXPECT_TRUE(pathStartsWith("/a/b", "/a/b"));
    // A comparison of plain text would accept this one, as "/a/bc" begins with the characters
    // "/a/b".
    EXPECT_FALSE(pathStartsWith("/a/bc", "/a/b"));
    EXPECT_FALSE(pathStartsWith("/a", "/a/b"));
    EXPECT_FALSE(pathStartsWith("a/b", "/a"));
}

class PresetFiles : public ::testing::Test
{
  protected:
    stdfs::path folder() const { return scratch / "Presets"; }
    stdfs::path fileNamed(const std::string& name) const { return folder() / name; }

    // An empty optional stands for a text that could not be produced, so the outcome of a writer
    // can be passed in without a check. By default there is no verification.
    SaveResult save(const std::string& stem, std::optional<std::string> text, const TextCheck& verify = {},
                    const SaveOptions& options = presetOptions())
    {
        return savePresetFile(folder(), stem, ".tp", text, verify, options);
    }

    ScratchFolder scratch;
};

TEST_F(PresetFiles, SavesAtomicallyWithOwnerOnlyAccessAndReadsBack)
{
    std::string seen;
    ASSERT_EQ(save("Warm", "one\n",
                   [&](std::string_view back)
                   {
                       // Copies the text, since a view need not stay valid once the check has
                       // returned.
                       seen = back;
                       return true;
                   }),
              SaveResult::saved);
    EXPECT_EQ(seen, "one\n");
    EXPECT_EQ(readText(fileNamed("Warm.tp")), "one\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat(fileNamed("Warm.tp").c_str(), &info), 0);
    // The mask removes the file type and leaves the permission bits, read and write for the owner
    // only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(save("Warm", "two\n"), SaveResult::saved);
    EXPECT_EQ(readText(fileNamed("Warm.tp")), "two\n");
    EXPECT_EQ(hiddenFilesIn(folder()), 0);
    EXPECT_TRUE(presetFileExists(folder(), "Warm", ".tp", 16));
    EXPECT_FALSE(presetFileExists(folder(), "Cold", ".tp", 16));
    // A name that breaks the stem rule is reported as not existing, without an error.
    EXPECT_FALSE(presetFileExists(folder(), "con", ".tp", 16));
    // Whatever occupies the path counts as existing, even a folder, because a save could not use
    // that name either.
    stdfs::create_directory(fileNamed("Dir.tp"));
    EXPECT_TRUE(presetFileExists(folder(), "Dir", ".tp", 16));
}

TEST_F(PresetFiles, RefusesNamesTextsAndPathsInTheWay)
{
    EXPECT_EQ(save("a/b", "x"), SaveResult::invalidName);
    EXPECT_EQ(save("Warm", std::nullopt), SaveResult::notStorable);
    SaveOptions small = presetOptions();
    // The limit is inclusive: four bytes are refused, three are saved.
    small.maxBytes = 3;
    EXPECT_EQ(save("Warm", "four", {}, small), SaveResult::notStorable);
    EXPECT_EQ(save("Warm", "abc", {}, small), SaveResult::saved);

    stdfs::create_directories(fileNamed("Folder.tp"));
    EXPECT_EQ(save("Folder", "x"), SaveResult::pathInTheWay);
    // A link is neither followed nor replaced; the file it points to must keep its content.
    writeText(scratch / "elsewhere", "keep");
    stdfs::create_symlink(scratch / "elsewhere", fileNamed("Link.tp"));
    EXPECT_EQ(save("Link", "x"), SaveResult::pathInTheWay);
    EXPECT_EQ(readText(scratch / "elsewhere"), "keep");

    writeText(fileNamed("Locked.tp"), "old");
    // Renaming over a file needs write access to the folder and not to the file, so a read-only
    // preset would be replaced unless the save looks for this itself.
    stdfs::permissions(fileNamed("Locked.tp"), stdfs::perms::owner_read);
    EXPECT_EQ(save("Locked", "new"), SaveResult::pathInTheWay);
    EXPECT_EQ(readText(fileNamed("Locked.tp")), "old");

    // Here the folder itself is the link. The save must stop before anything lands in the folder
    // behind it.
    stdfs::create_directories(scratch / "real");
    stdfs::create_directory_symlink(scratch / "real", scratch / "linked");
    EXPECT_EQ(savePresetFile(scratch / "linked", "Warm", ".tp", "x", {}, presetOptions()),
              SaveResult::pathInTheWay);
    EXPECT_FALSE(stdfs::exists(scratch / "real" / "Warm.tp"));
    writeText(scratch / "plainFile", "");
    EXPECT_EQ(savePresetFile(scratch / "plainFile", "Warm", ".tp", "x", {}, presetOptions()),
              SaveResult::pathInTheWay);
    EXPECT_EQ(savePresetFile("relative/folder", "Warm", ".tp", "x", {}, presetOptions()),
              SaveResult::pathInTheWay);
}

TEST_F(PresetFiles, AFailedCheckKeepsThePreviousFileAndLeavesNoTemporary)
{
    ASSERT_EQ(save("Warm", "old"), SaveResult::saved);
    // The check turns the text down before the target is replaced, so the old file is still in
    // place and the temporary is removed.
    EXPECT_EQ(save("Warm", "new", [](std::string_view) { return false; }), SaveResult::writeFailed);
    EXPECT_EQ(readText(fileNamed("Warm.tp")), "old");
    EXPECT_EQ(hiddenFilesIn(folder()), 0);

    // The content that arrives at the target is wrong: the old content is put back.
    zv::fs::WriteHooks corrupt;
    // Spoils the file after the rename, when the old one is already gone from its place. The save
    // has to notice the difference and restore "old"; for "Fresh", which had no earlier file, it
    // has to remove the torn one.
    corrupt.afterRename = [](const stdfs::path& target) { writeText(target, "torn"); };
    SaveOptions options = presetOptions();
    options.hooks = &corrupt;
    EXPECT_EQ(save("Warm", "new", {}, options), SaveResult::writeFailed);
    EXPECT_EQ(readText(fileNamed("Warm.tp")), "old");
    EXPECT_EQ(save("Fresh", "new", {}, options), SaveResult::writeFailed);
    EXPECT_FALSE(stdfs::exists(fileNamed("Fresh.tp")));
}

TEST_F(PresetFiles, AFolderSwappedForALinkDuringTheWriteReceivesNothing)
{
    stdfs::create_directories(folder());
    zv::fs::WriteHooks swap;
    // Moves the folder away in mid-write and puts a link with the same name in its place. The path
    // still resolves, so only a renewed look at the folder can tell. The temporary moved along
    // with the folder and has to be gone from there as well.
    swap.beforeVerify = [&](const stdfs::path&)
    {
        stdfs::rename(folder(), scratch / "moved");
        stdfs::create_directory_symlink(scratch / "moved", folder());
    };
    SaveOptions options = presetOptions();
    options.hooks = &swap;
    EXPECT_EQ(save("Warm", "x", {}, options), SaveResult::pathInTheWay);
    EXPECT_FALSE(stdfs::exists(scratch / "moved" / "Warm.tp"));
    EXPECT_EQ(hiddenFilesIn(scratch / "moved"), 0);
}

TEST_F(PresetFiles, LeftoverTemporariesOfTheTargetAreCleanedBeforeWriting)
{
    stdfs::create_directories(folder());
    // The name of a temporary contains the full name of its target, which ties it to one preset.
    // The one for "Other" stays, as it may belong to another save.
    writeText(fileNamed(".Warm.tp.zv-tmp-0123456789abcdef"), "stale");
    writeText(fileNamed(".Other.tp.zv-tmp-0123456789abcdef"), "other");
    EXPECT_EQ(save("Warm", "x"), SaveResult::saved);
    EXPECT_FALSE(stdfs::exists(fileNamed(".Warm.tp.zv-tmp-0123456789abcdef")));
    EXPECT_TRUE(stdfs::exists(fileNamed(".Other.tp.zv-tmp-0123456789abcdef")));
}

TEST_F(PresetFiles, RemovesOnlyPlainPresetFilesInsideTheFolder)
{
    ASSERT_EQ(save("Warm", "x"), SaveResult::saved);
    writeText(fileNamed("Notes.txt"), "x");
    writeText(scratch / "Outside.tp", "x");
    stdfs::create_symlink(fileNamed("Warm.tp"), fileNamed("Link.tp"));
    stdfs::create_directory(fileNamed("Dir.tp"));
    // "Warm.tp" comes last because the link points to it: the link has to be refused while its
    // target still exists. The path with ".." begins with the folder element by element and yet
    // leads outside, so comparing the beginning is not enough.
    const std::pair<stdfs::path, RemoveResult> cases[] = {
        {fileNamed("Notes.txt"), RemoveResult::refused},
        {scratch / "Outside.tp", RemoveResult::refused},
        {folder() / ".." / "Outside.tp", RemoveResult::refused},
        {fileNamed("Missing.tp"), RemoveResult::refused},
        {fileNamed("Link.tp"), RemoveResult::refused},
        {fileNamed("Dir.tp"), RemoveResult::refused},
        {fileNamed("Warm.TP"), RemoveResult::refused},
        {fileNamed("Warm.tp"), RemoveResult::removed},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(removePresetFile(folder(), path, ".tp"), expected) << path;
    EXPECT_FALSE(stdfs::exists(fileNamed("Warm.tp")));
    EXPECT_TRUE(stdfs::exists(scratch / "Outside.tp"));
    EXPECT_TRUE(stdfs::exists(fileNamed("Notes.txt")));
    // A folder that does not exist gives a plain refusal as well.
    EXPECT_EQ(removePresetFile(scratch / "missing", scratch / "missing" / "a.tp", ".tp"),
              RemoveResult::refused);
}

TEST_F(PresetFiles, FoldersAreEnsuredOnlyWhenPlain)
{
    // All missing levels are created in one call.
    const auto nested = ensureFolder(scratch / "a" / "b" / "c");
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(stdfs::is_directory(*nested));
    EXPECT_TRUE(isPlainFolder(*nested));
    EXPECT_FALSE(ensureFolder("relative"));
    EXPECT_FALSE(ensureFolder(""));
    stdfs::create_directory_symlink(scratch / "a", scratch / "link");
    EXPECT_FALSE(ensureFolder(scratch / "link"));
    // The two functions differ on a link higher up in the path: isPlainFolder refuses it, while
    // ensureFolder accepts it and returns the resolved path.
    EXPECT_FALSE(isPlainFolder(scratch / "link" / "b"));
    EXPECT_EQ(ensureFolder(scratch / "link" / "b"), nested->parent_path()); // a link above is resolved away
    writeText(scratch / "file", "");
    EXPECT_FALSE(ensureFolder(scratch / "file"));
    EXPECT_FALSE(isPlainFolder(scratch / "missing"));
    EXPECT_TRUE(isPlainFolder("/"));
}

TEST_F(PresetFiles, StandardFoldersAreTheXdgDataFolders)
{
    const auto presets = [](const stdfs::path& base) { return base / "Zorvane Sound" / "Nurvo" / "Presets"; };
    const nurvo::testing::ScopedEnvironment user("XDG_DATA_HOME", (scratch / "User").c_str());
    // The first absolute entry is taken, so "/usr/share" at the end is not reached.
    const nurvo::testing::ScopedEnvironment machine("XDG_DATA_DIRS",
                                                    ("relative:" + (scratch / "Machine").string() + ":/usr/share").c_str());
    FolderPair folders = standardFolders("Zorvane Sound", "Nurvo");
    EXPECT_EQ(folders.roaming, presets(scratch / "User"));
    EXPECT_EQ(folders.local, presets(scratch / "Machine")); // relative entries do not count
    // Working out the folders creates nothing. Choosing one does: the folder can be listed two
    // lines further down.
    EXPECT_FALSE(stdfs::exists(folders.roaming));
    EXPECT_EQ(chooseWritableFolder(folders.roaming, folders.local), folders.roaming);
    EXPECT_EQ(hiddenFilesIn(folders.roaming), 0); // the probe is gone

    {
        // A relative value is treated like an unset one, which leads to ".local/share" below the
        // home folder. With XDG_DATA_DIRS unset, the first default of the XDG standard applies.
        const nurvo::testing::ScopedEnvironment relative("XDG_DATA_HOME", "relative/data");
        const nurvo::testing::ScopedEnvironment home("HOME", (scratch / "Home").c_str());
        const nurvo::testing::ScopedEnvironment unset("XDG_DATA_DIRS", nullptr);
        folders = standardFolders("Zorvane Sound", "Nurvo");
        EXPECT_EQ(folders.roaming, presets(scratch / "Home" / ".local" / "share"));
        EXPECT_EQ(folders.local, presets("/usr/local/share"));
    }
    {
        // A variable that is set but empty reads as absent.
        const nurvo::testing::ScopedEnvironment empty("XDG_DATA_HOME", "");
        EXPECT_FALSE(getEnvironment(L"XDG_DATA_HOME").has_value());
        const nurvo::testing::ScopedEnvironment noHome("HOME", nullptr);
        // The list is set but holds no absolute entry. That does not bring the default back; the
        // result is an empty path.
        const nurvo::testing::ScopedEnvironment onlyRelative("XDG_DATA_DIRS", "share:other");
        folders = standardFolders("Zorvane Sound", "Nurvo");
        EXPECT_TRUE(folders.roaming.empty());
        EXPECT_TRUE(folders.local.empty());
    }

    // A file where the folder should be makes the first choice unusable, so the second is taken.
    // If that one is an empty path, there is no result.
    writeText(scratch / "blocked", "");
    EXPECT_EQ(chooseWritableFolder(scratch / "blocked", presets(scratch / "Machine")), presets(scratch / "Machine"));
    EXPECT_FALSE(chooseWritableFolder(scratch / "blocked", {}).has_value());
}

} // namespace
