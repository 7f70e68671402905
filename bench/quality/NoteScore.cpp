/*
 * Compares estimated notes with reference notes and gives precision, recall and F1. Each reference
 * note first gets a list of the estimates with the same pitch and a close enough onset. A matching
 * then pairs as many as possible, using each note at most once, and the three scores follow from
 * the number of pairs. Note lengths play no part.
 */
#include "bench/quality/NoteScore.h"

#include <cmath>
#include <functional>

namespace nurvo::bench::quality
{
namespace
{

constexpr double onsetTolerance = 0.05;

// A distance of 0.05004 rounds to 0.05 and matches, while 0.05006 rounds to 0.0501 and does not.
bool onsetsMatch(double a, double b)
{
    // The metric rounds the distance to four decimals before the comparison; nearbyint rounds half to even
    // as it does.
    return std::nearbyint(std::fabs(a - b) * 10000.0) / 10000.0 <= onsetTolerance;
}

// Maximum bipartite matching by augmenting paths; the lists are a few hundred notes at most.
int maximumMatching(const std::vector<std::vector<int>>& candidates, int estimatedCount)
{
    // For each estimate, the reference that holds it, or -1 while it is free.
    std::vector<int> owner(static_cast<std::size_t>(estimatedCount), -1);
    int matched = 0;
    for (std::size_t r = 0; r < candidates.size(); ++r)
    {
        // Fresh for each search: an estimate is tried once per search, which also ends the
        // recursion.
        std::vector<bool> visited(static_cast<std::size_t>(estimatedCount), false);
        const std::function<bool(int)> augment = [&](int reference)
        {
            for (const int e : candidates[static_cast<std::size_t>(reference)])
            {
                if (visited[static_cast<std::size_t>(e)])
                    continue;
                visited[static_cast<std::size_t>(e)] = true;
                int& current = owner[static_cast<std::size_t>(e)];
                // A taken estimate is freed if its holder can move elsewhere. If reference 0 fits
                // estimates 0 and 1 but reference 1 fits only 0, then 0 moves to 1 and both are
                // matched.
                if (current < 0 || augment(current))
                {
                    current = reference;
                    return true;
                }
            }
            return false;
        };
        if (augment(static_cast<int>(r)))
            ++matched;
    }
    return matched;
}

} // namespace

NoteScore scoreNotes(const std::vector<ScoredNote>& reference, const std::vector<ScoredNote>& estimated)
{
    NoteScore score;
    score.reference = static_cast<int>(reference.size());
    score.estimated = static_cast<int>(estimated.size());
    // The divisions below need both counts above zero.
    if (reference.empty() || estimated.empty())
        return score;
    std::vector<std::vector<int>> candidates(reference.size());
    for (std::size_t r = 0; r < reference.size(); ++r)
        for (std::size_t e = 0; e < estimated.size(); ++e)
            if (reference[r].pitch == estimated[e].pitch &&
                onsetsMatch(reference[r].onset, estimated[e].onset))
                candidates[r].push_back(static_cast<int>(e));
    score.matched = maximumMatching(candidates, score.estimated);
    score.precision = static_cast<double>(score.matched) / score.estimated;
    score.recall = static_cast<double>(score.matched) / score.reference;
    // Without a match, precision and recall are both zero and the formula would divide by zero.
    // With 3 matches among 4 references and 6 estimates, 0.75 and 0.5 give 0.6.
    if (score.matched > 0)
        score.f1 = 2.0 * score.precision * score.recall / (score.precision + score.recall);
    return score;
}

} // namespace nurvo::bench::quality
