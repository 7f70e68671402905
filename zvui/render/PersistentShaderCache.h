#pragma once

#include "zvui/render/ShaderCacheLocation.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zvui::detail
{

// A compiled GPU program as the cache hands it out: immutable bytes shared with whoever holds them.
using ShaderProgramData = std::shared_ptr<const std::string>;

// Compiled GPU programs kept in files between runs and in memory within a run, one object per cache folder.
// The GPU library calls load and store from whatever thread compiles shaders; neither ever reports an error:
// every failure is a miss on load and a silent skip on store.
class PersistentShaderCache
{
public:
    explicit PersistentShaderCache(std::filesystem::path cacheFolder);
    virtual ~PersistentShaderCache();

    PersistentShaderCache(const PersistentShaderCache&) = delete;
    PersistentShaderCache& operator=(const PersistentShaderCache&) = delete;

    // The program stored under these key bytes, or null.
    virtual ShaderProgramData load(std::string_view key);
    // The description is for diagnostics of the GPU library only and is not kept.
    virtual void store(std::string_view key, std::string_view data, std::string_view description);
    virtual void store(std::string_view key, std::string_view data);

    const std::filesystem::path& folder() const { return cacheFolder; }

private:
    struct SharedState
    {
        std::mutex mutex;
        std::map<std::string, ShaderProgramData, std::less<>> programs;
        std::uint64_t bytesHeld = 0;
        std::uint64_t fileCount = 0;
        bool folderCounted = false;
    };

    // Keeps the data in memory when the budget allows and the key is new.
    void remember(std::string_view key, const ShaderProgramData& data);
    void writeEntry(std::string_view key, std::string_view data);

    std::filesystem::path cacheFolder;
    std::shared_ptr<SharedState> state;
};

// The cache for this back end and adapter, shared by every caller with the same identity while one of them
// holds it; null when the switch is off, there is no base folder, the folder cannot be made or its identity
// file belongs to another identity. The first form uses the switch as this process read it at its first use.
std::shared_ptr<PersistentShaderCache> openShaderCache(std::string backendName, std::string adapterIdentity);
std::shared_ptr<PersistentShaderCache> openShaderCache(std::string backendName, std::string adapterIdentity,
                                                       ShaderCacheSwitch cacheSwitch);

} // namespace zvui::detail
