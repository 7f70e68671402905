#pragma once

#include "plugin/engine/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

// The notes of one part, or of all parts, as a Standard MIDI File (format 1, 480 ticks per quarter note, one
// beat of the timeline per quarter note, the lead-in cut off). Reads only the snapshot; never throws.
namespace nurvo::midi
{

// True when at least one lane (of the requested part, matched by the lane's part index) is not silent and has
// an active note that ends after the lead-in.
bool hasExportableNotes(const SessionSnapshot& snapshot, std::optional<int> part = std::nullopt);

// The whole file; empty when nothing takes part or the writer fails.
juce::MemoryBlock buildMidiFile(const SessionSnapshot& snapshot, std::optional<int> part = std::nullopt);

// "<audio file name without folders and extension> - <Vocals|Music|Bass|All>.mid", "Nurvo" standing in for an
// empty name. Never contains a path separator.
std::string fileNameFor(const SessionSnapshot& snapshot, std::optional<int> part = std::nullopt);

// The file named by fileNameFor inside `folder`. Joined by hand: the framework's child-file rule would read a
// name that starts with '~' ("~tone - Music.mid") as another user's home folder.
juce::File midiFileIn(const juce::File& folder, const SessionSnapshot& snapshot,
                      std::optional<int> part = std::nullopt);

// How many notes an export of the part (or of all parts) writes.
std::size_t exportableNoteCount(const SessionSnapshot& snapshot, std::optional<int> part = std::nullopt);

// What a MIDI drag of the part (or of all parts) hands over: for a ready snapshot with notes to export, the
// file named by fileNameFor inside `folder`, replaced with buildMidiFile through a temporary file. The file
// written, or none when there is nothing to export or the write failed (nothing is then changed).
std::optional<juce::File> writeMidiFile(const SessionSnapshot& snapshot, std::optional<int> part,
                                        const juce::File& folder);

} // namespace nurvo::midi
