#pragma once

#include "presets/CatalogStats.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::preset
{

struct ScanLimits
{
    std::uint64_t maxFiles = 0;
    std::uint64_t maxEntries = 0;
    std::uint64_t maxTotalBytes = 0;
    std::uint64_t maxDepth = 0; // entries directly in a preset folder have depth 0
    std::uint64_t maxFileBytes = 0;
};

namespace detail
{

// One preset file as the walk hands it over; path and text are valid during the callback only.
struct ScanFile
{
    const std::filesystem::path& path;
    std::uint64_t folderIndex = 0;
    std::string relativePath; // UTF-8 with "/" separators
    std::uint64_t extensionIndex = 0;
    std::string_view text;
};

// Walks the folders within the limits, never following a link and never reading a hidden file
// (temporaries of unfinished writes are hidden). The callback answers whether it accepted the file.
// The cancel flag is polled before every entry.
void scanFolders(const std::vector<std::filesystem::path>& folders,
                 const std::vector<std::string>& extensions, const ScanLimits& limits,
                 const std::atomic<bool>* cancel, CatalogStats& stats,
                 const std::function<bool(const ScanFile&)>& callback);

} // namespace detail
} // namespace zv::preset
