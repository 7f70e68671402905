#pragma once

#include "engine/analysis/Analysis.h"
#include "engine/analysis/NoteEvent.h"

#include <cstdint>
#include <vector>

namespace nurvo
{

// A C11-decoded note in whole milliseconds; (onsetFrame, keyIndex) names the attack peak it came from and is
// unique within one decoding.
struct C11Note
{
    double start = 0.0; // seconds
    double end = 0.0;   // seconds, at least start + 0.001
    std::int32_t pitch = 0; // after octave correction
    std::int32_t onsetFrame = 0;
    std::int32_t keyIndex = 0; // pitch before octave correction minus 21
};

// The velocity of every C11 note: the float nearest to 80/127.
inline const float c11NoteValue = static_cast<float>(80.0 / 127.0);

// A note's span rounded to whole milliseconds (to nearest, whatever mode the host left), at least one
// millisecond long: the grid every decoded note lands on.
struct MillisecondSpan
{
    double start = 0.0; // seconds
    double end = 0.0;   // seconds
};
MillisecondSpan onMillisecondGrid(double startSeconds, double endSeconds);

// Threshold mappings of the user's settings.
double holdThreshold(float hold);
double c11OnsetThreshold(double sensitivity);
double singleOnsetThreshold(float sensitivity);

// Throws Error unless frames is non-negative (as a signed 32-bit value) and every map holds frames x 88 values.
void c11Decode(const C11Maps& maps);

// Octave-corrected notes in exact seconds, in candidate order, each with value 80/127.
std::vector<NoteEvent> decodeC11Events(const C11Maps& maps, double attackThreshold, double holdThreshold);

// The same notes rounded to milliseconds and sorted by start, end, pitch, onset frame, key index.
std::vector<C11Note> decodeC11Notes(const C11Maps& maps, double attackThreshold, double holdThreshold);

// The notes of one part at the user's settings (sensitivity and hold in 0..1); goes to the Single path when
// the maps carry Single evidence. Throws Error for maps of the wrong size.
std::vector<NoteEvent> decodeC11Part(const C11Maps& maps, float sensitivity, float hold, float minLengthMs);

// Internal steps, exposed for their tests.
struct C11Candidate
{
    double start = 0.0;
    double end = 0.0;
    std::int32_t pitch = 0;
    std::int32_t onsetFrame = 0;
    std::int32_t keyIndex = 0;
};
std::vector<C11Candidate> findC11Candidates(const C11Maps& maps, double attackThreshold, double holdThreshold);
std::int32_t findC11End(const C11Maps& maps, std::int32_t key, std::int32_t onsetFrame, std::int32_t limit,
                        float holdThreshold);
std::vector<C11Candidate> fixC11Octaves(const C11Maps& maps, const std::vector<C11Candidate>& candidates);

} // namespace nurvo
