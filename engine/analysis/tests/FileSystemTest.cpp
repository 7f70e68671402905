/*
 * Runs the file system helpers against real files, folders, links and pipes built afresh in a
 * scratch folder for the tests that need them. The path and text conversions are checked on plain
 * strings, including Windows paths that need no Windows to test. A common rule runs through the
 * disk tests: a symbolic link is reported or refused as a link instead of being followed. Expected
 * results are confirmed through std::filesystem, so that the helpers are not judged by their own
 * answers.
 */
#include "engine/analysis/FileSystem.h"
#include "testing/ScratchFolder.h"
#include "testing/TextFiles.h"
#include "engine/analysis/tests/support/Unwritable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace
{

namespace fs = zv::fs;
using nurvo::testing::readText;
using nurvo::testing::ScratchFolder;
using nurvo::testing::writeText;

TEST(FileSystemKind, LinksAreNeverFollowed)
{
    ScratchFolder scratch;
    writeText(scratch / "file", "x");
    std::filesystem::create_directory(scratch / "folder");
    std::filesystem::create_directory_symlink(scratch / "folder", scratch / "folderLink");
    std::filesystem::create_symlink(scratch / "file", scratch / "fileLink");
    ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(fs::kindOf(scratch / "missing"), fs::FileKind::Missing);
    // A path that runs through a regular file cannot exist, and it counts as Missing just like an
    // absent name.
    EXPECT_EQ(fs::kindOf(scratch / "file" / "below"), fs::FileKind::Missing);
    EXPECT_EQ(fs::kindOf(scratch / "file"), fs::FileKind::File);
    EXPECT_EQ(fs::kindOf(scratch / "folder"), fs::FileKind::Directory);
    EXPECT_EQ(fs::kindOf(scratch / "folderLink"), fs::FileKind::Link);
    // With a trailing slash the system would resolve the link and report the folder behind it, so
    // the slash must not reach the lookup.
    EXPECT_EQ(fs::kindOf((scratch / "folderLink").string() + "/"), fs::FileKind::Link);
    EXPECT_EQ(fs::kindOf(scratch / "fileLink"), fs::FileKind::Link);
    EXPECT_EQ(fs::kindOf(scratch / "pipe"), fs::FileKind::Device);
    EXPECT_EQ(fs::kindOf(""), fs::FileKind::Missing);
}

TEST(FileSystemLongPath, FollowsTheWindowsRules)
{
    // Builds a path of exactly the given length, with a slash at each added position ending in 9
    // so that the names stay short. The last character is then forced to 'z': at length 240,
    // position 239 would otherwise be a slash, and normalising could change the length.
    const auto padded = [](std::string start, std::size_t length) {
        std::string text = std::move(start);
        while (text.size() < length)
            text += text.size() % 10 == 9 ? '/' : 'a';
        text.back() = 'z';
        return text;
    };
    // Widens byte by byte, which is right only for ASCII text such as the paths used here.
    const auto wide = [](const std::string& text) {
        std::wstring out;
        for (const char c : text)
            out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
        return out;
    };

    // The limit lies between these two lengths: 239 characters stay as they are, 240 get the
    // long-path prefix.
    const std::string short239 = padded("C:/", 239);
    EXPECT_EQ(fs::longPath(short239), wide(short239));
    const std::string long240 = padded("C:/", 240);
    EXPECT_EQ(fs::longPath(long240), L"\\\\?\\" + wide(long240));
    const std::string network300 = padded("//server/share/", 300);
    // For a network path the UNC prefix takes the place of the two leading slashes, hence
    // substr(2).
    EXPECT_EQ(fs::longPath(network300), L"\\\\?\\UNC\\" + wide(network300.substr(2)));
    // A relative path gets no prefix at any length, because Windows accepts the prefix on full
    // paths only.
    const std::string relative300 = padded("folder/", 300);
    EXPECT_EQ(fs::longPath(relative300), wide(relative300));

    // Text that already has the prefix passes through untouched, even its "..", since Windows
    // takes such paths literally.
    EXPECT_EQ(fs::longPath("\\\\?\\C:\\a\\..\\b"), L"\\\\?\\C:\\a\\..\\b");
    EXPECT_EQ(fs::longPath("C:/a/./b/../c//d"), L"C:\\a\\c\\d");
    // At the drive root there is nothing left for ".." to remove, so it is dropped.
    EXPECT_EQ(fs::longPath("c:\\..\\x"), L"c:\\x");
    EXPECT_EQ(fs::longPath("\\\\server\\share\\a\\..\\b"), L"\\\\server\\share\\b");
    // In a relative path ".." is kept and just the slashes are turned.
    EXPECT_EQ(fs::longPath("a/../b"), L"a\\..\\b");
    EXPECT_EQ(fs::longPath(""), L"");

    // Normalising happens before the length is judged.
    const std::string shrinking = "C:/" + std::string(236, 'a') + "/../b";
    // The input has 3 + 236 + 5 = 244 characters, enough for a prefix, but folding the long name
    // away leaves 4.
    EXPECT_EQ(fs::longPath(shrinking), L"C:\\b");
}

TEST(FileSystemText, IllFormedUtf8BecomesReplacementCharacters)
{
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("")), "");
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("Stimme \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5")),
              "Stimme \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5");
    const std::string replacement = "\xEF\xBF\xBD";
    // The literal is split so that 'b' is not read as another hex digit of the escape. Each bad
    // byte gets its own replacement character: below, the three-byte surrogate yields three and
    // the two-byte overlong form yields two.
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("a\xFF" "b")), "a" + replacement + "b");
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("\xC3")), replacement);                 // truncated
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("\xED\xA0\x80")), replacement + replacement + replacement); // surrogate
    EXPECT_EQ(fs::toUtf8(fs::fromUtf8("\xC0\xAF")), replacement + replacement); // overlong
    // This path is built from raw bytes without fromUtf8, so toUtf8 has to do the replacing
    // itself.
    EXPECT_EQ(fs::toUtf8(std::filesystem::path(std::string("x\x80"))), "x" + replacement);
}

