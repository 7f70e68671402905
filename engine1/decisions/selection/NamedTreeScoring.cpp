/*
 * Scores feature rows with a tree table chosen by name and turns scores into rankings and
 * selections. pickTopScores ranks all positions through rankedByScore, so both treat ties and
 * scores that are not numbers alike.
 */
#include "engine1/decisions/selection/NamedTreeScoring.h"

#include "engine1/acoustic/TreeTable.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace nurvo::engine1
{

std::vector<double> evaluateNamedTree(const std::filesystem::path& folder, const std::string& name,
                                      const std::vector<std::vector<double>>& rows)
{
    const TreeTable table = TreeTable::load(folder / (name + ".tree"));
    std::vector<double> scores;
    scores.reserve(rows.size());
    for (const auto& row : rows)
        scores.push_back(table.evaluate(row).at(0));
    return scores;
}

std::vector<std::int32_t> rankedByScore(const std::vector<double>& scores, std::vector<std::int32_t> positions)
{
    // A plain "greater than" is no strict weak ordering once a NaN is among the scores.
    std::stable_sort(positions.begin(), positions.end(),
                     [&scores](std::int32_t a, std::int32_t b)
                     {
                         const double x = scores[static_cast<std::size_t>(a)];
                         const double y = scores[static_cast<std::size_t>(b)];
                         // A number precedes a NaN, while two NaNs count as equal and keep their
                         // order. When only x is a NaN, the comparison below is false, which
                         // places it last too.
                         if (std::isnan(y))
                             return !std::isnan(x);
                         return x > y;
                     });
    return positions;
}

IndexSet pickTopScores(const std::vector<double>& scores, double threshold, int divisor)
{
    std::vector<std::int32_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    order = rankedByScore(scores, std::move(order));
    // The division rounds down: 10 scores with divisor 4 leave 2 places, and fewer scores than the
    // divisor leave none. A divisor of zero or less flags nothing.
    const std::size_t best = divisor > 0 ? scores.size() / static_cast<std::size_t>(divisor) : 0;
    IndexSet flagged;
    for (std::size_t i = 0; i < best && i < order.size(); ++i)
        if (scores[static_cast<std::size_t>(order[i])] >= threshold)
            flagged.insert(order[i]);
    return flagged;
}

} // namespace nurvo::engine1
