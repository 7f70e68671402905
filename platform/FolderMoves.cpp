/*
 * Moves data from an earlier folder into the present one without replacing anything already there.
 * An absent target takes the whole folder by one rename; otherwise entries move one by one, and
 * folders found on both sides are merged in turn. Where both sides hold a file, the one in the
 * target stays and the earlier one is left behind. File system errors are not reported.
 */
#include "platform/FolderMoves.h"

#include "platform/KnownFolders.h"

#include <filesystem>
#include <system_error>

namespace nurvo::platform
{

namespace
{

namespace stdfs = std::filesystem;

constexpr const char* earlierMakerFolderName = "ZorvaneSound";

stdfs::path pathOf(const juce::File& file)
{
    return stdfs::path(file.getFullPathName().toStdString());
}

// symlink_status looks at the link itself, so a link to a folder is not treated as one and merge
// does not descend into it.
bool isRealFolder(const stdfs::path& path)
{
    std::error_code error;
    return stdfs::symlink_status(path, error).type() == stdfs::file_type::directory;
}

bool isPresent(const stdfs::path& path)
{
    std::error_code error;
    return stdfs::symlink_status(path, error).type() != stdfs::file_type::not_found && !error;
}

void merge(const stdfs::path& from, const stdfs::path& to)
{
    if (!isRealFolder(from))
        return;
    std::error_code error;
    if (!isPresent(to))
    {
        stdfs::create_directories(to.parent_path(), error);
        stdfs::rename(from, to, error);
        return;
    }
    if (!isRealFolder(to))
        return;
    // Listed in full before anything moves, because an iterator may or may not notice changes made
    // to its folder.
    std::vector<stdfs::path> entries;
    for (stdfs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    for (const auto& entry : entries)
    {
        const auto target = to / entry.filename();
        if (!isPresent(target))
            stdfs::rename(entry, target, error);
        else if (isRealFolder(entry))
            merge(entry, target);
    }
    // A folder that still holds leftovers is kept.
    if (stdfs::is_empty(from, error) && !error)
        stdfs::remove(from, error);
}

} // namespace

void mergeFolderInto(const juce::File& from, const juce::File& to)
{
    merge(pathOf(from), pathOf(to));
}

void moveFileOnce(const juce::File& earlier, const juce::File& current)
{
    if (current.exists() || !earlier.existsAsFile() || earlier.isSymbolicLink())
        return;
    current.getParentDirectory().createDirectory();
    // The framework copies and deletes where a rename cannot cross file systems.
    earlier.moveFileTo(current);
}

juce::File userProductDataFolder()
{
    const juce::File data = userDataFolder();
    const juce::File earlier = data.getChildFile(earlierMakerFolderName);
    // Once the earlier folder is gone, later calls skip this block.
    if (isRealFolder(pathOf(earlier)))
    {
        mergeFolderInto(earlier.getChildFile("Nurvo"), productFolder(data));
        std::error_code error;
        if (stdfs::is_empty(pathOf(earlier), error) && !error)
            stdfs::remove(pathOf(earlier), error);
    }
    return productFolder(data);
}

} // namespace nurvo::platform
