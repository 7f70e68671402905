#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/Engine1Run.h"
#include "worker/CommandLine.h"

#include <filesystem>
#include <functional>

namespace nurvo
{

// The Engine 1.0 flow: the input read at its own rate into Engine 1.0's waveform, analysed with progress and
// the back-end lines on standard output, and turned into a Single analysis whose Music part carries the
// "ema" maps and the evidence (register, accepted notes, and the opening pass's maps when the audio starts
// loud). Throws ModelError "Engine 1.0 requires SINGLE" without --single, InputError for an input longer
// than longestInputSeconds (before the waveform is made), the input's and the engine's errors, and
// Cancelled when a GPU failure of the opening pass meets a cancelled run.
// The flow's two runs on its engine: the whole analysis, and the opening pass over the padded waveform (both
// flags false). Tests replace them to take the GPU-failure branch.
struct Engine1Runs
{
    std::function<engine1::Result(engine1::Acoustic&, const engine1::Waveform&, const std::filesystem::path&,
                                  const engine1::CancelTest&, const engine1::ProgressFunction&)>
        analyse;
    std::function<engine1::Observation(engine1::Acoustic&, const engine1::Waveform&,
                                       const engine1::CancelTest&, const engine1::ProgressFunction&)>
        openingPass;
};

// engine1::analyse without a record function, and Acoustic::analyse.
Engine1Runs engine1Runs();

Analysis runEngine1(const WorkerOptions& options, const Engine1Runs& runs = engine1Runs());

} // namespace nurvo
