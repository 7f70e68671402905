#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// Whether two neighbour-offset lists (neighbourOffsets) show the same pattern: at least 4 entries each, at
// least 4 paired entries making up 35% of both lists together, reaching both before and after the note.
bool contextsMatch(const std::vector<Note>& a, const std::vector<Note>& b);

// Adds to X the notes of level 0 and of the floor decode (moved by shift) that another decode confirms, that
// clash with nothing of X, and whose surroundings repeat those of a note of similar pitch at least 1.5 s
// away. Returns X unchanged when nothing is added, otherwise the sorted result. Only level 0 of the levels is
// read.
std::vector<Note> refineHome(const std::vector<Note>& x, const Selection& selection, std::int32_t shift,
                             const std::vector<Note>& floor, const Levels& levels);

} // namespace nurvo::engine1
