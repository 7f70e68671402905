#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace nurvo::engine1
{

// One more acoustic pass over the attempt's audio in variant 0 to 3, decoded and sorted; errors of the pass
// (an acoustic failure, cancellation) propagate through the steps that ask for it.
using ExtraPasses = std::function<std::vector<Note>(std::size_t pass)>;

// Raises by an octave the notes whose stream-0 note (s0, the sorted stream 0) the first two extra passes both
// show an octave higher, when no pass shows it an octave lower and at least 3 notes and a tenth of s0 are so
// confirmed. The passes come from extraPasses when it is set (asked one by one, no further once the evidence
// is too thin), otherwise from the selection's front lists. Nothing happens for a register shift other than
// 0. Returns notes unchanged (in its own order) when no note moves, otherwise sorted.
std::vector<Note> ascendOctave(const std::vector<Note>& notes, const std::vector<Note>& s0,
                               const Selection& selection, std::int32_t registerShift,
                               const ExtraPasses& extraPasses);

} // namespace nurvo::engine1
