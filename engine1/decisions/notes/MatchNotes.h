#pragma once

#include "engine1/decisions/notes/NoteLists.h"

namespace nurvo::engine1
{

// Pairs the notes of A one to one with the notes of B that lie `shift` semitones higher, pitch by pitch, by
// an optimal assignment on whole-millisecond onsets: as many pairs within 50 ms as possible, then the
// smallest summed distance. Only pairs within 50 ms are returned (A position -> B position).
MatchMap matchNotes(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift);

} // namespace nurvo::engine1
