#include "platform/ThreadIdentity.h"

#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nurvo::platform
{

void nameCurrentThread(const char* name)
{
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

void raiseCurrentThreadPriority()
{
    // On this system a thread's nice value is its own; lowering it needs a privilege most users lack, and a
    // refusal leaves the thread as it was.
    const auto threadId = static_cast<id_t>(syscall(SYS_gettid));
    const int current = getpriority(PRIO_PROCESS, threadId);
    setpriority(PRIO_PROCESS, threadId, current - 1);
}

} // namespace nurvo::platform
