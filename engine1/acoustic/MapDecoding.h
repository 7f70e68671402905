#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/NoteEvent.h"
#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"

#include <string>

#include <vector>

namespace nurvo::engine1
{

// The C11 events of the maps at the attack threshold and hold level, on Engine 1.0's millisecond grid,
// sorted by start, then end, then pitch unless `unsorted` keeps the events' order. Pure; throws Error for
// maps of the wrong size.
std::vector<Note> decodeMaps(const C11Maps& maps, double threshold, double hold, bool unsorted = false);

// The Observation's entry: its maps, or its decode form expanded into `expanded` where it was kept in that
// form. The standard out-of-range error when there is neither.
const C11Maps& entryMaps(const Observation& observation, const std::string& name, C11Maps& expanded);

// decodeMaps of the Observation's entry: its maps, or its decode form's maps where it was kept in that form
// (whose levels must include these). The standard out-of-range error when there is neither.
std::vector<Note> decodeEntry(const Observation& observation, const std::string& name, double threshold,
                              double hold, bool unsorted = false);

// The grid step alone: starts and ends rounded to whole milliseconds (ties to even), at least 1 ms long.
std::vector<Note> notesOnMillisecondGrid(const std::vector<NoteEvent>& events, bool unsorted);

} // namespace nurvo::engine1
