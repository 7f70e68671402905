/*
 * Compares each strict chord's number of distinct pitches with the median of the other chords and
 * makes at most one edit per chord: a fuller one may lose a note, a thinner one may gain one.
 * Chords and sizes are taken from the home list once, and removals and additions are collected
 * apart, so no edit changes the median that another chord is measured by. Both are merged into a
 * new sorted list only at the end.
 */
#include "engine1/decisions/phrase/MaskedPhrase.h"

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"
#include "engine1/decisions/phrase/OnsetClusters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

namespace nurvo::engine1
{

namespace
{

constexpr const char* headName = "masked-phrase";

struct Addition
{
    double score = 0.0;
    Note note;

    // The tuple refers to this object's members, so it may be used only while the object lives.
    // Since the largest key wins, equal scores go to the later start, then the later end, then the
    // higher pitch.
    auto key() const { return std::tie(score, note.start, note.end, note.pitch); }
};

// Whether a note of the list at `pitch` starts within 0.12 s of the note or overlaps it.
bool addedNear(const std::vector<Note>& added, const Note& note)
{
    return std::any_of(added.begin(), added.end(),
                       [&note](const Note& a)
                       {
                           return a.pitch == note.pitch && (std::abs(a.start - note.start) < 0.12 ||
                                                            (note.end > a.start && note.start < a.end));
                       });
}

} // namespace

std::vector<Note> maskedPhrase(const Selection& selection, const Families& families,
                               const std::filesystem::path& modelFolder, std::vector<double>& maskedScores,
                               const HeadScorer& heads)
{
    const auto& home = selection.home;
    const auto clusters = groupOnsets(home, true);
    if (clusters.empty())
        return home;
    const auto score = phraseHeads(modelFolder, heads);
    const FamilyStarts starts(families);

    std::vector<double> sizes;
    for (const auto& cluster : clusters)
        sizes.push_back(static_cast<double>(pitchSet(cluster).size()));

    // Membership goes by notePrecedes: notes of which neither precedes the other count as the
    // same, so the filter at the end drops them together.
    std::set<Note, decltype(&notePrecedes)> removed(&notePrecedes);
    std::vector<Note> added;
    for (std::size_t b = 0; b < clusters.size(); ++b)
    {
        const auto& cluster = clusters[b];
        const PitchSet pitches = pitchSet(cluster);
        const double k = static_cast<double>(pitches.size());
        const double start = medianTime(cluster, false);
        const double end = medianTime(cluster, true);
        const auto support = starts.support(start, 0.13);
        std::vector<double> others = sizes;
        // A chord must not weigh in its own yardstick: with sizes 3, 3, 5, 3 the third is held
        // against 3. As groupOnsets returns either no chords or at least three, others is not
        // empty here.
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(b));
        const double h = median(std::move(others));
        const auto index = static_cast<std::int32_t>(b);

        if (k > h && k >= 4)
        {
            std::optional<std::pair<double, Note>> weakest;
            for (const auto& n : home)
            {
                // The search runs over home by time and pitch, so a cluster note more than 0.05 s
                // from the chord's median start cannot be removed for this chord.
                if (std::abs(n.start - start) > 0.05 || !pitches.contains(n.pitch))
                    continue;
                // Three or more families at this pitch protect the note before the head is asked,
                // so it leaves no entry in maskedScores.
                const auto supported = support.find(n.pitch);
                if (supported != support.end() && supported->second.size() > 2)
                    continue;
                const double p =
                    score(headName, clusterContext(clusters, index, n.pitch, true), maskedScores);
                if (p < 0.07 && (!weakest || p < weakest->first ||
                                 (p == weakest->first && notePrecedes(n, weakest->second))))
                    weakest.emplace(p, n);
            }
            if (weakest)
                removed.insert(weakest->second);
        }
        else if (k < h)
        {
            const double limit = end + 0.12;
            std::optional<Addition> best;
            for (const auto& [g, confirming] : support)
            {
                if (confirming.size() < 2)
                    continue;
                const auto family = g; // clang before 16 cannot capture a structured binding
                if (std::any_of(pitches.begin(), pitches.end(),
                                [family](std::int32_t x) { return (x - family) % 12 == 0; }))
                    continue;
                const double i = medianTime(confirming, false);
                const double j = std::min(limit, medianTime(confirming, true));
                if (j - i < 0.12)
                    continue;
                const bool sounding = std::any_of(
                    home.begin(), home.end(),
                    [&](const Note& n)
                    { return n.pitch == family && (std::abs(n.start - i) < 0.12 || (j > n.start && n.end > i)); });
                if (sounding)
                    continue;
                const double p = score(headName, clusterContext(clusters, index, g, true), maskedScores);
                if (p < 0.8)
                    continue;
                // The bonus only ranks candidates already past 0.8: with two families 0.85 becomes
                // 0.90 and loses to 0.83 with four, which becomes 0.93.
                const Addition candidate{
                    p + 0.025 * static_cast<double>(std::min<std::size_t>(confirming.size(), 4)), {i, j, g}};
                if (!best || best->key() < candidate.key())
                    best = candidate;
            }
            // The home list was checked above, earlier additions only here. If the best candidate
            // clashes with one of them, the chord gains nothing, as no second choice is tried.
            if (best && !addedNear(added, best->note))
                added.push_back(best->note);
        }
    }

    if (added.empty() && removed.empty())
        return home;
    std::vector<Note> result = added;
    for (const auto& n : home)
        if (!removed.contains(n))
            result.push_back(n);
    return sorted(std::move(result));
}

} // namespace nurvo::engine1
