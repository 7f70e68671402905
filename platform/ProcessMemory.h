#pragma once

namespace nurvo::platform
{

// The process's peak memory so far, in bytes; both 0 when the system cannot tell.
struct PeakMemory
{
    double residentBytes = 0.0; // highest resident set
    double commitBytes = 0.0;   // highest address-space size, the nearest this system has to peak commit
};

PeakMemory peakMemory();

} // namespace nurvo::platform
