#pragma once

#include "plugin/edit/Note.h"
#include "plugin/engine/SessionRecords.h"

#include <cstdint>
#include <vector>

namespace nurvo::edit
{

// Identifies an analysis result: file name, duration, tempo, lead-in, mode and every lane's status and notes.
std::uint64_t fingerprint(const SessionSnapshot& snapshot);

// Snapshot notes to edit notes: normalised into range, velocity 0..1 to 1..127, unselected, in note order.
Notes toEditNotes(const std::vector<nurvo::Note>& notes);
// Edit notes to snapshot notes, in the same order; the selection travels in the snapshot note's second flag.
std::vector<nurvo::Note> toNotes(const Notes& notes);

} // namespace nurvo::edit
