#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Observation.h"
#include "engine1/acoustic/TreeTable.h"

#include <array>
#include <optional>
#include <vector>

namespace nurvo::engine1
{

// The summary row of a whole candidate list that the selection's class and register trees and the level
// heads read: with the four level lists 252 values (list statistics, counts and level ratios first), without
// them the last 220 (onset-row and embedding-row column statistics) alone, each rounded to single precision.
// Notes are read in their given order. Throws std::out_of_range when the observation has no "ema" map or an
// onset lacks its 96 features.
std::vector<double> selectionFeatures(const Observation& observation, const std::vector<Note>& notes,
                                      const std::array<std::vector<Note>, 4>* levels);

// Whether a register vote beats the vote for no shift by a quarter: (vote + 0.01) / (noShift + 0.01) >= 1.25
// where that denominator is positive, and the same comparison multiplied out, vote >= 1.25 noShift + 0.0025,
// where dividing would flip or lose the comparison's sense. Nothing when a vote or the ratio is not a number.
std::optional<bool> beatsByAQuarter(double vote, double noShift);

// Whether the register table, asked about the list alone, fails to prefer +12 (out[1]) over no shift
// (out[0]) by a quarter; false when that cannot be told (a vote or their ratio is not a number). The table
// must take 220 features ("tree input width" otherwise) and give at least two outputs.
bool registerDoubt(const TreeTable& registerTable, const Observation& observation,
                   const std::vector<Note>& notes);

// A value kept to 12 significant bits: the nearest multiple (ties to even) of 2^(e - 11), e the binary
// exponent of frexp, but never a finer step than 2^-24. Zero stays zero.
double roundToTwelveBits(double value);

} // namespace nurvo::engine1
