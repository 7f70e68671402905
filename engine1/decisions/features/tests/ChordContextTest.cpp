/*
 * Checks chordContext against hand-computed vectors and against a slow second implementation built
 * on std::set. That reference groups the notes and the target into onset clusters, tries every
 * candidate transposition between the target's cluster and each distant one, and passes the best
 * to detail::ContextTally. It shares detail::consider and the tally with the tested code, so the
 * random comparison covers clustering, alignment and counting, while the scoring itself rests on
 * the literal vectors. Those are compared with exact equality, so a change in the order of
 * floating-point operations can break them.
 */
#include "engine1/decisions/features/ChordContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <utility>

namespace nurvo::engine1
{
namespace
{

// The plain form of the recurrence search, by sets of pitches: what the bit masks must give, value for value.
struct Cluster
{
    double start = 0.0;
    std::set<std::int32_t> pitches;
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
    // The split below only looks at the last cluster, so it needs ascending starts; the caller's
    // notes may come shuffled.
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b)
              {
                  return std::tie(a.note.start, a.note.end, a.note.pitch, a.isTarget) <
                         std::tie(b.note.start, b.note.end, b.note.pitch, b.isTarget);
              });
    std::size_t targetCluster = 0;
    for (const auto& item : items)
    {
        // The distance is taken from the cluster's first start, not from the previous note, so
        // close notes do not chain: starts 0.00, 0.05 and 0.10 give one cluster at 0.00 and
        // another at 0.10.
        if (clusters.empty() || item.note.start - clusters.back().start > 0.060000001)
            clusters.push_back({item.note.start, {}});
        // A target that stands alone still opens a cluster, with no pitches in it. The index stays
        // valid because clusters are only appended.
        if (item.isTarget)
            targetCluster = clusters.size() - 1;
        else
            clusters.back().pitches.insert(item.note.pitch);
    }
    return targetCluster;
}

