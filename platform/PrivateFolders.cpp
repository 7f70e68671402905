#include "platform/PrivateFolders.h"

#include "platform/KnownFolders.h"

#include <cstdlib>
#include <sys/stat.h>

namespace nurvo::platform
{
namespace
{

// The folder unique private folders go under: the per-user runtime folder, else the user's cache folder.
juce::File uniqueFolderBase()
{
    const auto runtime = folderFromEnvironment("XDG_RUNTIME_DIR");
    if (runtime != juce::File() && runtime.isDirectory())
        return runtime;
    auto cache = folderFromEnvironment("XDG_CACHE_HOME");
    if (cache == juce::File())
    {
        const auto home = folderFromEnvironment("HOME");
        if (home == juce::File())
            return {};
        cache = home.getChildFile(".cache");
    }
    return createPrivateFolder(cache) ? cache : juce::File();
}

} // namespace

bool createPrivateFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && !createPrivateFolder(parent))
        return false;
    ::mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    return folder.isDirectory();
}

juce::File createUniquePrivateFolder(const juce::String& prefix)
{
    const auto base = uniqueFolderBase();
    if (base == juce::File())
        return {};
    auto pattern = (base.getFullPathName() + "/" + prefix + "XXXXXX").toStdString();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String::fromUTF8(pattern.c_str()));
}

} // namespace nurvo::platform
