#pragma once

#include "engine/analysis/Analysis.h"
#include "worker/CommandLine.h"

namespace nurvo
{

// The Engine 1.0 flow: the input read at its own rate into Engine 1.0's waveform, analysed with progress and
// the back-end lines on standard output, and turned into a Single analysis whose Music part carries the
// "ema" maps and the evidence (register, accepted notes, and the opening pass's maps when the audio starts
// loud). Throws ModelError "Engine 1.0 requires SINGLE" without --single, InputError for an input longer
// than longestInputSeconds (before the waveform is made), the input's and the engine's errors, and
// Cancelled when a GPU failure of the opening pass meets a cancelled run.
Analysis runEngine1(const WorkerOptions& options);

} // namespace nurvo
