#pragma once

#include <cstdint>

namespace nurvo::platform
{

// A handle on another process that tells whether it has ended, without waiting. Stands in for
// OpenProcess(SYNCHRONIZE) and WaitForSingleObject(handle, 0). The handle stays open until the object is
// destroyed; the worker keeps it for the life of its process.
class ProcessWatch
{
public:
    // Opens the process with this id. An id that is not a valid process id of this system, a process that
    // does not exist and a process that may not be watched all give a watch whose open failed.
    explicit ProcessWatch(std::int64_t processId);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool openFailed() const { return descriptor < 0; }

    // True once the process has ended (a process that has exited but not yet been reaped has ended).
    // A failed open counts as ended.
    bool hasEnded() const;

private:
    int descriptor = -1;
};

} // namespace nurvo::platform
