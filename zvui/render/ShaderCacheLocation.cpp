/*
 * Decides whether the shader cache is on and where its files live, from two environment variables
 * and the per-user data folder. The folder for one adapter is built by passing a base folder, the
 * back end's name and its identity text to the last function.
 */
#include "zvui/render/ShaderCacheLocation.h"

#include "platform/KnownFolders.h"
#include "zvui/render/ShaderCacheFormat.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace zvui::detail
{

ShaderCacheSwitch shaderCacheSwitchFromValue(const char* value)
{
    if (value != nullptr && std::strcmp(value, "1") == 0)
        return ShaderCacheSwitch::on;
    return ShaderCacheSwitch::off;
}

ShaderCacheSwitch processShaderCacheSwitch()
{
    // The static is initialised once, so later changes to the variable have no effect in this
    // process.
    static const ShaderCacheSwitch once = shaderCacheSwitchFromValue(std::getenv("ZVUI_SHADER_CACHE"));
    return once;
}

std::optional<std::filesystem::path> shaderCacheBaseFolder()
{
    if (const char* chosen = std::getenv("ZVUI_SHADER_CACHE_DIR"); chosen != nullptr && chosen[0] != '\0')
        return std::filesystem::path(chosen);
    const juce::File userData = nurvo::platform::userDataFolder();
    // A relative path would depend on the current directory, so it counts as having no folder.
    if (userData == juce::File() || !std::filesystem::path(userData.getFullPathName().toStdString()).is_absolute())
        return std::nullopt;
    return std::filesystem::path(userData.getFullPathName().toStdString()) /
           nurvo::platform::makerFolderName / "zv-ui" / "ShaderCache";
}

std::filesystem::path shaderCacheFolder(const std::filesystem::path& baseFolder, std::string_view backendName,
                                        std::string_view identityText)
{
    // Each compiler revision gets its own folder, here "v1-bee4c9172200".
    const std::string buildFolder = "v1-" + std::string(shaderCompilerRevision.substr(0, 12));
    const std::string adapterFolder =
        std::string(backendName) + "-" + shaderCacheHashText(shaderCacheHash(identityText));
    return baseFolder / buildFolder / adapterFolder;
}

} // namespace zvui::detail
