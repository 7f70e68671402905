/*
 * Picks one of the level lists by averaging the opinions of several heads. Each head scores all
 * pairings of a level with a register shift; levelPrior is added to its scores, softmax turns them
 * into probabilities, and these are averaged over the heads. levelOfBestPairing then reduces the
 * winning pairing to its level and discards the shift.
 */
#include "engine1/decisions/selection/LevelChoice.h"

#include "engine1/decisions/heads/HeadRunner.h"
#include "engine1/decisions/heads/SelectorTables.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <set>
#include <string>

namespace nurvo::engine1
{
namespace
{

// Added to a head's score, this leaves the pairing with practically no probability after softmax.
constexpr double ruledOut = -100000000.0;
constexpr std::size_t pairings = levelCount * shiftTable.size();

// Gives the set an order over whole note lists; two lists count as the same when neither precedes
// the other.
struct ListOrder
{
    bool operator()(const std::vector<Note>& a, const std::vector<Note>& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), notePrecedes);
    }
};

} // namespace

std::vector<double> levelPrior(const Levels& levels)
{
    std::vector<double> prior(pairings, 0.0);
    std::set<std::vector<Note>, ListOrder> seen;
    for (std::size_t d = 0; d < levelCount; ++d)
        for (std::size_t j = 0; j < shiftTable.size(); ++j)
        {
            const std::int32_t shift = shiftTable[j];
            // The first pairing to produce a list keeps its prior and later ones are ruled out, so
            // the loop order matters. If level 1 equals level 0, all five pairings of level 1 are
            // repeats.
            const bool repeated = !seen.insert(transposed(levels[d], shift)).second;
            double& value = prior[d * shiftTable.size() + j];
            if (repeated || (shift != 0 && !canShift(levels[d], shift)))
                value = ruledOut;
            else
                value = -(d > 0 ? 1.0 : 0.0) - (shift != 0 ? 2.0 : 0.0);
        }
    return prior;
}

std::int32_t envHeads(const Levels& levels, const std::vector<double>& features,
                      const std::filesystem::path& modelFolder)
{
    const std::vector<double> prior = levelPrior(levels);
    std::vector<double> accumulated(pairings, 0.0);
    for (int head = 0; head < selectors::levelTables.heads; ++head)
    {
        const std::vector<float> centre = loadSelectors32(modelFolder, selectors::levelTables.centre(head));
        const std::vector<float> scale = loadSelectors32(modelFolder, selectors::levelTables.scale(head));
        std::vector<float> row(features.size());
        for (std::size_t i = 0; i < features.size(); ++i)
        {
            const float z = (static_cast<float>(features[i]) - centre.at(i)) / scale.at(i);
            row[i] = std::clamp(z, -5.0f, 5.0f);
        }
        const auto outputs = runHead(modelFolder, "env-" + std::to_string(351 + head), std::move(row),
                                     static_cast<int>(selectors::levelTables.featureCount),
                                     static_cast<int>(pairings));
        std::vector<double> sums(pairings);
        // The prior acts on the scores before softmax, so a prior of -2 scales a pairing's weight
        // by about 0.135 instead of subtracting from its probability.
        for (std::size_t k = 0; k < pairings; ++k)
            sums[k] = static_cast<double>(outputs.at(k)) + prior[k];
        const std::vector<double> probabilities = softmax(std::move(sums));
        for (std::size_t k = 0; k < pairings; ++k)
            accumulated[k] += probabilities[k] / 3.0;
    }
    return levelOfBestPairing(accumulated);
}

std::int32_t levelOfBestPairing(const std::vector<double>& meanProbabilities)
{
    const auto best = std::max_element(meanProbabilities.begin(), meanProbabilities.end());
    if (best == meanProbabilities.end() || *best < 0.75)
        return 0;
    // Whole-number division undoes d * 5 + j: index 13 is level 2 with shift 3 of the table, and
    // gives 2.
    return static_cast<std::int32_t>((best - meanProbabilities.begin()) /
                                     static_cast<std::ptrdiff_t>(shiftTable.size()));
}

} // namespace nurvo::engine1
