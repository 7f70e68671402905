#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/LaneRecords.h"
#include "engine/analysis/NoteDecoding.h"
#include "engine/analysis/NoteEvent.h"
#include "engine/analysis/ThreadStart.h"

#include <cstdint>
#include <vector>

namespace nurvo
{

// Decodes every part record of an analysis into the three lanes, in beats on the editor's timeline (the
// lead-in included), quantized to the grid of `quantizeMode`. `singleNotes`, when given, replace the Vocals
// part's decoding (they are filtered by the minimum length only); vocalsOnly == 1 decodes only records with
// part id 0. Part records with three distinct ids decode on two extra threads and the caller. Throws the
// first error of a part step in record order; no lanes are returned then. Keeps nothing after it returns.
Lanes decodeParts(const Analysis& analysis, float sensitivity, float minLengthMs, std::int32_t quantizeMode,
                  double bpm, double leadBeats, const NoteThresholds& operatingPoint, float hold,
                  const std::vector<NoteEvent>* singleNotes, std::int32_t vocalsOnly);

// The grid mode of the user's quantize choice ("Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"), clamped.
std::int32_t quantizeModeFor(std::int32_t choice);

// What every part step of one run reads; made once per run.
struct DecodingContext
{
    const Analysis* analysis = nullptr;
    const std::vector<NoteEvent>* singleNotes = nullptr;
    float minLengthMs = 0.0f;
    float sensitivity = 0.0f; // unclamped
    float hold = 0.0f;        // unclamped
    NoteThresholds thresholds;
    double leadSeconds = 0.0;
    double bpm = 120.0;
    std::int32_t quantizeMode = 0;
    double beatsPerSecond = 2.0;
};

DecodingContext makeDecodingContext(const Analysis& analysis, float sensitivity, float minLengthMs,
                                    std::int32_t quantizeMode, double bpm, double leadBeats,
                                    const NoteThresholds& operatingPoint, float hold,
                                    const std::vector<NoteEvent>* singleNotes);

// One part record's step: fills the lane of the record's part id (ids above 2 are skipped).
void decodePart(const DecodingContext& context, const PartAnalysis& part, Lanes& lanes);

// decodeParts with the thread start made replaceable, so a refused start can be exercised.
Lanes decodePartsWith(const DecodingContext& context, std::int32_t vocalsOnly, const ThreadStarter& startPart);

} // namespace nurvo
