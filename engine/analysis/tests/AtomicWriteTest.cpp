/*
 * Exercises atomic file writing against real files in a scratch folder: the bytes go to a
 * temporary file beside the target, are verified there, renamed over the target and verified
 * again. The fixture gives each test an existing target with known old contents, so a failed write
 * can be judged by whether those contents survive and no temporary file remains. Hooks let a test
 * step in between the stages and damage files at a chosen moment, while folder permissions and a
 * kernel limit provoke real system errors. The later tests cover the layer above, which restores
 * the old contents after a bad replacement, and the clean-up of leftovers.
 */
#include "engine/analysis/AtomicWrite.h"
#include "testing/ScratchFolder.h"
#include "testing/TextFiles.h"
#include "engine/analysis/tests/support/Unwritable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace
{

namespace fs = zv::fs;
using nurvo::testing::readText;
using nurvo::testing::ScratchFolder;
using nurvo::testing::writeText;
using nurvo::testing::Unwritable;

// Looks only at the target's own folder, without descending. The call rfind(prefix, 0) can match
// at position 0 only, so it is a starts-with test.
int temporaryFilesOf(const std::filesystem::path& target)
{
    int count = 0;
    const std::string prefix = fs::tempPrefix(target);
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++count;
    return count;
}

fs::WriteOptions limitedTo(std::uint64_t maxBytes)
{
    fs::WriteOptions options;
    options.maxBytes = maxBytes;
    return options;
}

// SetUp runs before each test, so every case starts from a 12-byte target. The replacement is 16
// bytes long, and several limits and sizes below are chosen around that length.
class AtomicWrite : public ::testing::Test
{
protected:
    void SetUp() override { writeText(target, previous); }

    // Every failing write leaves the old content and no temporary file.
    void expectUntouched(fs::WriteCode code, fs::WriteCode expected)
    {
        // The code is checked along with the disk state because a write could report the right
        // failure and still have replaced the file or left its temporary behind.
        EXPECT_EQ(code, expected);
        EXPECT_EQ(readText(target), previous);
        EXPECT_EQ(temporaryFilesOf(target), 0);
    }

    // Must stay declared before target, whose initialiser uses it; members are initialised in
    // declaration order.
    ScratchFolder scratch;
    std::filesystem::path target = scratch / "preset.json";
    const std::string previous = "old contents";
    const std::string next = "the new contents";
};

TEST_F(AtomicWrite, WritesAndVerifiesEverySize)
{
    // Contents are written in two halves, so the shortest sizes are the edge cases: with 0 or 1
    // byte at least one half is empty, and 2 bytes is the smallest size that fills both.
    for (const std::string& content : {std::string(), std::string("x"), std::string("xy"), next,
                                      std::string(100000, 'q')})
    {
        EXPECT_EQ(fs::writeAtomically(target, content, limitedTo(1 << 20)), fs::WriteCode::Ok)
            << content.size() << " bytes";
        EXPECT_EQ(readText(target), content);
        EXPECT_EQ(temporaryFilesOf(target), 0);
    }
    // The overload with a pointer and a length. Length and limit are both 2, which shows that the
    // limit is inclusive.
    EXPECT_EQ(fs::writeAtomically(target, "ab", 2, limitedTo(2)), fs::WriteCode::Ok);
    EXPECT_EQ(readText(target), "ab");
}

TEST_F(AtomicWrite, RefusesBeforeTouchingTheDisk)
{
    // A path with a trailing slash has an empty file name, and "." and ".." name folders, so none
    // of the three gives a name to write to.
    EXPECT_EQ(fs::writeAtomically(scratch.path().string() + "/", next, limitedTo(100)), fs::WriteCode::BadName);
    EXPECT_EQ(fs::writeAtomically(scratch / ".", next, limitedTo(100)), fs::WriteCode::BadName);
    EXPECT_EQ(fs::writeAtomically(scratch / "..", next, limitedTo(100)), fs::WriteCode::BadName);
    // One byte short: 16 bytes against a limit of 15.
    expectUntouched(fs::writeAtomically(target, next, limitedTo(next.size() - 1)), fs::WriteCode::TooLarge);

    const auto deep = scratch / "missing" / "folder" / "file";
    EXPECT_EQ(fs::writeAtomically(deep, next, limitedTo(100)), fs::WriteCode::NoFolder);
    // Without createParents the refusal must not leave even the first missing folder behind.
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
    auto withParents = limitedTo(100);
    withParents.createParents = true;
    EXPECT_EQ(fs::writeAtomically(deep, next, withParents), fs::WriteCode::Ok);
    EXPECT_EQ(readText(deep), next);

    std::filesystem::create_directory(scratch / "folder");
    EXPECT_EQ(fs::writeAtomically(scratch / "folder", next, limitedTo(100)), fs::WriteCode::NotAFile);
}

TEST_F(AtomicWrite, LinksAreRefusedAndNeverFollowed)
{
    // Two links are set up: one as the target itself, and one as a folder on the way to the
    // target. They are refused with different codes, NotAFile and NoFolder.
    std::filesystem::create_directory(scratch / "real");
    const auto outside = scratch / "outside.txt";
    writeText(outside, "outside");
    std::filesystem::create_symlink(outside, scratch / "fileLink");
    std::filesystem::create_directory_symlink(scratch / "real", scratch / "folderLink");

    EXPECT_EQ(fs::writeAtomically(scratch / "fileLink", next, limitedTo(100)), fs::WriteCode::NotAFile);
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "fileLink"));
    EXPECT_EQ(readText(outside), "outside");
    EXPECT_EQ(fs::writeAtomically(scratch / "folderLink" / "file", next, limitedTo(100)), fs::WriteCode::NoFolder);
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "real"));

    // The refusal shows in the outcome, while code stays Ok because no write failed. A caller that
    // checks only the code would take this for a success.
    const auto replaced = fs::replaceContents(scratch / "fileLink", next, limitedTo(100));
    EXPECT_EQ(replaced.outcome, fs::ReplaceOutcome::PreviousUnreadable);
    EXPECT_EQ(replaced.previousStatus, fs::ReadStatus::Link);
    EXPECT_EQ(replaced.code, fs::WriteCode::Ok);
    EXPECT_TRUE(replaced.intact);
    EXPECT_EQ(readText(outside), "outside");
}

