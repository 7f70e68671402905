#include "platform/PrivateFolders.h"

#include <sys/stat.h>

namespace nurvo::platform
{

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

} // namespace nurvo::platform
