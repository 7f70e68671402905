#pragma once

#include "engine/analysis/NoteEvent.h"

#include <cstdint>
#include <vector>

namespace nurvo
{

// Grid modes of the quantize choice ("Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T").
inline constexpr std::int32_t quantizeModeCount = 7;

// Grid step in beats of a mode; 0 for "Off" and for modes outside the table.
double quantizeStepBeats(std::int32_t mode);

// Snaps every note's start to the nearest grid line from time 0 (keeping its length, at least 10 ms), keeps the
// strongest of the notes of one pitch on one line, trims overlaps within a pitch, and orders the result by start,
// then pitch. Mode 0 leaves the notes untouched. Throws Error when there are notes and bpm is not positive.
void quantize(std::vector<NoteEvent>& notes, double bpm, std::int32_t mode);

} // namespace nurvo
