#pragma once

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/Acoustic.h"

#include <cstdio>
#include <memory>

namespace nurvo::engine1
{

// A progress function that passes on only values above the highest passed on so far, so that a restarted
// attempt never makes the reported progress step back.
inline ProgressFunction monotonicProgress(const ProgressFunction& progress)
{
    auto highest = std::make_shared<float>(-1.0f);
    return [highest, &progress](float fraction) {
        if (fraction <= *highest)
            return;
        *highest = fraction;
        if (progress)
            progress(fraction);
    };
}

// Runs attempt(progress) and, on DirectML, once more from the start on the CPU when the GPU path fails
// (ProviderError): the engine drops its sessions, GPU device and prepared passes first, so nothing of the
// failed attempt is reused. A GPU failure while the run is being cancelled ends it as Error "analysis
// cancelled" instead. The second attempt's errors pass through.
template <typename Attempt>
auto runWithCpuRestart(Acoustic& engine, const CancelTest& cancelled, const ProgressFunction& progress,
                       Attempt&& attempt)
{
    if (engine.provider() == cpuProvider)
        return attempt(progress);
    const ProgressFunction monotonic = monotonicProgress(progress);
    try
    {
        return attempt(monotonic);
    }
    catch (const ProviderError& error)
    {
        if (cancelled && cancelled())
            throw Error("analysis cancelled");
        std::fprintf(stderr, "engine1 DirectML failed, restarting on CPU: %s\n", error.what());
        engine.useCpu();
    }
    return attempt(monotonic);
}

} // namespace nurvo::engine1
