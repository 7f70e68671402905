#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <vector>

namespace nurvo::engine1
{

// After the selection moved everything up an octave (register values 12, 12 and 0 or -12), puts back at its
// stream-0 pitch every note of 72 or higher that the link list raised by an octave and the raw step did not
// keep, unless a note of that pitch already sounds there. Returns notes unchanged (in its own order) when
// nothing is added, otherwise sorted.
std::vector<Note> retraceOctave(const std::vector<Note>& notes, const Selection& selection);

} // namespace nurvo::engine1
