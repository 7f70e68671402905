#pragma once

#include "engine1/decisions/notes/NoteLists.h"

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// Loads "<name>.tree" from the folder once and returns the first output for each row, in row order. The table
// is loaded even for no rows, so a missing file always fails ("invalid tree table"); a row of the wrong width
// throws "tree input width".
std::vector<double> evaluateNamedTree(const std::filesystem::path& folder, const std::string& name,
                                      const std::vector<std::vector<double>>& rows);

// The positions sorted by their score, highest first, equal scores keeping their order; a score that is not a
// number ranks below every number, so the order stays a strict weak one.
std::vector<std::int32_t> rankedByScore(const std::vector<double>& scores, std::vector<std::int32_t> positions);

// The positions among the best n / divisor scores (highest first, equal scores in ascending position) that
// score at least the threshold. A score that is not a number is never flagged and ranks below every number.
IndexSet pickTopScores(const std::vector<double>& scores, double threshold, int divisor);

} // namespace nurvo::engine1
