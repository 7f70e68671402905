#pragma once

#include "engine/analysis/NoteEvent.h"

#include <cstdint>
#include <vector>

namespace nurvo
{

// The classic decoder's thresholds; the defaults are the note model's usual operating point.
struct NoteThresholds
{
    float onsetThreshold = 0.6f;  // smallest inferred-onset peak that starts a note
    float frameThreshold = 0.74f; // note-map level below which a frame is silent for a pitch
    std::int32_t minFrames = 4;   // a note must last more than this many frames
    std::int32_t energyTolerance = 4; // consecutive silent frames that end a note
};

// Start time in seconds of analysis frame `frame`. Not a straight line: it steps back slightly every
// 172 frames, as the note model's frames do.
double noteFrameSeconds(std::int64_t frame);

// The thresholds for one decoding run from the user's sensitivity (0..1), minimum length and the model's
// operating point. Never fails.
NoteThresholds decodeParams(float sensitivity, float minLengthMs, const NoteThresholds& operatingPoint);

// Notes of one part's note and onset posteriors (frames x 88 each). Returns the onset-pass notes, then the
// energy-pass notes, unsorted. Throws Error when a map does not hold frames x 88 values (frames >= 1).
std::vector<NoteEvent> decodeNotes(std::int32_t frames, const std::vector<float>& note,
                                   const std::vector<float>& onset, const NoteThresholds& thresholds);

} // namespace nurvo
