#include "platform/KnownFolders.h"

#include <dlfcn.h>
#include <link.h>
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

juce::File userCacheFolder()
{
    const auto folder = folderFromEnvironment("XDG_CACHE_HOME");
    return folder != juce::File() ? folder : homeFolder().getChildFile(".cache");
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
    const auto folder = folderFromEnvironment("XDG_RUNTIME_DIR");
    return folder != juce::File() ? folder : userCacheFolder();
}

juce::File moduleFile()
{
    // The main program's link-map entry has an empty name, and dladdr reports argv[0] for it instead, which a
    // program started by name through PATH gives as a bare name: its own file comes from the kernel.
    Dl_info info{};
    link_map* map = nullptr;
    const bool found = dladdr1(reinterpret_cast<const void*>(&moduleFile), &info, reinterpret_cast<void**>(&map),
                               RTLD_DL_LINKMAP) != 0;
    const bool library = found && map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0';
    // Resolved through links: an installed program is started through a link in bin/, and the folders that
    // lie beside the module are beside the file itself.
    if (char* resolved = ::realpath(library ? map->l_name : "/proc/self/exe", nullptr))
    {
        const juce::File file(juce::String::fromUTF8(resolved));
        std::free(resolved);
        return file;
    }
    if (library)
        return juce::File(juce::String::fromUTF8(map->l_name));
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

} // namespace nurvo::platform
