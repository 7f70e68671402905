#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Note.h"

#include <span>
#include <vector>

namespace nurvo::engine1
{

// One row of 25 values per note of lists[0], in its order: for each shift of 0, +12, -12, +24, -24 semitones
// whose key lies on the keyboard, the attack-logit peak around the onset, the mean held level after it
// (single precision), the end peak around the end and the attack logit at the onset frame (columns 4i to
// 4i + 3), and 1 in column 20 + i; zeros for a shift off the keyboard. The other lists are not read (the
// stages pass their level or stream arrays whole); no lists or an empty first list give no rows.
std::vector<std::vector<double>> evidenceRows(const C11Maps& maps, std::span<const std::vector<Note>> lists);

} // namespace nurvo::engine1
