#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/NoteEvent.h"

#include <vector>

namespace nurvo
{

// Length of the zero padding in front of the opening pass's audio: 22,528 samples at 22,050 Hz.
inline constexpr double openingPaddingSeconds = 1.0216780045351475;

// The Single path: Engine 1.0's accepted notes adapted to the user's sensitivity and hold by comparing the
// decoding at those settings with the decoding at the defaults, plus the opening pass's notes that start in
// the first tenth of a second. `maps` must carry Single evidence. Throws Error for maps of the wrong size.
std::vector<NoteEvent> decodeC11Single(const C11Maps& maps, float sensitivity, float hold, float minLengthMs);

// The opening-pass notes worth adding to `working`: those starting within 0.1 s of the audio's start whose
// pitch (moved by registerOffset) has no note there yet, cut at the next working note of that pitch.
std::vector<NoteEvent> mergeOpeningNotes(const std::vector<NoteEvent>& working, const std::vector<C11Note>& opening,
                                         std::int64_t samples, std::int32_t registerOffset);

} // namespace nurvo
