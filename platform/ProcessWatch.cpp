#include "platform/ProcessWatch.h"

#include <limits>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace nurvo::platform
{

ProcessWatch::ProcessWatch(std::int64_t processId)
{
    // A value that does not fit the process id type must not be cut down to one that does: it would watch
    // an unrelated process.
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return;
    // Called through syscall: the C library of this system declares the wrapper without C linkage.
    descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
}

ProcessWatch::~ProcessWatch()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool ProcessWatch::hasEnded() const
{
    if (descriptor < 0)
        return true;
    pollfd entry{descriptor, POLLIN, 0};
    // A process descriptor becomes readable when the process exits.
    const int ready = ::poll(&entry, 1, 0);
    return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace nurvo::platform
