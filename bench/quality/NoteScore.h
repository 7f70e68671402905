#pragma once

#include <vector>

namespace nurvo::bench::quality
{

struct ScoredNote
{
    double onset = 0.0;  // seconds
    double offset = 0.0; // seconds; not scored
    int pitch = 60;      // MIDI note number
};

struct NoteScore
{
    int matched = 0;
    int reference = 0;
    int estimated = 0;
    double precision = 0.0;
    double recall = 0.0;
    double f1 = 0.0;
};

// Note F1 as the usual transcription metric counts it: a one-to-one pairing of the same MIDI pitch with
// onsets at most 50 ms apart (distances rounded to 0.1 ms first), as many pairs as possible, offsets ignored.
// Empty lists score 0.
NoteScore scoreNotes(const std::vector<ScoredNote>& reference, const std::vector<ScoredNote>& estimated);

} // namespace nurvo::bench::quality
