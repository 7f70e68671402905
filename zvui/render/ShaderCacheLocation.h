#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zvui::detail
{

enum class ShaderCacheSwitch
{
    off,
    on
};

// The switch a value of ZVUI_SHADER_CACHE gives: exactly "1" is on, anything else (or unset) is off.
ShaderCacheSwitch shaderCacheSwitchFromValue(const char* value);
// ZVUI_SHADER_CACHE as this process first read it.
ShaderCacheSwitch processShaderCacheSwitch();

// ZVUI_SHADER_CACHE_DIR when set and not empty, else the per-user data folder with
// "Zorvane Sound/zv-ui/ShaderCache" beneath it; nothing when there is no per-user data folder.
// Read from the environment on every call.
std::optional<std::filesystem::path> shaderCacheBaseFolder();

// base / "v1-<first 12 revision digits>" / "<backend>-<identity hash>".
std::filesystem::path shaderCacheFolder(const std::filesystem::path& baseFolder, std::string_view backendName,
                                        std::string_view identityText);

} // namespace zvui::detail
