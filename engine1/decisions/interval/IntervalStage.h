#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/StageResults.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The last decision stage: octave moves judged by the interval models (`down`), echo notes at attacks that
// sound like attacks carrying a note of that pitch (`solo`), both merged into the final `notes`. Nothing
// before the opening cutoff changes. The risk-reverse list is left as it is. Catches nothing. The interval
// features and the attacks are found on up to `threads` threads, with the same result as on one.
IntervalResult decideIntervals(const Waveform& waveform, const std::vector<Note>& riskReverse,
                               const std::filesystem::path& modelFolder, int threads = 1);

// The risk-reverse list with down's octave moves applied to the pitches none of whose moved notes overlaps
// another pitch, and solo's echo notes that do not collide. Throws std::invalid_argument "invalid interval
// proposal", "incomplete interval or invalid echo" or "opening echo" when a proposal breaks the stage's rules.
std::vector<Note> mergeIntervals(const std::vector<Note>& riskReverse, const std::vector<Note>& down,
                                 const std::vector<Note>& solo);

} // namespace nurvo::engine1