TEST(FileSystemRead, BoundedReadsOfRegularFilesOnly)
{
    ScratchFolder scratch;
    writeText(scratch / "ten", "0123456789");
    writeText(scratch / "empty", "");
    std::filesystem::create_symlink(scratch / "ten", scratch / "link");
    std::filesystem::create_directory(scratch / "folder");
    ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);

    // The limit is inclusive: ten bytes fit a limit of 10, while a limit of 9 gives TooLarge and
    // no partial data.
    const auto exact = fs::readFile(scratch / "ten", 10);
    EXPECT_EQ(exact.status, fs::ReadStatus::Ok);
    EXPECT_EQ(exact.data, "0123456789");
    const auto tooSmall = fs::readFile(scratch / "ten", 9);
    EXPECT_EQ(tooSmall.status, fs::ReadStatus::TooLarge);
    EXPECT_TRUE(tooSmall.data.empty());

    // The largest limit must neither wrap around nor allocate the limit.
    const auto unbounded = fs::readFile(scratch / "ten", std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(unbounded.status, fs::ReadStatus::Ok);
    EXPECT_EQ(unbounded.data, "0123456789");
    // One more than 2^62 does not wrap, so this limit is about the allocation alone.
    const auto large = fs::readFile(scratch / "ten", std::uint64_t(1) << 62);
    EXPECT_EQ(large.status, fs::ReadStatus::Ok);

    EXPECT_EQ(fs::readFile(scratch / "empty", 0).status, fs::ReadStatus::Ok);
    EXPECT_EQ(fs::readFile(scratch / "link", 100).status, fs::ReadStatus::Link);
    EXPECT_TRUE(fs::readFile(scratch / "link", 100).data.empty());
    EXPECT_EQ(fs::readFile(scratch / "folder", 100).status, fs::ReadStatus::NotRegular);
    // Opening a pipe for reading normally waits for a writer, and there is none here; a plain
    // blocking open would hang the test.
    EXPECT_EQ(fs::readFile(scratch / "pipe", 100).status, fs::ReadStatus::NotRegular);
    EXPECT_EQ(fs::readFile(scratch / "missing", 100).status, fs::ReadStatus::Missing);
    EXPECT_EQ(fs::readFile("", 100).status, fs::ReadStatus::Missing);
}

TEST(FileSystemRead, DataBeyondTheReportedSizeIsReadAndBounded)
{
    // Files under /proc report size 0 yet deliver data: like a file that grows while it is read,
    // the buffer must grow with the data and stop one byte past the limit.
    const std::filesystem::path status = "/proc/self/status";
    if (fs::kindOf(status) != fs::FileKind::File)
        GTEST_SKIP() << "no /proc here";
    const auto whole = fs::readFile(status, 1 << 20);
    ASSERT_EQ(whole.status, fs::ReadStatus::Ok);
    EXPECT_GT(whole.data.size(), 100u);
    EXPECT_EQ(whole.data.rfind("Name:", 0), 0u);
    // The reported size of 0 is within the limit of 50, so only counting the bytes actually read
    // can give TooLarge.
    EXPECT_EQ(fs::readFile(status, 50).status, fs::ReadStatus::TooLarge);
}

TEST(FileSystemRemove, RemovesFilesAndOnlyAllowedLinks)
{
    ScratchFolder scratch;
    writeText(scratch / "file", "x");
    writeText(scratch / "target", "keep");
    std::filesystem::create_directory(scratch / "folder");
    std::filesystem::create_symlink(scratch / "target", scratch / "link");
    std::filesystem::create_directory_symlink(scratch / "folder", scratch / "folderLink");

    // A missing file counts as removed, so callers need not check first. The second argument
    // decides whether a link may go, and its target stays in either case.
    EXPECT_TRUE(fs::remove(scratch / "missing", false));
    EXPECT_FALSE(fs::remove(scratch / "folder", false));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "folder"));
    EXPECT_FALSE(fs::remove(scratch / "link", false));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link"));
    EXPECT_TRUE(fs::remove(scratch / "link", true));
    // symlink_status looks at the link itself; a plain exists would ask about the target instead.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch / "link")));
    EXPECT_EQ(readText(scratch / "target"), "keep");
    EXPECT_TRUE(fs::remove(scratch / "folderLink", true));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "folder"));
    EXPECT_TRUE(fs::remove(scratch / "file", false));
    EXPECT_FALSE(std::filesystem::exists(scratch / "file"));
}

