#pragma once

#include "engine1/acoustic/Note.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// The phrase stage's summary of the sorted stream 0 for the candidate register shift s (12, -12, 24 or
// -24): list counts, per-note timing and pitch statistics, and for the offsets 0, s, -s and the other octave
// pair the evidence of the selection's rows (featureRows[i] belongs to notes[i], 25 values) with their
// differences to the note as found. 251 values. A missing or short row throws std::out_of_range.
std::vector<double> tiedFeatures(const std::vector<Note>& notes,
                                 const std::vector<std::vector<double>>& featureRows, std::int32_t s);

// For the statistics mean, population deviation, 0.1-quantile and 0.9-quantile in turn, that statistic of
// every column 0..columns - 1 (zeros without rows): 4 x columns values. A short row throws std::out_of_range.
std::vector<double> columnQuantileStats(const std::vector<std::vector<double>>& rows, std::int32_t columns);

} // namespace nurvo::engine1
