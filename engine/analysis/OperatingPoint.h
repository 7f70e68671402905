#pragma once

#include "engine/analysis/NoteDecoding.h"

#include <filesystem>

namespace nurvo
{

// Reads "operating.json" in the note model's folder. Only the top-level members "onset_threshold",
// "frame_threshold", "min_frames" and "energy_tolerance" count; each must be present and a number.
// Throws ModelError naming the file and the first key (in that order) that is missing or malformed.
NoteThresholds readOperatingPoint(const std::filesystem::path& modelFolder);

} // namespace nurvo
