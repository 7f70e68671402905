/*
 * Holds a per-user lock as an flock on an open descriptor: tryEnter() opens and locks the file,
 * and exit() gives up both. The descriptor is also the state, -1 meaning not held. Nothing guards
 * it, so threads must not share one object unsynchronised.
 */
#include "platform/InterProcessLock.h"

#include "platform/KnownFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>

namespace nurvo::platform
{

InterProcessLock::InterProcessLock(std::string lockName) : name(std::move(lockName))
{
    // The name becomes a file name; callers pass fixed product names, never outside text.
    assert(!name.empty() && name.find('/') == std::string::npos && name[0] != '.');
}

InterProcessLock::~InterProcessLock()
{
    exit();
}

juce::File InterProcessLock::lockFile() const
{
    return userRuntimeFolder().getChildFile(juce::String::fromUTF8(name.c_str()) + ".lock");
}

bool InterProcessLock::tryEnter()
{
    if (descriptor >= 0)
        return true;
    const auto file = lockFile();
    const auto folder = file.getParentDirectory();
    // Creates the last folder level only. The result goes unchecked because a failure shows in the
    // open below, and another process may have been first.
    if (!folder.isDirectory())
        ::mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    return true;
}

// The file stays on disk: deleting it would let one process lock a new file while another still
// holds the old one.
void InterProcessLock::exit()
{
    if (descriptor < 0)
        return;
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    descriptor = -1;
}

} // namespace nurvo::platform