// The best transposition under which cluster d's surroundings repeat those of the target's cluster t.
std::optional<detail::Recurrence> bestRecurrence(const std::vector<Cluster>& clusters, std::size_t t,
                                                 std::size_t d, std::int32_t c)
{
    const auto count = static_cast<std::int64_t>(clusters.size());
    const auto low = static_cast<std::int64_t>(std::min(t, d));
    const auto high = static_cast<std::int64_t>(std::max(t, d));
    std::vector<std::int64_t> aligned;
    for (std::int64_t i = -2; i <= 2; ++i)
    {
        // Both clusters need a neighbour at offset i. Testing the lower index against the front
        // and the higher against the back covers both, whichever of t and d comes first.
        if (low + i < 0 || high + i >= count)
            continue;
        const double gapT =
            clusters[static_cast<std::size_t>(static_cast<std::int64_t>(t) + i)].start - clusters[t].start;
        const double gapD =
            clusters[static_cast<std::size_t>(static_cast<std::int64_t>(d) + i)].start - clusters[d].start;
        // The tolerance grows with the target's gap: a gap of 0.3 s allows 0.111 s of difference.
        // Offset 0 has two zero gaps and so is aligned in every call.
        if (std::abs(gapT - gapD) <= 0.12 * std::abs(gapT) + 0.075)
            aligned.push_back(i);
    }
    const auto at = [&](std::size_t base, std::int64_t i) -> const std::set<std::int32_t>&
    { return clusters[static_cast<std::size_t>(static_cast<std::int64_t>(base) + i)].pitches; };

    // Pairs of magnitude and signed shift make the set iterate by size, downward before upward: 0,
    // -1, 1, -2, 2. Zero is there from the start, so an untransposed repeat is tried even when no
    // pitches pair up.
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

    std::optional<detail::Recurrence> best;
    for (const auto& [magnitude, shift] : candidates)
    {
        int matches = 0, unionSize = 0, matchingOffsets = 0, ownMatches = 0;
        for (std::int64_t i : aligned)
        {
            // The target's pitch c is left out on both sides, so the score tells how well the
            // surroundings agree without using the answer. Moved pitches that find no partner join
            // the set, which ends as the union: {60} against {60, 67} at shift 0 gives one match
            // and a union of two.
            std::set<std::int32_t> seen = at(t, i);
            seen.erase(c);
            int here = 0;
            for (std::int32_t pitch : at(d, i))
            {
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
            // Matches at offset 0 are passed on separately, since they concern the two chords
            // themselves and not their neighbours.
            if (i == 0)
                ownMatches = here;
        }
        detail::consider(best, shift, matches, unionSize, matchingOffsets, ownMatches);
    }
    return best;
}

std::vector<double> chordContextBySets(const std::vector<Note>& notes, const Note& target)
{
    detail::ContextTally tally;
    std::vector<Cluster> clusters;
    const std::size_t t = clusterAround(notes, target, clusters);
    const std::int32_t c = target.pitch;
    for (std::size_t d = 0; d < clusters.size(); ++d)
    {
        // Drops the target's own cluster, at distance 0, together with its close neighbours.
        if (std::abs(clusters[d].start - clusters[t].start) < 0.4)
            continue;
        const auto best = bestRecurrence(clusters, t, d, c);
        if (!best)
            continue;
        // Under the found shift the target's pitch would sound as c + shift, so its presence in
        // cluster d is what the tally records.
        tally.add(*best, clusters[d].pitches.count(c + best->shift) != 0);
    }
    return tally.finish();
}

// Takes the list by value, so the shared fixture stays unchanged for the other tests.
std::vector<Note> transposedFrom(std::vector<Note> notes, double from, std::int32_t shift)
{
    for (auto& note : notes)
        if (note.start >= from)
            note.pitch += shift;
    return notes;
}

// The target at 64 with 60 beside it and 62 after it; the same pair of clusters, with 64 sounding, 3 s later.
const Note target{0.0, 0.25, 64};
const std::vector<Note> recurring{
    {0.0, 0.25, 60}, {0.3, 0.5, 62}, {3.0, 3.25, 60}, {3.0, 3.25, 64}, {3.3, 3.5, 62}};

TEST(ChordContext, ARecurringChordWithTheTargetsPitch)
{
    // The cluster at 3.0 s aligns at offsets 0 and 1, where 60 and 62 match: two matches, a union
    // of two, two matching offsets. The cluster at 3.3 s is the last one, so it aligns only at
    // offset 0.
    EXPECT_EQ(chordContext(recurring, target), (std::vector<double>{1, 0.4, 0.4, 0, 1, 0.4, 0.4, 2, 2, 0}));
}

TEST(ChordContext, ATransposedRecurrenceCountsAsTransposed)
{
    // The later notes become 67, 71 and 69. Shift 7 maps 67 to 60 and 69 to 62, and 71 is the
    // target's 64 moved by 7. The score 0.4 leaves column 5 and appears in column 9.
    const auto context = chordContext(transposedFrom(recurring, 3.0, 7), target);
    EXPECT_EQ(context, (std::vector<double>{1, 0.4, 0.4, 0, 1, 0, 0.4, 2, 2, 0.4}));
}

TEST(ChordContext, ARecurrenceWithoutTheTargetsPitch)
{
    auto notes = recurring;
    notes.erase(notes.begin() + 3); // the later chord lacks the target's 64
    const auto context = chordContext(notes, target);
    // The surroundings still match at both offsets, so the recurrence counts, but its score moves
    // from column 2 to column 3.
    EXPECT_EQ(context, (std::vector<double>{1, 0.4, 0, 0.4, 0, 0, 0, 0, 0, 0}));
}

TEST(ChordContext, NothingCountsWithinAFewTenthsOrWithMatchesAtOneOffsetOnly)
{
    // The latest start, 0.39 s, is still under the 0.4 s minimum distance.
    EXPECT_EQ(chordContext({{0.0, 0.2, 60}, {0.1, 0.2, 62}, {0.39, 0.5, 60}}, target),
              std::vector<double>(10, 0.0));
    // Three matching pitches at the aligned cluster itself but none around it.
    const std::vector<Note> oneOffset{{0.0, 0.2, 60}, {0.0, 0.2, 67}, {0.0, 0.2, 71}, {3.0, 3.2, 60},
                                      {3.0, 3.2, 67}, {3.0, 3.2, 71}, {3.0, 3.2, 64}};
    // With two clusters in all, offsets -1 and 1 fall outside the list for one side or the other.
    EXPECT_EQ(chordContext(oneOffset, target), std::vector<double>(10, 0.0));
    EXPECT_EQ(chordContext({}, target), std::vector<double>(10, 0.0));
}

// Random chord progressions with repeats, judged by the bit-mask form and by the plain sets, must agree
// value for value, sorted input or not.
TEST(ChordContext, BitMasksAgreeWithPitchSets)
{
    // The fixed seed repeats the run, but the standard leaves the distributions' algorithms to
    // each library, so the lists can differ between platforms. The counts at the end are therefore
    // lower limits, not exact numbers.
    std::mt19937 random(108);
    std::uniform_int_distribution<int> pitch(48, 72), size(1, 4), motif(0, 3), transpose(-3, 3);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    int withRecurrence = 0, withTransposition = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        std::vector<std::vector<int>> motifs(4);
        for (auto& chord : motifs)
            for (int k = size(random); k > 0; --k)
                chord.push_back(pitch(random));
        std::vector<Note> notes;
        for (int cluster = 0; cluster < 60; ++cluster)
        {
            const double start = 0.25 * cluster + (cluster % 3 == 0 ? jitter(random) : 0.0);
            const int shift = cluster % 7 == 0 ? transpose(random) : 0;
            // Notes of a chord spread over at most 0.02 s and so stay in one cluster, while chords
            // stay at least 0.18 s apart even with jitter.
            for (const int p : motifs[static_cast<std::size_t>(motif(random))])
                notes.push_back({start + 0.01 * (p % 3), start + 0.2, p + shift});
        }
        if (trial % 2 == 1)
            std::shuffle(notes.begin(), notes.end(), random);
        // Copied before the erase, which removes this very element; the target must not remain
        // among its own context.
        const Note target = notes[static_cast<std::size_t>(trial) % notes.size()];
        notes.erase(notes.begin() + trial % static_cast<int>(notes.size()));
        const auto context = chordContext(notes, target);
        EXPECT_EQ(context, chordContextBySets(notes, target)) << trial;
        withRecurrence += context[0] > 0 ? 1 : 0;
        withTransposition += context[9] > 0 ? 1 : 0;
    }
    EXPECT_GT(withRecurrence, 20); // the lists exercise the scoring, transposed recurrences included
    EXPECT_GT(withTransposition, 5);
    // The widest span the masks take: the keyboard's lowest and highest keys.
    auto wide = recurring;
    wide.push_back({9.0, 9.2, 21});
    wide.push_back({9.5, 9.7, 108});
    EXPECT_EQ(chordContext(wide, target), chordContextBySets(wide, target));
}

} // namespace
} // namespace nurvo::engine1
