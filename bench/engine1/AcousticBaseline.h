#pragma once

// The baseline of the decision stages' benchmarks: Engine 1.0's acoustic analysis of the same audio as the
// attempt runs its main pass (analyseDeferred over the development set), in seconds.

#include "bench/common/BenchTimer.h"
#include "engine1/acoustic/Acoustic.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::bench
{

// Best of `repeats` analyses on an engine of `threads` threads whose sessions were opened before the timing.
inline double acousticAnalysisSeconds(const std::vector<std::int16_t>& waveform, int threads, int repeats)
{
    const auto setFolder = std::filesystem::path(NURVO_BINARY_DIR) / "dev-engine" / "engine1";
    engine1::Acoustic acoustic(setFolder, threads, {}, engine1::cpuProvider);
    (void)acoustic.analyse(std::vector<std::int16_t>(1000, 100), true, false, {}, {});
    return bestSeconds(repeats, [&] { (void)acoustic.analyseDeferred(waveform, {}, {}); });
}

} // namespace nurvo::bench
