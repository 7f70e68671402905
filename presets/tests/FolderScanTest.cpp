/*
 * Runs detail::scanFolders over real files in a scratch folder and checks which files reach the
 * callback and what the stats report. Each test builds a folder tree, calls walk with a set of
 * limits, and compares the sorted hand-overs and the counters. The cases cover unusable files,
 * absent folders, the three limits that cut a walk short, and a cancel flag raised from inside the
 * callback.
 */
#include "presets/FolderScan.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using namespace zv::preset;
using nurvo::testing::ScratchFolder;
namespace stdfs = std::filesystem;

// Parent folders are made first because std::ofstream does not create them. Binary mode keeps the
// file size equal to text.size(), which the byte limits below count on, and the temporary stream
// closes at the end of its statement, so the content is on disk before a scan starts.
void writeText(const stdfs::path& path, const std::string& text)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

stdfs::path numbered(const stdfs::path& folder, int number)
{
    std::string name = "p";
    name += std::to_string(number);
    name += ".tp";
    return folder / name;
}

// The values are positional: files, entries, total bytes, depth, bytes per file. The limit tests
// lower one of them at a time, so the others must stay far above what a test writes.
ScanLimits roomyLimits()
{
    return ScanLimits{2048, 8192, 33554432, 4, 16384};
}

struct Seen
{
    std::uint64_t folderIndex;
    std::string relativePath;
    std::uint64_t extensionIndex;
    std::string text;
    // Compares the relative path alone, so files with the same relative path in two folders have
    // no fixed order between them.
    bool operator<(const Seen& other) const { return relativePath < other.relativePath; }
};

struct Walk
{
    CatalogStats stats;
    std::vector<Seen> seen;
};

// Each file is recorded before accept is asked, so a refused file still appears in seen. An empty
// accept takes every file. The text is copied into a string so that the result outlives the
// callback.
Walk walk(const std::vector<stdfs::path>& folders, const ScanLimits& limits,
          const std::function<bool(const detail::ScanFile&)>& accept = {},
          const std::atomic<bool>* cancel = nullptr)
{
    Walk result;
    detail::scanFolders(folders, {".tp", ".old"}, limits, cancel, result.stats,
                        [&](const detail::ScanFile& file)
                        {
                            result.seen.push_back({file.folderIndex, file.relativePath, file.extensionIndex,
                                                   std::string(file.text)});
                            return accept ? accept(file) : true;
                        });
    std::sort(result.seen.begin(), result.seen.end());
    return result;
}

TEST(FolderScan, HandsOverPresetFilesAndCountsTheUnusable)
{
    ScratchFolder scratch;
    const auto first = scratch / "first";
    writeText(first / "a.tp", "A");
    writeText(first / "sub" / "b.old", "B");
    writeText(first / ".hidden.tp", "H");
    writeText(first / ".a.tp.zv-tmp-0123456789abcdef", "T");
    writeText(first / "notes.txt", "N");
    writeText(first / "UPPER.TP", "U");
    writeText(first / "empty.tp", "");
    // One byte more than the 16384 allowed per file, so it counts as skipped and is not handed
    // over.
    writeText(first / "big.tp", std::string(16385, 'x'));
    writeText(first / "refused.tp", "R");
    // With a depth limit of 4 the file below three subfolders is still found, while the one below
    // four is left out without being counted as skipped.
    writeText(first / "1" / "2" / "3" / "deep.tp", "D3");
    writeText(first / "1" / "2" / "3" / "4" / "deeper.tp", "D4");
    writeText(scratch / "outside" / "linked.tp", "L");
    // Neither the link to a file nor the link to a folder leads to a hand-over, although linked.tp
    // itself has a wanted extension.
    stdfs::create_symlink(scratch / "outside" / "linked.tp", first / "filelink.tp");
    stdfs::create_directory_symlink(scratch / "outside", first / "dirlink");
    writeText(scratch / "second" / "c.tp", "C");

    const Walk result = walk({first, scratch / "missing", "", scratch / "second"}, roomyLimits(),
                             [](const detail::ScanFile& file) { return file.text != "R"; });
    ASSERT_EQ(result.seen.size(), 5u);
    EXPECT_EQ(result.seen[0].relativePath, "1/2/3/deep.tp");
    EXPECT_EQ(result.seen[1].relativePath, "a.tp");
    EXPECT_EQ(result.seen[1].extensionIndex, 0u);
    EXPECT_EQ(result.seen[2].relativePath, "c.tp");
    // The missing folder and the empty path keep their places in the list, so the last folder is
    // still number 3.
    EXPECT_EQ(result.seen[2].folderIndex, 3u);
    EXPECT_EQ(result.seen[2].text, "C");
    EXPECT_EQ(result.seen[3].relativePath, "refused.tp");
    EXPECT_EQ(result.seen[4].relativePath, "sub/b.old");
    EXPECT_EQ(result.seen[4].extensionIndex, 1u);
    EXPECT_EQ(result.stats.skipped, 3u); // empty, too big, refused
    EXPECT_FALSE(result.stats.truncated);
    EXPECT_FALSE(result.stats.cancelled);
}

