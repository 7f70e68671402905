/*
 * Holds the preset folders, their scanner and the folder chosen for writing, and hands one shared
 * instance to the controllers of the process. The folder list is fixed at construction, so it can
 * be read without a lock, while the chosen folder is guarded by a mutex.
 */
#include "presets/controller/UserLibrary.h"

#include "presets/FileStore.h"
#include "presets/ProductPresets.h"

#include <system_error>

namespace nurvo::presets
{

// The scanner is built from the folders member, which must therefore stay declared before it.
UserLibrary::UserLibrary(std::vector<std::filesystem::path> folderList)
    : folders(std::move(folderList)), scanner(librarySpec(), folders)
{
    scanner.requestRescan();
}

std::optional<std::filesystem::path> UserLibrary::writableFolder()
{
    const std::lock_guard lock(writableMutex);
    if (!writable && !folders.empty())
    {
        const std::filesystem::path fallback = folders.size() > 1 ? folders[1] : std::filesystem::path();
        if (auto chosen = zv::preset::chooseWritableFolder(folders[0], fallback))
            writable = std::move(chosen);
    }
    return writable;
}

std::filesystem::path UserLibrary::rootFor(const std::filesystem::path& file) const
{
    const std::filesystem::path normal = file.lexically_normal();
    for (const auto& folder : folders)
    {
        if (folder.empty())
            continue;
        std::error_code error;
        // Resolves links and fails for a folder that does not exist, which is then passed over.
        const auto canonical = std::filesystem::canonical(folder, error);
        if (error)
            continue;
        const auto relative = normal.lexically_relative(canonical);
        // For the folder /p/user, /p/user/a gives "a" and matches, while /p/other/a gives
        // "../other/a" and does not.
        if (!relative.empty() && *relative.begin() != "..")
            return folder;
    }
    return file.parent_path();
}

std::vector<std::filesystem::path> presetFolders()
{
    try
    {
        const zv::preset::FolderPair pair = zv::preset::standardFolders(makerName, productName);
        return {pair.roaming, pair.local};
    }
    catch (...)
    {
        // With no folders the library still works, but writableFolder finds nothing.
        return {};
    }
}

std::shared_ptr<UserLibrary> makeUserLibrary()
{
    static std::mutex mutex;
    // A weak pointer lets the library end with its last holder, and the mutex keeps two
    // simultaneous callers from each making one.
    static std::weak_ptr<UserLibrary> shared;
    const std::lock_guard lock(mutex);
    if (auto existing = shared.lock())
        return existing;
    auto made = std::make_shared<UserLibrary>(presetFolders());
    shared = made;
    return made;
}

} // namespace nurvo::presets
