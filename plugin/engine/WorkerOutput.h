#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nurvo::engine
{

// The remaining-time estimate of one running worker.
struct RemainingEstimate
{
    std::int32_t count = 0;       // anchor moves so far (Single mode)
    double remaining = -1.0;      // seconds; negative: no estimate yet
    double lastTime = 0.0;        // elapsed seconds at the last estimate
    double anchorTime = 0.0;      // elapsed seconds at the anchor
    double anchorProgress = 0.0;  // overall progress at the anchor
};

// What the job knows of a running worker from its standard output.
struct WorkerProgress
{
    bool done = false;
    float split = 0.0f;
    float notes = 0.0f;
    std::chrono::steady_clock::time_point startTime{};
    RemainingEstimate estimate;
};

// One progress report for the session: split and note progress 0..1, remaining seconds (negative: unknown).
struct ProgressReport
{
    float split = 0.0f;
    float notes = 0.0f;
    double remainingSeconds = -1.0;
};

// What one worker line asks of the job besides the state change.
struct WorkerLineEffect
{
    std::optional<ProgressReport> report; // a progress line that was read
    bool logLine = false;                 // a back-end line to copy into the analysis log (Single mode)
};

// Reads one line of the worker's standard output (without its line end) into the progress state.
// elapsedSeconds is the time since the worker started; audioSeconds is the request's duration.
WorkerLineEffect readWorkerLine(WorkerProgress& progress, std::string_view line, bool single, double audioSeconds,
                                double elapsedSeconds);

} // namespace nurvo::engine
