#pragma once

#include "engine/analysis/NoteEvent.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace nurvo
{

// The ".marlune" file beside a cached analysis: the pitch-tracked vocal notes. Little-endian:
// "MRL2", version -20, the note count, then 24-byte records (f64 start, f64 end, i32 pitch, f32 value).

// The notes in file order; no result when the file is missing, unreadable or invalid in any way.
std::optional<std::vector<NoteEvent>> readCompanionNotes(const juce::File& file);

// Replaces the file through a temporary file beside it. Refuses, writing nothing, a list that the
// reader would reject (the reason goes to error when given); false also when the write failed.
bool writeCompanionNotes(const juce::File& file, const std::vector<NoteEvent>& notes, std::string* error = nullptr);

} // namespace nurvo
