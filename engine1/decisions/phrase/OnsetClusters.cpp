/*
 * Turns note lists into chords, describes one pitch against those chords as a model input row, and
 * collects what the families hold near a given time. Clusters are cut from the sorted notes,
 * filtered one by one under the strict or loose rule, then kept or dropped as a whole by
 * groupOnsets; clusterContext addresses such a list by index. FamilyStarts is built once and
 * queried per time. It sorts indices rather than notes, so the order inside each family stays
 * available for breaking ties.
 */
#include "engine1/decisions/phrase/OnsetClusters.h"

#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace nurvo::engine1
{

namespace
{

constexpr double clusterSpan = 0.095;

std::vector<Cluster> onsetClusters(const std::vector<Note>& notes)
{
    std::vector<Cluster> clusters;
    for (const auto& note : sorted(notes))
    {
        // The span counts from the cluster's first note, not its latest: with starts at 1.00, 1.06
        // and 1.12 the third note opens a new cluster.
        if (clusters.empty() || note.start - clusters.back().front().start > clusterSpan)
            clusters.emplace_back();
        clusters.back().push_back(note);
    }
    return clusters;
}

// The strict rule tolerates a repeated pitch but wants the median end at least 0.2 s after the
// median start; the loose rule has no length test and rejects repeats.
bool counts(const Cluster& cluster, std::size_t distinctPitches, bool strict)
{
    if (distinctPitches < 2)
        return false;
    if (strict)
        return distinctPitches <= 7 && medianTime(cluster, true) - medianTime(cluster, false) >= 0.2;
    return distinctPitches <= 8 && distinctPitches == cluster.size();
}

} // namespace

std::vector<Cluster> groupOnsets(const std::vector<Note>& notes, bool strict)
{
    std::vector<Cluster> kept;
    std::vector<double> gaps;
    std::size_t pitchTotal = 0;
    double previousStart = 0.0;
    for (auto& cluster : onsetClusters(notes))
    {
        const std::size_t distinct = pitchSet(cluster).size();
        if (!counts(cluster, distinct, strict))
            continue;
        const double start = medianTime(cluster, false);
        // Gaps run between kept clusters, so a cluster that does not count widens the gap across
        // it.
        if (!kept.empty())
            gaps.push_back(start - previousStart);
        previousStart = start;
        pitchTotal += distinct;
        kept.push_back(std::move(cluster));
    }
    // The size test comes first, so median sees at least two gaps. Notes outside the kept clusters
    // still weigh in notes.size(): a list of 12 notes needs 6 distinct pitches, summed over the
    // kept clusters.
    const bool chordal = kept.size() >= 3 &&
                         static_cast<double>(pitchTotal) >= 0.5 * static_cast<double>(notes.size()) &&
                         median(gaps) >= (strict ? 0.46 : 0.42);
    if (!chordal)
        kept.clear();
    return kept;
}

bool hasChordClusters(const std::vector<Note>& notes)
{
    return !groupOnsets(notes, true).empty() || !groupOnsets(notes, false).empty();
}

std::vector<float> clusterContext(const std::vector<Cluster>& clusters, std::int32_t index,
                                  std::int32_t pitch, bool wide)
{
    std::vector<float> row(wide ? wideContextWidth : narrowContextWidth, 0.0f);
    struct Group
    {
        std::int32_t offset;
        std::size_t base;
    };
    static constexpr Group narrowGroups[] = {{0, 0}};
    // Each group takes 62 slots: 49 for intervals from -24 to 24, 12 for pitch classes and one for
    // the count. Five groups fill the wide row exactly; the narrow row uses slots 0 to 63 and
    // leaves the rest at zero.
    static constexpr Group wideGroups[] = {{0, 0}, {-1, 62}, {1, 124}, {-2, 186}, {2, 248}};
    const auto groups = wide ? std::span<const Group>(wideGroups) : std::span<const Group>(narrowGroups);
    for (const auto& [offset, base] : groups)
    {
        // Computed as a signed value, so that a neighbour before the first chord shows as
        // negative. Its slots, like those past the last chord, stay zero.
        const std::int64_t k = std::int64_t{index} + offset;
        if (k < 0 || k >= static_cast<std::int64_t>(clusters.size()))
            continue;
        for (const std::int32_t x : pitchSet(clusters[static_cast<std::size_t>(k)]))
        {
            const std::int32_t d = x - pitch;
            // Only the centre chord hides the pitch under test; in a neighbouring chord it remains
            // visible as interval 0.
            if (offset == 0 && d == 0)
                continue;
            if (std::abs(d) <= 24)
                row[base + static_cast<std::size_t>(24 + d)] = 1.0f;
            // Adding 12 lifts negative remainders: a note 5 semitones below gives -5, then 7, and
            // so shares slot 56 of the group with a note 7 above.
            row[base + 49 + static_cast<std::size_t>(((d % 12) + 12) % 12)] = 1.0f;
            row[base + 61] += 0.2f;
            if (!wide)
                row[base + (d > 0 ? 62 : 63)] += 0.2f;
        }
    }
    // Snaps the sums of 0.2f to the nearest fifth, which removes the rounding error left by
    // repeated addition.
    if (!wide)
        for (std::size_t slot = 61; slot <= 63; ++slot)
            row[slot] = static_cast<float>(std::nearbyint(static_cast<double>(row[slot]) * 5.0) / 5.0);
    return row;
}

namespace
{

constexpr double supportReach = 0.08;

// One family's part of familySupport over the notes at `candidates`, in family order.
void addFamilySupport(std::map<std::int32_t, std::vector<Note>>& support, const std::vector<Note>& family,
                      const std::vector<std::size_t>& candidates, double time, double minLength)
{
    std::map<std::int32_t, const Note*> nearest;
    for (const std::size_t index : candidates)
    {
        const Note& note = family[index];
        if (!isOnKeyboard(note.pitch) || std::abs(note.start - time) > supportReach ||
            note.end - note.start < minLength)
            continue;
        auto [slot, inserted] = nearest.try_emplace(note.pitch, &note);
        // The strict comparison leaves equal distances to the note seen first, so the result
        // depends on candidates arriving in family order.
        if (!inserted && std::abs(note.start - time) < std::abs(slot->second->start - time))
            slot->second = &note;
    }
    // Adds one note per family and pitch, so the length of a pitch's list is the number of
    // families that confirm it.
    for (const auto& [pitch, note] : nearest)
        support[pitch].push_back(*note);
}

} // namespace

std::map<std::int32_t, std::vector<Note>> familySupport(double time, const Families& families,
                                                        double minLength)
{
    return FamilyStarts(families).support(time, minLength);
}

FamilyStarts::FamilyStarts(const Families& families) : families(families)
{
    for (std::size_t f = 0; f < families.size(); ++f)
    {
        const auto& family = families[f];
        auto& order = byStart[f];
        order.resize(family.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&family](std::size_t a, std::size_t b) { return family[a].start < family[b].start; });
    }
}

std::map<std::int32_t, std::vector<Note>> FamilyStarts::support(double time, double minLength) const
{
    // The search takes a little more than the reach on either side; the exact test stays familySupport's,
    // and the notes are seen in family order, so ties go as they always did.
    const double margin = 1e-6;
    std::map<std::int32_t, std::vector<Note>> support;
    std::vector<std::size_t> candidates;
    for (std::size_t f = 0; f < families.size(); ++f)
    {
        const auto& family = families[f];
        const auto& order = byStart[f];
        auto from = std::lower_bound(order.begin(), order.end(), time - supportReach - margin,
                                     [&family](std::size_t index, double value) { return family[index].start < value; });
        candidates.clear();
        for (; from != order.end() && family[*from].start <= time + supportReach + margin; ++from)
            candidates.push_back(*from);
        std::sort(candidates.begin(), candidates.end());
        addFamilySupport(support, family, candidates, time, minLength);
    }
    return support;
}

} // namespace nurvo::engine1
