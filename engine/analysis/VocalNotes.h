#pragma once

#include "engine/analysis/NoteEvent.h"
#include "engine/analysis/PitchTracker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace nurvo
{

// A note during segmentation, in input samples, with a fractional MIDI pitch.
struct PitchNote
{
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    float pitch = 0.0f;
};

// Notes of a vocals stem (a WAV file) found by pitch tracking. No result when the file cannot be
// read as WAV audio or the flag (may be null) is already set; a set flag later gives an empty list.
std::optional<std::vector<NoteEvent>> trackVocalNotes(const juce::File& wavFile, const std::atomic<bool>* cancel);

// Notes of a mono signal; empty on bad input or cancellation. Every note starts at 0 or later and
// ends after its start.
std::vector<NoteEvent> vocalNotes(const float* samples, std::int64_t count, double sampleRate,
                                  const std::atomic<bool>* cancel);

// Cuts the voiced stretches of a track into notes where the rounded pitch changes and stays
// changed, then merges notes that are too short into close neighbours.
std::vector<PitchNote> segmentNotes(const PitchTrack& track, double changeMs, const std::atomic<bool>* cancel);

// A robust pitch of the voiced frames in [first, end): centre-weighted, steady stretches counting
// most. 0 when cancelled or when no frame is voiced.
float notePitch(const PitchTrack& track, std::int64_t first, std::int64_t end, const std::atomic<bool>* cancel);

} // namespace nurvo
