#include "worker/HeapPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace nurvo
{
namespace
{

constexpr const char* hugePagesTunable = "glibc.malloc.hugetlb";
constexpr const char* arenasTunable = "glibc.malloc.arena_max";
// Set by the worker for the run it restarts into: that run never restarts again, whatever it finds.
constexpr const char* restartedMarker = "NURVO_WORKER_HEAP_RESTARTED";

} // namespace

std::string heapTunables(const char* current)
{
    std::string tunables = current ? current : "";
    bool added = false;
    for (const auto& [name, value] : {std::pair{hugePagesTunable, "1"}, std::pair{arenasTunable, "1"}})
    {
        if (std::strstr(tunables.c_str(), name))
            continue;
        if (!tunables.empty())
            tunables.push_back(':');
        tunables.append(name).append("=").append(value);
        added = true;
    }
    return added ? tunables : std::string();
}

void restartWithHeapTunables(const std::vector<std::string>& arguments)
{
#if defined(__linux__) && defined(__GLIBC__)
    // Under secure execution (a set-group-id copy, file capabilities) glibc drops these tunables from the
    // environment of the new program, so they would be missing after every restart: restart at most once,
    // and not at all where glibc is known to drop them.
    if (std::getenv(restartedMarker) != nullptr)
    {
        const char* seen = std::getenv("GLIBC_TUNABLES");
        std::fprintf(stderr, "heap: restarted once, GLIBC_TUNABLES=%s\n", seen ? seen : "(missing)");
        ::unsetenv(restartedMarker);
        return;
    }
    if (::getauxval(AT_SECURE) != 0)
        return;
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string previous = current ? current : "";
    const std::string tunables = heapTunables(current);
    if (tunables.empty() || arguments.empty())
        return;
    if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || ::setenv(restartedMarker, "1", 1) != 0)
        return;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // Still here: the restart failed and this run goes on with ordinary pages.
    ::unsetenv(restartedMarker);
    if (current)
        ::setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)arguments;
#endif
}

void useOneHeap()
{
#if defined(__linux__) && defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

void mapLargeBuffersApart()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

} // namespace nurvo
