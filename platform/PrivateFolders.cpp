/*
 * Makes folders closed to group and others, and takes such access away from folders and files that
 * already exist. Missing folders are made from the top of the path down, while existing entries go
 * through removeOthersAccess, which checks owner and type before it changes a mode.
 */
#include "platform/PrivateFolders.h"

#include "platform/KnownFolders.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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

// Takes group and other access away from a folder or file that this user owns; links are left alone.
bool removeOthersAccess(const juce::File& file)
{
    struct stat status{};
    const auto path = file.getFullPathName().toRawUTF8();
    if (::lstat(path, &status) != 0 || S_ISLNK(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    // The mask keeps the owner's bits as they are: 0644 becomes 0600 and 0755 becomes 0700. A mode
    // with no group or other bits needs no chmod.
    return (status.st_mode & 077) == 0 || ::chmod(path, status.st_mode & 0700) == 0;
}

} // namespace

bool createPrivateProductFolder(const juce::File& productFolder)
{
    if (!createPrivateFolder(productFolder))
        return false;
    // Both results are ignored, so a parent that belongs to another user does not fail the call.
    removeOthersAccess(productFolder.getParentDirectory());
    removeOthersAccess(productFolder);
    return true;
}

bool makeFilePrivate(const juce::File& file)
{
    return file.existsAsFile() && removeOthersAccess(file);
}

bool makeFolderPrivate(const juce::File& folder)
{
    return folder.isDirectory() && removeOthersAccess(folder);
}

bool createPrivateFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    // The recursion ends at the first folder that exists, or at the root, which is its own parent.
    if (parent != folder && !createPrivateFolder(parent))
        return false;
    ::mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    // This check decides, not mkdir's result: mkdir also fails when another process has just made
    // the folder, and that counts as success.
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