TEST(FileSystemToken, SixteenHexDigitsNeverRepeated)
{
    std::set<std::string> seen;
    std::mutex guard;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
            {
                const std::string token = fs::randomToken();
                // The token is drawn before the lock is taken, so the four threads really do call
                // randomToken at the same time; the lock covers the shared set.
                std::lock_guard lock(guard);
                seen.insert(token);
                EXPECT_EQ(token.size(), 16u);
                EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
            }
        });
    for (auto& thread : threads)
        thread.join();
    // A set drops duplicates, so 4 * 1000 entries mean that no two tokens were equal.
    EXPECT_EQ(seen.size(), 4000u);
}

TEST(FileSystemFolders, CreateDirectoriesMakesEveryMissingStep)
{
    ScratchFolder scratch;
    // The ".." is folded, and the folders end up at a/c/d. Asking again for folders that exist is
    // a success, but a regular file on the way or at the end is a failure.
    EXPECT_TRUE(fs::createDirectories(scratch / "a/b/../c/d"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "a/c/d"));
    EXPECT_TRUE(fs::createDirectories(scratch / "a/c/d"));
    writeText(scratch / "file", "x");
    EXPECT_FALSE(fs::createDirectories(scratch / "file/below"));
    EXPECT_FALSE(fs::createDirectories(scratch / "file"));
}

TEST(FileSystemProbe, FindsTheFirstWritableAbsoluteFolderAndLeavesNothing)
{
    ScratchFolder scratch;
    writeText(scratch / "file", "x");
    std::filesystem::create_directory(scratch / "real");
    std::filesystem::create_directory_symlink(scratch / "real", scratch / "link");

    const auto relativeFirst = fs::probeWritable({"relative/folder", scratch / "real"});
    ASSERT_TRUE(relativeFirst.has_value());
    // The index counts positions in the list as passed, including skipped candidates.
    EXPECT_EQ(relativeFirst->index, 1u);
    EXPECT_EQ(relativeFirst->folder, scratch / "real");
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "real"));

    // The empty path, the regular file and the link are passed over although the link leads to a
    // writable folder. The fourth candidate does not exist yet; the probe creates it and leaves it
    // in place, empty.
    const auto skipping = fs::probeWritable({"", scratch / "file", scratch / "link", scratch / "new/sub"});
    ASSERT_TRUE(skipping.has_value());
    EXPECT_EQ(skipping->index, 3u);
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "new/sub"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "new/sub"));

    EXPECT_FALSE(fs::probeWritable({}).has_value());
}

TEST(FileSystemProbe, SkipsAFolderWhereNothingCanBeCreated)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "locked");
    std::filesystem::create_directory(scratch / "open");
    // Must stay alive until the probe has run, as the folder is meant to be unwritable for that
    // long.
    nurvo::testing::Unwritable locked(scratch / "locked");
    if (!locked.active())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    const auto found = fs::probeWritable({scratch / "locked", scratch / "open"});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->index, 1u);
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "locked"));
}

TEST(FileSystemContainment, JudgesNormalFormsAndRefusesLinks)
{
    ScratchFolder scratch;
    const auto root = scratch / "root";
    std::filesystem::create_directories(root / "inside");
    writeText(root / "inside" / "file", "x");
    std::filesystem::create_directory_symlink(root / "inside", root / "backInside");

    // The root is not within itself, however it is spelled.
    EXPECT_FALSE(fs::isWithin(root, root));
    EXPECT_FALSE(fs::isWithin(root, root / "."));
    EXPECT_FALSE(fs::isWithin("", root / "inside"));
    EXPECT_FALSE(fs::isWithin(root, ""));
    EXPECT_TRUE(fs::isWithin(root, root / "inside"));
    EXPECT_TRUE(fs::isWithin(root, root / "inside" / "file"));
    EXPECT_TRUE(fs::isWithin(root, root / "inside" / "." / "x" / ".." / "file"));
    // The two ".." climb out of root, giving scratch/elsewhere, although the text begins with the
    // root's path.
    EXPECT_FALSE(fs::isWithin(root, root / "inside" / ".." / ".." / "elsewhere"));
    EXPECT_FALSE(fs::isWithin(root, scratch / "elsewhere"));
    // Refused for passing through a link, even though that link points back inside the root.
    EXPECT_FALSE(fs::isWithin(root, root / "backInside" / "file"));
    EXPECT_FALSE(fs::isWithin(root, root / "inside" / "file" / "below"));
    // Steps that do not exist yet are accepted, so a path can be judged before it is created; the
    // root itself has to exist, as the next check shows.
    EXPECT_TRUE(fs::isWithin(root, root / "notYet" / "deeper" / "file"));
    EXPECT_FALSE(fs::isWithin(scratch / "missingRoot", scratch / "missingRoot" / "x"));
}

} // namespace
