#pragma once

#include "presets/CatalogScanner.h"
#include "presets/Document.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nurvo::presets
{

// The user's preset folders and their catalog, shared by every plug-in instance of the process so
// that one scanner thread serves them all.
class UserLibrary
{
  public:
    // Starts the scanner and asks at once for the first scan.
    explicit UserLibrary(std::vector<std::filesystem::path> folderList);

    UserLibrary(const UserLibrary&) = delete;
    UserLibrary& operator=(const UserLibrary&) = delete;

    const std::vector<std::filesystem::path>& folderList() const { return folders; }

    // Found once and kept; a failed search is tried again at the next call. Any thread.
    std::optional<std::filesystem::path> writableFolder();

    // The preset folder that holds the file, else the file's own folder: removals stay inside it.
    std::filesystem::path rootFor(const std::filesystem::path& file) const;

    CatalogScanner<zv::preset::Document>& catalogScanner() { return scanner; }

  private:
    const std::vector<std::filesystem::path> folders;
    CatalogScanner<zv::preset::Document> scanner;
    std::mutex writableMutex;
    std::optional<std::filesystem::path> writable;
};

// The roaming folder, then the local one; empty when they cannot be found.
std::vector<std::filesystem::path> presetFolders();

// The process's library while any holder keeps it, else a new one.
std::shared_ptr<UserLibrary> makeUserLibrary();

} // namespace nurvo::presets
