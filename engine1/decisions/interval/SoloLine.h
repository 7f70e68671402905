#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"

#include <vector>

namespace nurvo::engine1
{

// The notes plus echo notes: a pitch filled in at an attack whose most similar attacks mostly carry a note
// of that pitch, after the opening. Sorted when one was added, otherwise the list as it came.
std::vector<Note> soloLine(const Waveform& waveform, std::vector<Note> notes, int threads = 1);

} // namespace nurvo::engine1
