#pragma once

#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The guard stage's first octave judge: the four heads of the "shuffle" bank each pick one of the shifts 0,
// +12, -12, +24, -24 (a shift that would push a note of the first stream list off the keyboard is out) from
// a 189-value summary of the streams and the evidence rows; the shift is returned when at least three heads
// pick it and its mean probability is at least 0.75, otherwise 0. shuffleScores is overwritten with the
// bank's 40 raw outputs. Throws the bank's errors.
std::int32_t shuffleStep(const GuardStreams& streams, const std::vector<std::vector<double>>& featureRows,
                         const std::filesystem::path& modelFolder, std::vector<float>& shuffleScores);

// The bank's input row: the first stream list's size, span, pitches, durations, onset intervals and steps;
// its agreement with each other stream list, per shift; and the evidence rows' statistics per shift group.
std::vector<double> shuffleFeatures(const GuardStreams& streams,
                                    const std::vector<std::vector<double>>& featureRows);

} // namespace nurvo::engine1
