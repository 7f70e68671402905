/*
 * Tests, for each loose chord and each pitch used within two chords of it, one edit that changes
 * whether that pitch starts anew at the chord. All proposals are built and scored against the
 * unchanged input first; only then are they applied to a working copy, strongest first. Because
 * that copy changes as edits land, apply checks each proposal again before it takes effect.
 * Without chords there are no proposals, and the input comes back sorted.
 */
#include "engine1/decisions/phrase/CadenceLocal.h"

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/phrase/OnsetClusters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace nurvo::engine1
{

namespace
{

constexpr const char* headName = "cadence-local";

struct Proposal
{
    double p = 0.0;
    std::int32_t cluster = 0;
    std::int32_t pitch = 0;
    std::vector<Note> remove;
    std::vector<Note> add;
};

struct Edit
{
    // Set for an edit that takes away the onset at the chord; the caller then reads the head's
    // score the other way round.
    bool merge = false;
    std::vector<Note> remove;
    std::vector<Note> add;
};

// What the input holds at pitch w around the chord's onset I.
struct Neighbourhood
{
    std::optional<Note> earlier; // the last note in note order that starts before I - 0.13
    bool near = false;           // a note starts within 0.13 s of I
};

Neighbourhood neighbourhood(const std::vector<Note>& notes, std::int32_t w, double onset)
{
    Neighbourhood found;
    for (const auto& n : notes)
    {
        if (n.pitch != w)
            continue;
        if (n.start < onset - 0.13 && (!found.earlier || notePrecedes(*found.earlier, n)))
            found.earlier = n;
        if (std::abs(n.start - onset) <= 0.13)
            found.near = true;
    }
    return found;
}

std::optional<Edit> proposeEdit(const std::vector<Note>& notes, const Cluster& cluster, std::int32_t w,
                                const std::optional<Note>& own, double onset, double othersEnd,
                                const std::vector<Note>& support)
{
    const auto [earlier, near] = neighbourhood(notes, w, onset);
    if (own)
    {
        if (!earlier)
            return std::nullopt;
        // A negative gap is a slight overlap. With earlier at 1.0 to 1.9 and own at 2.0 to 2.5 the
        // gap is 0.1, and the merged note runs from 1.0 to 2.5.
        const double gap = own->start - earlier->end;
        if (gap < -0.05 || gap > 0.28 || !(earlier->end < own->end))
            return std::nullopt;
        return Edit{true, {*earlier, *own}, {{earlier->start, own->end, w}}};
    }
    // A note of this pitch that starts close by, though outside the cluster, already provides the
    // onset, so neither a split nor an addition may follow.
    if (near)
        return std::nullopt;
    // A note from 1.0 to 2.5 held through an onset at 2.0 becomes 1.0 to 2.0 and 2.0 to 2.5. The
    // limit keeps the second part at 0.14 s or longer.
    if (earlier && earlier->end >= onset + 0.14)
        return Edit{false, {*earlier}, {{earlier->start, onset, w}, {onset, earlier->end, w}}};

    const bool octave =
        std::any_of(cluster.begin(), cluster.end(), [w](const Note& n) { return (n.pitch - w) % 12 == 0; });
    if (support.empty() || octave)
        return std::nullopt;
    const double v = medianTime(support, false);
    // The chord caps the new note: if the others end at 2.5, a supported note of 2.0 to 3.0 is cut
    // to 2.62.
    const double u = std::min(othersEnd + 0.12, medianTime(support, true));
    if (v < 0.1 || u - v < 0.12)
        return std::nullopt;
    const bool sounding =
        std::any_of(notes.begin(), notes.end(),
                    [&](const Note& n) {
                        return n.pitch == w && (std::abs(n.start - v) <= 0.12 || (u > n.start && n.end > v));
                    });
    if (sounding)
        return std::nullopt;
    return Edit{false, {}, {{v, u, w}}};
}

// Applies the proposal to current when every note it removes is still there and nothing it adds overlaps a
// note of its pitch.
bool apply(std::vector<Note>& current, const Proposal& proposal)
{
    // Working on a copy leaves current untouched when the proposal fails. Removal has to come
    // before the overlap test, or a merged or split note would collide with the very notes it
    // replaces.
    std::vector<Note> trial = current;
    for (const auto& r : proposal.remove)
    {
        const auto found = std::find(trial.begin(), trial.end(), r);
        if (found == trial.end())
            return false;
        trial.erase(found);
    }
    for (const auto& a : proposal.add)
        for (const auto& s : trial)
            if (s.pitch == a.pitch && a.end > s.start && s.end > a.start)
                return false;
    trial.insert(trial.end(), proposal.add.begin(), proposal.add.end());
    current = std::move(trial);
    return true;
}

} // namespace

std::vector<Note> cadenceLocal(const std::vector<Note>& notes, const Families& families,
                               const std::filesystem::path& modelFolder, std::vector<double>& cadenceScores,
                               const HeadScorer& heads)
{
    const auto clusters = groupOnsets(notes, false);
    const auto score = phraseHeads(modelFolder, heads);
    const FamilyStarts starts(families);
    std::vector<Proposal> proposals;
    for (std::size_t t = 0; t < clusters.size(); ++t)
    {
        const auto& cluster = clusters[t];
        PitchSet neighbours;
        const std::size_t first = t >= 2 ? t - 2 : 0;
        const std::size_t last = std::min(t + 2, clusters.size() - 1);
        for (std::size_t i = first; i <= last; ++i)
            if (i != t)
                for (const std::int32_t pitch : pitchSet(clusters[i]))
                    neighbours.insert(pitch);

        for (const std::int32_t w : neighbours)
        {
            std::vector<Note> others;
            // The loose rule admits no repeated pitch in a cluster, so at most one note can end up
            // here.
            std::optional<Note> own;
            for (const auto& n : cluster)
                if (n.pitch != w)
                    others.push_back(n);
                else
                    own = n;
            if (others.size() < 2)
                continue;
            // Measured without the pitch under test, so that its own note cannot shift the chord's
            // times.
            const double onset = medianTime(others, false);
            const double othersEnd = medianTime(others, true);
            if (onset < 0.1 || othersEnd - onset < 0.24)
                continue;
            const auto supportMap = starts.support(onset, 0.12);
            const auto found = supportMap.find(w);
            const std::vector<Note> support = found != supportMap.end() ? found->second : std::vector<Note>{};

            auto edit = proposeEdit(notes, cluster, w, own, onset, othersEnd, support);
            if (!edit || (!edit->remove.empty() && edit->remove.front().start < 0.1))
                continue;
            const auto index = static_cast<std::int32_t>(t);
            // The score speaks for an onset at the chord, so a merge takes its complement: a raw
            // 0.06 becomes 0.94 and passes.
            double p = score(headName, clusterContext(clusters, index, w, false), cadenceScores);
            if (edit->merge)
                p = 1.0 - p;
            // Support holds at most one note per family, so its size counts families. A merge is
            // refused once six of them start this pitch here; a split or an addition needs at
            // least one.
            const bool backed = edit->merge ? support.size() <= 5 : !support.empty();
            if (p >= 0.9 && backed)
                proposals.push_back({p, index, w, std::move(edit->remove), std::move(edit->add)});
        }
    }

    std::stable_sort(proposals.begin(), proposals.end(),
                     [](const Proposal& a, const Proposal& b) { return a.p > b.p; });
    std::vector<Note> current = notes;
    std::set<std::int32_t> usedClusters;
    std::set<std::int32_t> usedPitches;
    for (const auto& proposal : proposals)
    {
        if (usedClusters.contains(proposal.cluster) || usedPitches.contains(proposal.pitch))
            continue;
        // Only a successful edit uses up its chord and pitch; a rejected one leaves both open to
        // weaker proposals.
        if (apply(current, proposal))
        {
            usedClusters.insert(proposal.cluster);
            usedPitches.insert(proposal.pitch);
        }
    }
    return sorted(std::move(current));
}

} // namespace nurvo::engine1