TEST_F(AtomicWrite, HooksSeeEveryStepInOrder)
{
    std::vector<std::string> seen;
    fs::WriteHooks hooks;
    // Returning false lets the write go on; returning true vetoes it. The temporary file already
    // exists here but is still empty.
    hooks.onCreated = [&](const std::filesystem::path& path) {
        seen.push_back("created " + std::to_string(std::filesystem::file_size(path)));
        EXPECT_EQ(path.parent_path(), scratch.path());
        // The temporary name is the prefix plus exactly 16 characters, the same length that
        // cleanTempFiles goes by.
        EXPECT_EQ(path.filename().string().size(), fs::tempPrefix(target).size() + 16);
        return false;
    };
    hooks.onHalfWritten = [&](const std::filesystem::path& path) {
        seen.push_back("half " + std::to_string(std::filesystem::file_size(path)));
    };
    hooks.beforeVerify = [&](const std::filesystem::path& path) {
        seen.push_back("complete " + std::to_string(std::filesystem::file_size(path)));
    };
    // This hook receives the target's path, not the temporary one, since the temporary name is
    // gone after the rename.
    hooks.afterRename = [&](const std::filesystem::path& path) {
        EXPECT_EQ(path, target);
        seen.push_back("renamed " + readText(path));
    };
    auto options = limitedTo(100);
    // The options hold only a pointer, so the hooks must outlive the call.
    options.hooks = &hooks;
    EXPECT_EQ(fs::writeAtomically(target, next, options), fs::WriteCode::Ok);
    EXPECT_EQ(seen, (std::vector<std::string>{"created 0", "half 8", "complete 16", "renamed " + next}));
}

