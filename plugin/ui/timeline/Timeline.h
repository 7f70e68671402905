#pragma once

#include "engine/analysis/LaneRecords.h"

#include <utility>

// Timeline helpers of the editor shell, shared with the note editing model. A tempo of 0 or less counts as 120.
namespace nurvo::edit
{

// Beats that the audio itself covers.
double audioBeats(double seconds, double bpm);
// Four-beat bars of the timeline (lead-in included), at least 1.
int barCount(double seconds, double bpm, double leadBeats);
// Lowest and highest pitch (inclusive) that a lane's rows are fitted to; the part's default without notes.
std::pair<int, int> pitchRange(const nurvo::Lane& lane);

} // namespace nurvo::edit

namespace nurvo::ui
{

// How many bars apart the bar ruler's numbers stand: 1, 2, 4, 8 or 16, the first giving 40 units or more
// between numbers when `bars` bars share `width` units.
int barLabelStep(int bars, float width);

} // namespace nurvo::ui
