#pragma once

#include "worker/Engine1Provider.h"
#include "worker/Stage.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace nurvo
{

// Held while any standard-output line is written, so lines of the main thread and of the cancel exit
// never mix. Never take publishLock while holding it.
std::mutex& outputLock();

// Writes oneLine(text) and one newline to standard output under outputLock and flushes (stdout is a pipe).
// Write errors are ignored.
void writeLine(const std::string& text);

// The text on one line, since the parent reads a line at a time: each line break (CR, LF or both) with the
// blanks that indent the next line becomes one space; breaks and blanks at the end go.
std::string oneLine(const std::string& text);

// Ends the process at once with code, after flushing standard output and standard error: no destructors,
// no static clean-up, no waiting for the detached watcher threads.
[[noreturn]] void flushAndExit(int code);

// The classic flow's progress state: at most one line per stage and percent.
struct StageProgressState
{
    std::int32_t lastStage = -1;
    std::int32_t lastPercent = -1;
};

// The "stage %s %.2f" line that printStage would write now, or nothing; updates the state when it answers.
std::optional<std::string> stageLine(StageProgressState& state, Stage stage, float fraction);
void printStage(StageProgressState& state, Stage stage, float fraction);

// Engine 1.0 progress: values only grow, at least 0.0025 apart except for the final 1.
struct EngineProgressState
{
    float lastValue = -1.0f;
};

std::optional<std::string> engineProgressLine(EngineProgressState& state, float value);
void printEngineProgress(EngineProgressState& state, float value);

struct EngineProgressShape
{
    Engine1Provider provider = Engine1Provider::directMl;
    bool hybrid = false;
    bool loudHybrid = false;
};

// Maps the engine's own fraction onto the protocol's findingNotes value, leaving room for the opening pass.
float engineProgressMap(const EngineProgressShape& shape, float fraction);
float openingProgressMap(float fraction);

} // namespace nurvo