TEST(FolderScan, MissingFoldersChangeNoCounter)
{
    ScratchFolder scratch;
    const Walk result = walk({scratch / "missing", ""}, roomyLimits());
    EXPECT_TRUE(result.seen.empty());
    EXPECT_EQ(result.stats.skipped, 0u);
    EXPECT_FALSE(result.stats.truncated);
}

TEST(FolderScan, LimitsTruncateTheWholeWalk)
{
    ScratchFolder scratch;
    for (int i = 0; i < 6; ++i)
        writeText(numbered(scratch / "a", i), "0123456789");
    writeText(scratch / "b" / "q.tp", "x");

    ScanLimits entries = roomyLimits();
    // Folder a alone holds six entries, so the sixth is already over the limit.
    entries.maxEntries = 5;
    Walk result = walk({scratch / "a", scratch / "b"}, entries);
    EXPECT_TRUE(result.stats.truncated);
    EXPECT_EQ(result.seen.size(), 5u);

    ScanLimits files = roomyLimits();
    files.maxFiles = 2;
    result = walk({scratch / "a", scratch / "b"}, files);
    EXPECT_TRUE(result.stats.truncated);
    EXPECT_EQ(result.seen.size(), 2u);

    ScanLimits bytes = roomyLimits();
    // Three files of 10 bytes make 30, and a fourth would make 40. The one-byte file in folder b
    // would still fit, but it is not handed over either, because reaching a limit ends the walk
    // for the folders that follow too.
    bytes.maxTotalBytes = 35;
    result = walk({scratch / "a", scratch / "b"}, bytes);
    EXPECT_TRUE(result.stats.truncated);
    EXPECT_EQ(result.seen.size(), 3u);

    result = walk({scratch / "a", scratch / "b"}, roomyLimits());
    EXPECT_FALSE(result.stats.truncated);
    EXPECT_EQ(result.seen.size(), 7u);
}

TEST(FolderScan, TheCancelFlagEndsTheWalkBeforeTheNextEntry)
{
    ScratchFolder scratch;
    for (int i = 0; i < 4; ++i)
        writeText(numbered(scratch / "a", i), "x");
    std::atomic<bool> cancel{false};
    int handed = 0;
    // The same folder is listed twice, so eight hand-overs would be possible. The flag is raised
    // during the second one, and neither the rest of this folder nor the second pass adds another.
    const Walk result = walk(
        {scratch / "a", scratch / "a"}, roomyLimits(),
        [&](const detail::ScanFile&)
        {
            if (++handed == 2)
                cancel = true;
            return true;
        },
        &cancel);
    EXPECT_TRUE(result.stats.cancelled);
    EXPECT_EQ(result.seen.size(), 2u);

    // The flag is still set from the walk above, so this one stops before its first entry.
    const Walk already = walk({scratch / "a"}, roomyLimits(), {}, &cancel);
    EXPECT_TRUE(already.seen.empty());
    EXPECT_TRUE(already.stats.cancelled);
}

} // namespace
