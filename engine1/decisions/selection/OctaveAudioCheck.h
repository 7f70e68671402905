#pragma once

#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/Selection.h"

namespace nurvo::engine1
{

// Whether the odd harmonics (fundamental and third) of the stream-0 notes in the set grow by 3 dB or more,
// in the median, from an early to a late window inside each note, over at least four measured notes. Notes
// too short, too high, with an octave-related note sounding over them or without clear harmonics are not
// measured.
bool octaveAudioCheck(const Waveform& waveform, const Streams& streams, const IndexSet& positions);

} // namespace nurvo::engine1
