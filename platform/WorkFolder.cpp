#include "platform/WorkFolder.h"

#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::platform
{
namespace
{

constexpr const char* folderPrefix = "nurvo-jobs-";

// An open descriptor of the folder, locked exclusively; -1 when another process holds it or it is gone.
int lockFolder(const juce::File& folder)
{
    const int descriptor =
        ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool ownFolder(const juce::File& folder, bool privateOnly)
{
    struct stat status{};
    if (::lstat(folder.getFullPathName().toRawUTF8(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return false;
    return !privateOnly || (status.st_mode & 077) == 0;
}

// A place that can take work folders now: the product's folder in the cache folder is made private and must be
// this user's own; TMPDIR must merely be a folder this user can write (mkdtemp makes each work folder private).
bool usable(const juce::File& place, bool inCache)
{
    if (inCache && !(createPrivateFolder(place) && ownFolder(place, true)))
        return false;
    return place.isDirectory() && ::access(place.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

void removeAbandonedIn(const juce::File& place)
{
    for (const auto& entry : place.findChildFiles(juce::File::findDirectories, false, juce::String(folderPrefix) + "*"))
    {
        if (!ownFolder(entry, false))
            continue;
        const int descriptor = lockFolder(entry);
        if (descriptor < 0)
            continue;
        entry.deleteRecursively(false);
        ::close(descriptor);
    }
}

} // namespace

std::vector<juce::File> workFolderPlaces()
{
    auto temporary = folderFromEnvironment("TMPDIR");
    if (temporary == juce::File())
        temporary = juce::File("/tmp");
    return {productFolder(userCacheFolder()).getChildFile("jobs"), temporary};
}

void removeAbandonedWorkFolders()
{
    for (const auto& place : workFolderPlaces())
        if (place.isDirectory())
            removeAbandonedIn(place);
}

std::unique_ptr<WorkFolder> WorkFolder::create()
{
    const auto places = workFolderPlaces();
    for (std::size_t index = 0; index < places.size(); ++index)
    {
        const auto& place = places[index];
        if (!usable(place, index == 0))
            continue;
        removeAbandonedIn(place);
        // A sweep in another process may take a new folder for a leftover before it is locked: then it is gone
        // or locked by that sweep, and another one is made.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            auto pattern = (place.getFullPathName() + "/" + folderPrefix + "XXXXXX").toStdString();
            if (::mkdtemp(pattern.data()) == nullptr)
                break;
            const juce::File folder(juce::String::fromUTF8(pattern.c_str()));
            const int descriptor = lockFolder(folder);
            struct stat opened{};
            struct stat named{};
            if (descriptor >= 0 && ::fstat(descriptor, &opened) == 0 && ::lstat(pattern.c_str(), &named) == 0 &&
                opened.st_ino == named.st_ino && opened.st_dev == named.st_dev)
                return std::unique_ptr<WorkFolder>(new WorkFolder(folder, descriptor));
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    return nullptr;
}

WorkFolder::WorkFolder(juce::File folder, int descriptor) : folder(std::move(folder)), descriptor(descriptor) {}

WorkFolder::~WorkFolder()
{
    // Goes only when empty: a folder that still holds files is left for the next sweep.
    ::rmdir(folder.getFullPathName().toRawUTF8());
    ::close(descriptor);
}

} // namespace nurvo::platform
