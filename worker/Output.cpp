/*
 * Turns messages and progress into single text lines on standard output. Both progress streams
 * have a formatter that compares the value with a state held by the caller and returns a line or
 * nothing; the print functions hand a line on to writeLine, which flattens it, takes the shared
 * lock and flushes. The mapping functions at the end scale raw fractions onto the reported range.
 */
#include "worker/Output.h"

#include <cstdio>
#include <cstdlib>

namespace nurvo
{

std::mutex& outputLock()
{
    // Never destroyed: a detached thread may still write while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

std::string oneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        if (text[at] != '\r' && text[at] != '\n')
        {
            line += text[at++];
            continue;
        }
        // A whole run of breaks and blanks is eaten at once, so "a\r\n  b" becomes "a b".
        while (at < text.size() && (text[at] == '\r' || text[at] == '\n' || text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at < text.size())
            line += ' ';
    }
    return line;
}

void writeLine(const std::string& text)
{
    const std::string line = oneLine(text);
    const std::lock_guard<std::mutex> guard(outputLock());
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void flushAndExit(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

std::optional<std::string> stageLine(StageProgressState& state, Stage stage, float fraction)
{
    // Adding 0.5 before the cut rounds to the nearest percent: 0.126 gives 13.1 and so 13.
    const float scaled = fraction * 100.0f + 0.5f;
    const auto percent = static_cast<std::int32_t>(scaled);
    const auto stageNumber = static_cast<std::int32_t>(stage);
    if (stageNumber == state.lastStage && percent == state.lastPercent)
        return std::nullopt;
    state.lastStage = stageNumber;
    state.lastPercent = percent;
    char line[64];
    std::snprintf(line, sizeof line, "stage %s %.2f", stageName(stage), static_cast<double>(fraction));
    return std::string(line);
}

void printStage(StageProgressState& state, Stage stage, float fraction)
{
    if (auto line = stageLine(state, stage, fraction))
        writeLine(*line);
}

std::optional<std::string> engineProgressLine(EngineProgressState& state, float value)
{
    // Written as a negated test so that NaN gives no line either.
    if (!(value > state.lastValue))
        return std::nullopt;
    const float step = value - state.lastValue;
    // A skipped value leaves lastValue alone, so small steps add up: after 0.5, 0.502 is dropped
    // but 0.503 is written.
    if (value < 1.0f && step < 0.0025f)
        return std::nullopt;
    state.lastValue = value;
    char line[64];
    std::snprintf(line, sizeof line, "stage findingNotes %f", static_cast<double>(value));
    return std::string(line);
}

void printEngineProgress(EngineProgressState& state, float value)
{
    if (auto line = engineProgressLine(state, value))
        writeLine(*line);
}

float engineProgressMap(const EngineProgressShape& shape, float x)
{
    if (shape.provider == Engine1Provider::directMl)
        return shape.loudHybrid ? 0.99f * x : 0.9f * x;
    if (!shape.hybrid || x <= 0.01f)
        return 0.9f * x;
    // The pieces meet at their ends: 0.009 at x = 0.01, 0.77 at x = 0.59, and 0.98 at x = 1.
    if (x <= 0.59f)
        return (x - 0.01f) * 1.3120689f + 0.009f;
    return (x - 0.59f) * 0.5121951f + 0.77f;
}

float openingProgressMap(float x) { return 0.9f + 0.09f * x; }

} // namespace nurvo
