#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// Which level list to trust, 0 to 3: the heads env-351 to env-353 score every pairing of a level with a
// register shift from the 252 summary features of level 0; a prior favours level 0 and no shift and rules out
// repeated or impossible pairings. The best pairing's level wins when the heads' mean probability for it is
// at least 0.75, otherwise level 0. Throws "invalid selector table" and the head runner's errors; more than
// 252 features meet std::out_of_range.
std::int32_t envHeads(const Levels& levels, const std::vector<double>& features,
                      const std::filesystem::path& modelFolder);

// The prior of the 20 pairings, level d with shift j at d * 5 + j.
std::vector<double> levelPrior(const Levels& levels);

// The level of the pairing with the highest mean probability (the first of equals) when that reaches 0.75,
// otherwise 0.
std::int32_t levelOfBestPairing(const std::vector<double>& meanProbabilities);

} // namespace nurvo::engine1
