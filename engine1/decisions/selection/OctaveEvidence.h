#pragma once

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/Selection.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// How stream 0 pairs with a second decode, directly and, for what is left over, an octave away.
struct OctaveEvidence
{
    std::vector<Note> unmatched; // second-list notes with no stream-0 partner and no same-pitch onset nearby
    MatchMap direct;             // stream-0 position -> list position, at shift 0
    MatchMap shifted;            // stream-0 position -> unmatched position, at the given shift
    IndexSet shiftedRefs;        // the keys of shifted
    IndexSet exclusive;          // shiftedRefs without a direct partner or a same-pitch list onset nearby
};

OctaveEvidence octaveEvidence(const Streams& streams, const std::vector<Note>& list, std::int32_t shift);

// Whether the stream-0 positions in the set are enough (a quarter of stream 0, at least 4) and spread over
// the piece's time.
bool isSupported(const Streams& streams, const IndexSet& positions);

// Whether both halves of stream 0, split at the middle of its time span (or below its median distinct pitch,
// byPitch), hold at least a quarter of their notes (at least one) in the set.
bool isSpread(const Streams& streams, const IndexSet& positions, bool byPitch);

} // namespace nurvo::engine1
