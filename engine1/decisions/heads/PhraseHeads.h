#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// How a phrase step scores one feature row with a named yes/no head: it appends the head's raw output to
// `scores` and returns the probability. Empty means the head runner's headProbability on the model folder,
// which opens the model afresh for every row; a caller may pass another way of running the same heads.
using HeadScorer =
    std::function<double(const std::string& name, std::vector<float> row, std::vector<double>& scores)>;

// `scorer` itself, or headProbability on `modelFolder` when it is empty.
HeadScorer phraseHeads(const std::filesystem::path& modelFolder, const HeadScorer& scorer);

} // namespace nurvo::engine1
