/*
 * Walks a list of preset folders and hands the text of each matching file to a callback.
 * scanFolders resolves every folder and passes it to walkFolder, which filters the entries by
 * kind, name and extension, reads the files and keeps the tallies. One WalkCounts is shared by all
 * folders, so the limits hold for the whole scan, while the stats are added to the caller's object
 * and never reset.
 */
#include "presets/FolderScan.h"

#include "engine/analysis/FileSystem.h"
#include "presets/FileStore.h"
#include "presets/Json.h"

#include <optional>
#include <system_error>

namespace zv::preset::detail
{
namespace
{

// Running totals across all folders of one scan.
struct WalkCounts
{
    std::uint64_t entries = 0;
    std::uint64_t accepted = 0;
    std::uint64_t totalBytes = 0;
};

// Tells scanFolders whether to go on: only a cancelled walk stops the remaining folders, while one
// cut short by a limit still counts as finished.
enum class FolderEnd
{
    finished,
    cancelled,
};

std::optional<std::uint64_t> extensionIndexOf(const std::filesystem::path& file,
                                              const std::vector<std::filesystem::path>& extensions)
{
    // The comparison is exact, including case. If an extension is listed twice, the first index
    // wins.
    const std::filesystem::path extension = file.extension();
    for (std::size_t i = 0; i < extensions.size(); ++i)
        if (extension.native() == extensions[i].native())
            return i;
    return std::nullopt;
}

FolderEnd walkFolder(const std::filesystem::path& root, std::uint64_t folderIndex,
                     const std::vector<std::filesystem::path>& extensions, const ScanLimits& limits,
                     const std::atomic<bool>* cancel, CatalogStats& stats, WalkCounts& counts,
                     const std::function<bool(const ScanFile&)>& callback)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return FolderEnd::finished;
    for (const std::filesystem::recursive_directory_iterator end; walk != end; walk.increment(error))
    {
        if (error)
            return FolderEnd::finished;
        if (cancel != nullptr && cancel->load())
        {
            stats.cancelled = true;
            return FolderEnd::cancelled;
        }
        // Folders and unwanted files count as entries too. With maxEntries 3 the fourth entry ends
        // the walk; with maxFiles 2, any entry after the second accepted file does, whatever its
        // kind.
        if (++counts.entries > limits.maxEntries || counts.accepted >= limits.maxFiles)
        {
            stats.truncated = true;
            return FolderEnd::finished;
        }
        const std::filesystem::path& path = walk->path();
        const zv::fs::FileKind kind = zv::fs::kindOf(path);
        if (kind == zv::fs::FileKind::Directory)
        {
            // With maxDepth 2, folders at depth 0 are entered and their files read, but folders at
            // depth 1 are not. A limit of 0 works like 1.
            if (static_cast<std::uint64_t>(walk.depth()) + 1 >= limits.maxDepth)
                walk.disable_recursion_pending();
            continue;
        }
        if (kind != zv::fs::FileKind::File)
        {
            walk.disable_recursion_pending(); // links are never followed, unreadable entries never entered
            continue;
        }
        const auto extensionIndex = extensionIndexOf(path, extensions);
        const std::string name = path.filename().native();
        if (!extensionIndex || name.empty() || name.front() == '.')
            continue;
        const std::string relative = path.lexically_relative(root).generic_string();
        // File names on POSIX systems are plain bytes and need not be UTF-8.
        if (!json::isValidUtf8(relative))
        {
            ++stats.skipped;
            continue;
        }
        const zv::fs::ReadResult read = zv::fs::readFile(path, limits.maxFileBytes);
        if (read.status != zv::fs::ReadStatus::Ok)
        {
            ++stats.skipped;
            continue;
        }
        // Counted before the callback, so rejected files use up the budget as well. The file that
        // crosses the limit has been read but is not handed over.
        counts.totalBytes += read.data.size();
        if (counts.totalBytes > limits.maxTotalBytes)
        {
            stats.truncated = true;
            return FolderEnd::finished;
        }
        if (read.data.empty())
        {
            ++stats.skipped;
            continue;
        }
        const ScanFile file{path, folderIndex, relative, *extensionIndex, read.data};
        if (callback(file))
            ++counts.accepted;
        else
            ++stats.skipped;
    }
    return FolderEnd::finished;
}

} // namespace

void scanFolders(const std::vector<std::filesystem::path>& folders,
                 const std::vector<std::string>& extensions, const ScanLimits& limits,
                 const std::atomic<bool>* cancel, CatalogStats& stats,
                 const std::function<bool(const ScanFile&)>& callback)
{
    std::vector<std::filesystem::path> wideExtensions;
    for (const auto& extension : extensions)
        wideExtensions.push_back(zv::fs::fromUtf8(extension));
    WalkCounts counts;
    for (std::size_t index = 0; index < folders.size(); ++index)
    {
        // The index is not compacted, so folderIndex still matches the caller's list when folders
        // are skipped.
        if (folders[index].empty())
            continue;
        std::error_code error;
        const auto root = std::filesystem::canonical(folders[index], error);
        if (error || !isPlainFolder(root))
            continue;
        if (walkFolder(root, index, wideExtensions, limits, cancel, stats, counts, callback) ==
            FolderEnd::cancelled)
            return;
    }
}

} // namespace zv::preset::detail
