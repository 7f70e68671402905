#pragma once

#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace nurvo::engine1
{

// One acoustic pass over the waveform resampled a:b, decoded in the stretched audio's time and pitch.
using RatioPass = std::function<std::vector<Note>(std::int32_t a, std::int32_t b)>;

// A ratio pass's notes brought back to the unstretched audio: times scaled by b / a on the microsecond grid,
// pitch + shift; kept when the pitch lies in 60..108 and the end at most 25 ms after the audio's end. Sorted.
std::vector<Note> mapRatioNotes(const std::vector<Note>& notes, std::int32_t a, std::int32_t b,
                                std::int32_t shift, std::size_t sampleCount);

// Appends q unless it is below MIDI 60, starts before 0.1 s or clashes with a note of the list.
bool addDryNote(std::vector<Note>& notes, const Note& q);

// The one note of the list an octave below q that starts with it (within 50 ms) and overlaps it, when that
// note starts at 0.1 s or later; -1 when there is none, several, or it starts earlier.
std::int32_t octaveBelowIndex(const std::vector<Note>& notes, const Note& q);

// The native list plus the high notes on which the 2:1 and 3:2 passes agree. Sorted.
std::vector<Note> pairDry(const Modes& modes, const std::vector<Note>& pass21,
                          const std::vector<Note>& pass32, std::size_t sampleCount);

// pairDry with the passes run only when they can change the result: the 2:1 pass when a guarded native note
// could have an octave partner, the 3:2 pass when a 2:1 note is one that could be added. Otherwise a copy of
// the native list. The passes' errors propagate (std::bad_function_call for an empty ratioPass).
std::vector<Note> pairDryLazy(const Modes& modes, const std::vector<Note>& guard, std::size_t sampleCount,
                              const RatioPass& ratioPass);

// The notes of a time-reversed pass in forward time, on the microsecond grid; empty results dropped. Sorted.
std::vector<Note> unreverseNotes(const std::vector<Note>& notes, std::size_t sampleCount);

} // namespace nurvo::engine1