TEST_F(AtomicWrite, InjectedFailuresGiveTheirCodeAndLeaveTheOldContents)
{
    fs::WriteHooks veto;
    veto.onCreated = [](const std::filesystem::path&) { return true; };

    fs::WriteHooks corruptTemporary;
    // The 7 bytes put in place of the 16 written are caught before the rename, so the target is
    // never replaced.
    corruptTemporary.beforeVerify = [](const std::filesystem::path& path) { writeText(path, "garbage"); };

    fs::WriteHooks removeTemporary;
    // On POSIX systems an open file can still be written after its name is removed, so the second
    // half succeeds and the loss only shows when the file is verified.
    removeTemporary.onHalfWritten = [](const std::filesystem::path& path) { std::filesystem::remove(path); };

    fs::WriteHooks targetBecomesFolder;
    // Swaps the target for a folder after the write has begun, so a check made only at the start
    // would miss it. The old file is moved to "kept" so that its contents can still be compared.
    targetBecomesFolder.beforeVerify = [this](const std::filesystem::path&) {
        std::filesystem::rename(target, scratch / "kept");
        std::filesystem::create_directory(target);
    };

    struct Case
    {
        const char* name;
        const fs::WriteHooks* hooks;
        // An empty function means no extra check by the caller; otherwise returning false refuses
        // the contents.
        std::function<bool(std::string_view)> verify;
        fs::WriteCode expected;
    };
    const std::vector<Case> cases = {
        {"veto on creation", &veto, {}, fs::WriteCode::WriteFailed},
        {"temporary file changed", &corruptTemporary, {}, fs::WriteCode::VerifyFailed},
        {"temporary file vanished", &removeTemporary, {}, fs::WriteCode::VerifyFailed},
        {"verification refuses", nullptr, [](std::string_view) { return false; }, fs::WriteCode::VerifyFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto options = limitedTo(100);
        options.hooks = c.hooks;
        options.verify = c.verify;
        expectUntouched(fs::writeAtomically(target, next, options), c.expected);
    }

    // Kept out of the table because the hook itself moves the target, so expectUntouched would
    // fail even when the write behaves correctly.
    auto options = limitedTo(100);
    options.hooks = &targetBecomesFolder;
    EXPECT_EQ(fs::writeAtomically(target, next, options), fs::WriteCode::NotAFile);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(temporaryFilesOf(target), 0);
    EXPECT_EQ(readText(scratch / "kept"), previous);
}

TEST_F(AtomicWrite, ReadOnlyFolderFailsCleanly)
{
    Unwritable locked(scratch.path());
    if (!locked.active())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    // The existing target does not help here: the temporary file has to be created in the same
    // folder, and that is what fails.
    expectUntouched(fs::writeAtomically(target, next, limitedTo(100)), fs::WriteCode::CreateFailed);
    const auto replaced = fs::replaceContents(target, next, limitedTo(100));
    EXPECT_EQ(replaced.outcome, fs::ReplaceOutcome::NotWritten);
    EXPECT_EQ(replaced.code, fs::WriteCode::CreateFailed);
    EXPECT_TRUE(replaced.intact);
}

TEST_F(AtomicWrite, RefusedRenameRemovesTheTemporaryFile)
{
    Unwritable locked(target);
    // The probe tries the very operation that should be refused. If the rename works, as it may
    // for a privileged user, the case cannot be provoked; the target has then been moved away,
    // which does no harm because the test stops there.
    if (!locked.active() || ::rename(target.c_str(), (scratch / "probe").c_str()) == 0)
        GTEST_SKIP() << "cannot make a file unreplaceable here";
    expectUntouched(fs::writeAtomically(target, next, limitedTo(100)), fs::WriteCode::RenameFailed);
}

TEST_F(AtomicWrite, DiskRefusingTheBytesGivesWriteFailed)
{
    // A file-size limit makes the kernel refuse writes for every user, root included.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    // Only the soft limit is lowered, since an unprivileged process may not raise its hard limit
    // again. At 4 bytes even the first half, 8 of 16 bytes, does not fit.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and the limit put back before any expectation runs, because the limit
    // applies to every file this process writes, including a test report.
    const auto code = fs::writeAtomically(target, next, limitedTo(100));
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    expectUntouched(code, fs::WriteCode::WriteFailed);
}

TEST_F(AtomicWrite, TargetCorruptedAfterRenameIsRolledBack)
{
    fs::WriteHooks corruptTarget;
    corruptTarget.afterRename = [](const std::filesystem::path& path) { writeText(path, "corrupted"); };
    auto options = limitedTo(100);
    options.hooks = &corruptTarget;

    // Called directly, the write reports the damage but leaves it in place; undoing it is the job
    // of replaceContents.
    EXPECT_EQ(fs::writeAtomically(target, next, options), fs::WriteCode::VerifyAfterRename);
    EXPECT_EQ(readText(target), "corrupted");

    writeText(target, previous);
    const auto restored = fs::replaceContents(target, next, options);
    // Getting the old contents back also shows that the rollback does not end with the afterRename
    // hook, which would have corrupted the restored file too.
    EXPECT_EQ(restored.outcome, fs::ReplaceOutcome::RolledBack);
    EXPECT_EQ(restored.code, fs::WriteCode::VerifyAfterRename);
    EXPECT_EQ(restored.previousStatus, fs::ReadStatus::Ok);
    EXPECT_TRUE(restored.intact);
    EXPECT_EQ(readText(target), previous);
    EXPECT_EQ(temporaryFilesOf(target), 0);

    // The previous content may exceed the new limit; it still comes back whole.
    writeText(target, std::string(500, 'p'));
    const fs::ReadResult earlier = fs::readFile(target, 1000);
    // The options allow 100 bytes, so reading the 500 old bytes under them would end in
    // PreviousUnreadable. Passing in the earlier read, made with a limit of 1000, avoids that.
    const auto bigger = fs::replaceContents(target, next, options, &earlier);
    EXPECT_TRUE(bigger.intact);
    EXPECT_EQ(readText(target), std::string(500, 'p'));

    const auto fresh = scratch / "fresh.json";
    // With no previous file, rolling back means removing the new one. Missing is therefore an
    // acceptable earlier state, unlike a link or an oversized file.
    const auto removed = fs::replaceContents(fresh, next, options);
    EXPECT_EQ(removed.outcome, fs::ReplaceOutcome::RolledBack);
    EXPECT_EQ(removed.previousStatus, fs::ReadStatus::Missing);
    EXPECT_TRUE(removed.intact);
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(AtomicWrite, ReplaceContentsReportsEachOutcome)
{
    const auto written = fs::replaceContents(target, next, limitedTo(100));
    EXPECT_EQ(written.outcome, fs::ReplaceOutcome::Written);
    EXPECT_EQ(written.previousStatus, fs::ReadStatus::Ok);
    EXPECT_TRUE(written.intact);
    EXPECT_EQ(readText(target), next);

    const auto tooLarge = fs::replaceContents(target, std::string(200, 'x'), limitedTo(100));
    EXPECT_EQ(tooLarge.outcome, fs::ReplaceOutcome::NotWritten);
    EXPECT_EQ(tooLarge.code, fs::WriteCode::TooLarge);
    EXPECT_TRUE(tooLarge.intact);

    writeText(target, std::string(200, 'x'));
    // The new contents would fit, but the 200 old bytes exceed the limit of 100 and could not be
    // restored, so the file is left alone.
    const auto unreadable = fs::replaceContents(target, next, limitedTo(100));
    EXPECT_EQ(unreadable.outcome, fs::ReplaceOutcome::PreviousUnreadable);
    EXPECT_EQ(unreadable.previousStatus, fs::ReadStatus::TooLarge);
    EXPECT_EQ(readText(target), std::string(200, 'x'));
}

TEST_F(AtomicWrite, CleanTempFilesRemovesOnlyExactLeftovers)
{
    const std::string prefix = fs::tempPrefix(target);
    EXPECT_EQ(prefix, ".preset.json.zv-tmp-");
    writeText(scratch / (prefix + "0123456789abcdef"), "left over");
    // Not hexadecimal, yet removed as well: the suffix is judged by its length of 16, not by its
    // characters. This file and the one before it make up the count of 2.
    writeText(scratch / (prefix + "zzzzzzzzzzzzzzzz"), "left over");
    writeText(scratch / (prefix + "0123456789abcde"), "15");
    writeText(scratch / (prefix + "0123456789abcdef0"), "17");
    // Folders and links stay even when their names match exactly; only regular files are removed.
    std::filesystem::create_directory(scratch / (prefix + "fedcba9876543210"));
    std::filesystem::create_symlink(target, scratch / (prefix + "aaaaaaaaaaaaaaaa"));

    EXPECT_EQ(fs::cleanTempFiles(scratch.path(), target), 2);
    EXPECT_FALSE(std::filesystem::exists(scratch / (prefix + "0123456789abcdef")));
    EXPECT_TRUE(std::filesystem::exists(scratch / (prefix + "0123456789abcde")));
    EXPECT_TRUE(std::filesystem::exists(scratch / (prefix + "0123456789abcdef0")));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / (prefix + "fedcba9876543210")));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / (prefix + "aaaaaaaaaaaaaaaa")));
    EXPECT_EQ(readText(target), previous);
    EXPECT_EQ(fs::cleanTempFiles(scratch / "missing", target), 0);
}

TEST_F(AtomicWrite, WriteNewFileNeverReusesAName)
{
    // The flag exists starts out wrong for the first call, so the call has to set it. The second
    // call must then flip both flags.
    bool created = true;
    bool exists = true;
    const auto path = scratch / "new";
    EXPECT_EQ(fs::writeNewFile(path, "probe\n", limitedTo(100), created, exists), fs::WriteCode::Ok);
    EXPECT_TRUE(created);
    EXPECT_FALSE(exists);
    EXPECT_EQ(fs::writeNewFile(path, "again", limitedTo(100), created, exists), fs::WriteCode::CreateFailed);
    EXPECT_FALSE(created);
    EXPECT_TRUE(exists);
    EXPECT_EQ(readText(path), "probe\n");

    // The link points at nothing, so a check that follows links would call the name free. Creation
    // must fail all the same, and must not create the file the link points to.
    std::filesystem::create_symlink(scratch / "dangling", scratch / "link");
    EXPECT_EQ(fs::writeNewFile(scratch / "link", "x", limitedTo(100), created, exists), fs::WriteCode::CreateFailed);
    EXPECT_FALSE(std::filesystem::exists(scratch / "dangling"));
}

} // namespace
