/*
 * Turns single lines of worker output into changes of a WorkerProgress and, for progress lines, a
 * report with a remaining-time estimate. readWorkerLine sorts the line by its first word, lets
 * readFraction parse the number and raises the stored fractions, which never fall. The combined
 * progress goes to updateEstimate, whose anchor and last estimate live in the same WorkerProgress.
 * Lines must therefore come in the order they were written, with elapsed times that do not run
 * backwards.
 */
#include "plugin/engine/WorkerOutput.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace nurvo::engine
{
namespace
{

std::optional<float> readFraction(std::string_view text)
{
    std::istringstream stream{std::string(text)};
    // The stream would otherwise take the global locale, and one with a decimal comma would read
    // "0.5" as 0.
    stream.imbue(std::locale::classic());
    float value = 0.0f;
    if (!(stream >> value) || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, 0.0f, 1.0f);
}

// Single mode waits for three real progress steps before it trusts a rate: model loading makes the
// first steps of a Single run slow and irregular.
double updateEstimate(RemainingEstimate& estimate, bool single, double audioSeconds, double progress, double elapsed)
{
    if (single && audioSeconds <= 20.0)
        return -1.0;
    if (single && estimate.count < 3)
    {
        if (progress > 0.0091 && progress > estimate.anchorProgress)
        {
            ++estimate.count;
            estimate.anchorTime = elapsed;
            estimate.anchorProgress = progress;
        }
        return -1.0;
    }
    const double minimumGain = single ? 0.1 : 0.03;
    if (elapsed >= 3.0 && progress - estimate.anchorProgress > minimumGain)
    {
        // The rate since the anchor is extended to the rest: anchor at 0 s and 0, now 10 s and
        // 0.25, gives 10 * 0.75 / 0.25 = 30 s.
        const double raw = (elapsed - estimate.anchorTime) * (1.0 - progress) / (progress - estimate.anchorProgress);
        // Later values are smoothed: 30 s estimated 2 s ago counts down to 28, and a raw 40 gives
        // 34. The cap of 1.2 * 30 = 36 limits a sudden rise.
        if (estimate.remaining < 0.0)
            estimate.remaining = raw;
        else
            estimate.remaining = std::min(1.2 * estimate.remaining,
                                          0.5 * std::max(estimate.remaining - (elapsed - estimate.lastTime), 0.0)
                                              + 0.5 * raw);
        estimate.lastTime = elapsed;
    }
    return estimate.remaining;
}

} // namespace

WorkerLineEffect readWorkerLine(WorkerProgress& progress, std::string_view line, bool single, double audioSeconds,
                                double elapsedSeconds)
{
    WorkerLineEffect effect;
    if (line == "done")
    {
        progress.done = true;
        return effect;
    }
    if (single && line.size() >= 8 && line.starts_with("backend "))
        effect.logLine = true;

    if (line.size() <= 6 || !line.starts_with("stage "))
        return effect;
    const auto space = line.find(' ', 6);
    if (space == std::string_view::npos)
        return effect;
    const auto stage = line.substr(6, space - 6);
    const auto value = readFraction(line.substr(space + 1));
    if (!value)
        return effect;

    if (stage == "splitting")
    {
        progress.split = std::max(progress.split, *value);
    }
    else if (stage == "findingNotes")
    {
        // Finding notes implies that splitting is over, even if no line said 1.
        progress.split = 1.0f;
        progress.notes = std::max(progress.notes, *value);
    }
    else
    {
        return effect;
    }

    const double overall = single ? static_cast<double>(progress.notes)
                                  : 0.1 * static_cast<double>(progress.notes) + 0.9 * static_cast<double>(progress.split);
    const double remaining = updateEstimate(progress.estimate, single, audioSeconds, overall, elapsedSeconds);
    // A Single run never shows finished notes before its result is in.
    const float reportedNotes = single ? 0.99f * progress.notes : progress.notes;
    effect.report = ProgressReport{progress.split, reportedNotes, remaining};
    return effect;
}

} // namespace nurvo::engine
