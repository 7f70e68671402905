/*
 * Measures how well the surroundings of one target note recur elsewhere in the note list, possibly
 * transposed, and whether the target's pitch recurs with them. Notes are grouped into onset
 * clusters, the clusters around the target are compared with those around every cluster at least
 * 0.4 s away, and the best transposition found for each feeds ten summary values. The target's own
 * pitch is kept out of the comparison, so the score rests on the other notes.
 */
#include "engine1/decisions/ChordContext.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace nurvo::engine1
{
namespace
{

struct Cluster
{
    double start = 0.0;
    std::set<std::int32_t> pitches;
};

// The shift is the other place's pitch minus the target side's pitch, so a positive one means the
// repeat sounds higher.
struct Recurrence
{
    double score = 0.0;
    std::int32_t shift = 0;
    int matches = 0;
    int matchingOffsets = 0;
    int matchesAtOwnCluster = 0;
};

// Onset clusters of the notes and the target (whose pitch enters no cluster); returns the target's cluster.
std::size_t clusterAround(const std::vector<Note>& notes, const Note& target, std::vector<Cluster>& clusters)
{
    struct Item
    {
        Note note;
        bool isTarget = false;
    };
    std::vector<Item> items;
    items.reserve(notes.size() + 1);
    for (const auto& note : notes)
        items.push_back({note, false});
    items.push_back({target, true});
    // The single pass below compares a note only with the newest cluster, so it needs ascending
    // starts.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b)
              {
                  return std::tie(a.note.start, a.note.end, a.note.pitch, a.isTarget) <
                         std::tie(b.note.start, b.note.end, b.note.pitch, b.isTarget);
              });
    std::size_t targetCluster = 0;
    for (const auto& item : items)
    {
        // The gap is measured from the cluster's first onset, so close notes cannot chain: starts
        // 0.00, 0.05 and 0.10 give two clusters. A target that opens a cluster alone leaves its
        // pitch set empty.
        if (clusters.empty() || item.note.start - clusters.back().start > 0.060000001)
            clusters.push_back({item.note.start, {}});
        if (item.isTarget)
            targetCluster = clusters.size() - 1;
        else
            clusters.back().pitches.insert(item.note.pitch);
    }
    return targetCluster;
}

// The best transposition under which cluster d's surroundings repeat those of the target's cluster t.
std::optional<Recurrence> bestRecurrence(const std::vector<Cluster>& clusters, std::size_t t, std::size_t d,
                                         std::int32_t c)
{
    const auto count = static_cast<std::int64_t>(clusters.size());
    const auto low = static_cast<std::int64_t>(std::min(t, d));
    const auto high = static_cast<std::int64_t>(std::max(t, d));
    std::vector<std::int64_t> aligned;
    for (std::int64_t i = -2; i <= 2; ++i)
    {
        // Checking the lower index at the bottom and the higher one at the top covers both
        // clusters.
        if (low + i < 0 || high + i >= count)
            continue;
        const double gapT =
            clusters[static_cast<std::size_t>(static_cast<std::int64_t>(t) + i)].start - clusters[t].start;
        const double gapD =
            clusters[static_cast<std::size_t>(static_cast<std::int64_t>(d) + i)].start - clusters[d].start;
        // The tolerance grows with the gap: for 0.5 s it is 0.06 + 0.075 = 0.135 s. Offset 0 has
        // two zero gaps and therefore always aligns.
        if (std::abs(gapT - gapD) <= 0.12 * std::abs(gapT) + 0.075)
            aligned.push_back(i);
    }
    const auto at = [&](std::size_t base, std::int64_t i) -> const std::set<std::int32_t>&
    { return clusters[static_cast<std::size_t>(static_cast<std::int64_t>(base) + i)].pitches; };

    // Ordered by magnitude, then sign, so the strict comparison below settles equal scores for the
    // smaller shift, and for the downward one of two equally large.
    std::set<std::pair<std::int32_t, std::int32_t>> candidates{{0, 0}};
    for (std::int64_t i : aligned)
        for (std::int32_t q : at(t, i))
        {
            if (q == c)
                continue;
            for (std::int32_t m : at(d, i))
                if (std::abs(m - q) <= 12)
                    candidates.insert({std::abs(m - q), m - q});
        }

    std::optional<Recurrence> best;
    for (const auto& [magnitude, shift] : candidates)
    {
        int matches = 0, unionSize = 0, matchingOffsets = 0, ownMatches = 0;
        for (std::int64_t i : aligned)
        {
            std::set<std::int32_t> seen = at(t, i);
            seen.erase(c);
            int here = 0;
            for (std::int32_t pitch : at(d, i))
            {
                // Undoes the transposition. A pitch landing on the target's is neither a match nor
                // part of the union; the rest turn `seen` into the union of both sides.
                const std::int32_t moved = pitch - shift;
                if (moved == c)
                    continue;
                if (seen.count(moved) != 0)
                    ++here;
                else
                    seen.insert(moved);
            }
            matches += here;
            unionSize += static_cast<int>(seen.size());
            matchingOffsets += here > 0 ? 1 : 0;
            if (i == 0)
                ownMatches = here;
        }
        if (matches < 2 || matchingOffsets < 2)
            continue;
        // Overlap scaled down below five matches: 3 matches in a union of 4 give 0.75 * 0.6 =
        // 0.45.
        const double score = static_cast<double>(matches) / unionSize * std::min(matches / 5.0, 1.0);
        if (score > 0.0 && (!best || score > best->score))
            best = Recurrence{score, shift, matches, matchingOffsets, ownMatches};
    }
    return best;
}

} // namespace

std::vector<double> chordContext(const std::vector<Note>& notes, const Note& target)
{
    std::vector<double> context(10, 0.0);
    std::vector<Cluster> clusters;
    const std::size_t t = clusterAround(notes, target, clusters);
    const std::int32_t c = target.pitch;
    double total = 0.0, matchedTotal = 0.0;
    for (std::size_t d = 0; d < clusters.size(); ++d)
    {
        // Also skips the target's own cluster, which would match itself.
        if (std::abs(clusters[d].start - clusters[t].start) < 0.4)
            continue;
        const auto best = bestRecurrence(clusters, t, d, c);
        if (!best)
            continue;
        const double score = best->score;
        context[0] += 1.0;
        context[1] = std::max(context[1], score);
        total += score;
        // With target pitch 60 and shift 5, the repeat must hold 65 to support the target.
        if (clusters[d].pitches.count(c + best->shift) != 0)
        {
            matchedTotal += score;
            context[2] = std::max(context[2], score);
            double& transposition = best->shift == 0 ? context[5] : context[9];
            transposition = std::max(transposition, score);
            if (best->matchesAtOwnCluster > 0)
                context[6] = std::max(context[6], score);
            context[7] = std::max(context[7], static_cast<double>(best->matches));
            context[8] = std::max(context[8], static_cast<double>(best->matchingOffsets));
        }
        else
            context[3] = std::max(context[3], score);
    }
    // Share of the score that supports the target; stays 0 when nothing recurred.
    if (total != 0.0)
        context[4] = matchedTotal / total;
    return context;
}

} // namespace nurvo::engine1
