#include "platform/KnownFolders.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>

namespace nurvo::platform
{

namespace
{

juce::File homeFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

} // namespace

juce::File folderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return juce::File(juce::String::fromUTF8(value));
}

juce::File userConfigFolder()
{
    const auto folder = folderFromEnvironment("XDG_CONFIG_HOME");
    return folder != juce::File() ? folder : homeFolder().getChildFile(".config");
}

juce::File userDataFolder()
{
    const auto folder = folderFromEnvironment("XDG_DATA_HOME");
    return folder != juce::File() ? folder : homeFolder().getChildFile(".local/share");
}

std::vector<juce::File> machineDataFolders()
{
    std::vector<juce::File> folders;
    if (const char* value = std::getenv("XDG_DATA_DIRS"))
        for (const auto& entry : juce::StringArray::fromTokens(juce::String::fromUTF8(value), ":", ""))
            if (entry.startsWithChar('/'))
                if (const juce::File folder(entry);
                    std::find(folders.begin(), folders.end(), folder) == folders.end())
                    folders.push_back(folder);
    if (folders.empty())
        folders = {juce::File("/usr/local/share"), juce::File("/usr/share")};
    return folders;
}

juce::File productFolder(const juce::File& knownFolder)
{
    return knownFolder.getChildFile(makerFolderName).getChildFile("Nurvo");
}

juce::File userRuntimeFolder()
{
    auto folder = folderFromEnvironment("XDG_RUNTIME_DIR");
    if (folder == juce::File())
        folder = folderFromEnvironment("XDG_CACHE_HOME");
    return folder != juce::File() ? folder : homeFolder().getChildFile(".cache");
}

juce::File moduleFile()
{
    // Resolved through links: an installed program is started through a link in bin/, and the folders that
    // lie beside the module are beside the file itself.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFile), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/')
    {
        if (char* resolved = ::realpath(info.dli_fname, nullptr))
        {
            const juce::File file(juce::String::fromUTF8(resolved));
            std::free(resolved);
            return file;
        }
        return juce::File(juce::String::fromUTF8(info.dli_fname));
    }
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

} // namespace nurvo::platform
