#pragma once

#include "engine/analysis/LaneRecords.h"
#include "plugin/engine/SessionRecords.h"

#include <array>
#include <cstdint>
#include <string>

// The words and numbers the editor shows for the state of an analysis. Pure functions: every input, odd
// ones included, maps to a text or a number, and they may be called from any thread.
namespace nurvo::ui
{

// "1 note", "0 notes", "-1 notes".
std::string countText(int n, const char* one, const char* many);
// "Downloading the Nurvo engine, 180 MB, once"; at least 1 MB.
std::string downloadText(std::int64_t bytes);
// "waiting", "finding notes", "12 notes", "no notes".
std::string laneStatusText(const nurvo::Lane& lane);
// "12 bars" while working, "12 bars · 2 parts · 148 notes" when ready; "" without a waveform or a length.
std::string sessionSummary(const nurvo::SessionSnapshot& snapshot);
// "About 40 seconds left", "About 2 minutes left"; "" for a negative time or one that is not finite.
std::string remainingText(double seconds);
// The working card's line: the download, the elapsed and remaining time of a Single analysis, or the time
// left. `now` is steady-clock nanoseconds.
std::string progressText(const nurvo::SessionSnapshot& snapshot, std::int64_t now);
// The notes progress to show next: during a Single analysis it creeps up by at most 0.03 a call.
float shownProgress(const nurvo::SessionSnapshot& snapshot, float shown);
// The drop panel's sentence for the split mode: one instrument or a mix split into three parts.
const char* modeSentence(bool oneInstrument);
// The lanes' heights when only the visible ones share the total; the last visible lane takes the rounding.
std::array<float, 3> splitHeights(const bool visible[3], const float heights[3]);

} // namespace nurvo::ui
