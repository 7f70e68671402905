#pragma once

#include "plugin/edit/EditRecords.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

namespace nurvo::edit
{

// The largest values a restored edit may hold: a day of audio, 1000 BPM, and the beats these give. Anything
// beyond comes from a damaged or forged state and would overflow the timeline and the preview.
inline constexpr double maxRestoredSeconds = 86400.0;
inline constexpr double maxRestoredBpm = 1000.0;
inline constexpr double maxRestoredBeats = maxRestoredSeconds * maxRestoredBpm / 60.0;

// The persistent edit as the "NurvoEdit" child of the plug-in state (version 2).
juce::ValueTree savedToTree(const Saved& saved);
// Empty when the tree is missing, of another type or version, or damaged.
std::optional<Saved> savedFromTree(const juce::ValueTree& tree);

// A note list as text: count and 19 bytes per note, little-endian, in the framework's base-64 form.
juce::String notesToBase64(const Notes& notes);
// False for text that does not decode or notes that cannot exist; out may then be partly filled.
bool notesFromBase64(const juce::String& text, Notes& out);

} // namespace nurvo::edit
