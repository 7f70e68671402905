#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace nurvo::bench
{

// Best-of-N wall time of fn, in seconds. Benchmarks print each result as a ratio against a baseline
// measured in the same run, so machine load affects both sides alike.
inline double bestSeconds(int repeats, const std::function<void()>& fn)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

inline void report(const char* name, double seconds, const char* baselineName, double baselineSeconds)
{
    std::printf("%-40s %10.3f ms   %-28s %10.3f ms   ratio %.3f\n", name, seconds * 1e3, baselineName,
                baselineSeconds * 1e3, baselineSeconds > 0 ? seconds / baselineSeconds : 0.0);
}

// The machine's load over the last one and five minutes, printed beside figures that it sways.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

} // namespace nurvo::bench
