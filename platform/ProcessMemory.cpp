/*
 * Reads the peak resident and address-space sizes of the process from the kernel's text status
 * file.
 */
#include "platform/ProcessMemory.h"

#include <cstdio>
#include <cstring>

namespace nurvo::platform
{

PeakMemory peakMemory()
{
    PeakMemory peak;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return peak;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        unsigned long long kilobytes = 0;
        // The result is 1 only when the label matches and a number follows, so other lines change
        // nothing; 2048 kB gives 2097152 bytes.
        if (std::sscanf(line, "VmHWM: %llu kB", &kilobytes) == 1)
            peak.residentBytes = static_cast<double>(kilobytes) * 1024.0;
        else if (std::sscanf(line, "VmPeak: %llu kB", &kilobytes) == 1)
            peak.commitBytes = static_cast<double>(kilobytes) * 1024.0;
    }
    std::fclose(status);
    return peak;
}

} // namespace nurvo::platform
