#pragma once

#include "engine1/acoustic/Note.h"

#include <vector>

namespace nurvo::engine1
{

// The notes around the target as offsets, in list order: for every note starting within 1.25 s of the
// target but more than 50 whole milliseconds away, (start difference in seconds on the millisecond grid, 0,
// pitch difference), each difference taken as the note minus the target.
std::vector<Note> neighbourOffsets(const std::vector<Note>& notes, const Note& target);

} // namespace nurvo::engine1
