#pragma once

#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"

#include <vector>

namespace nurvo::engine1
{

// A note's surroundings in a list, 23 values: its length; the notes sounding at its onset, starting with
// it, below and above it, of its pitch; then for the pitches 36, 24 and 12 below and 12 above, the nearest
// such note's onset distance, length and overlaps (2, 0, 0, 0 when there is none).
std::vector<double> contextFeatures(const std::vector<Note>& list, const Note& note);

// The note's best same-pitch match in the list by intersection over union, 8 values: the overlap against
// each length and the longer, the IoU, the start and end distances (at most 2 s), and whether the match
// covers the onset and the end (0, 0, 0, 0, 2, 2, 0, 0 without one).
std::vector<double> matchFeatures(const std::vector<Note>& list, const Note& note);

// The levels, in dB against the loudest bin of the two frames after the onset, of 13 multiples of the note's
// frequency (0.125 to 7) in a frame before, just after and later in the note: 52 values (just after, later,
// their rises over the previous frame). `spectrum` must be a FrameSpectrum(2048, 8192); it is the caller's
// work space, shared across the notes of one stage call.
std::vector<double> harmonicProfile(FrameSpectrum& spectrum, const Waveform& waveform, const Note& note);

} // namespace nurvo::engine1
