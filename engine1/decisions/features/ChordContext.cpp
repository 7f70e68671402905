/*
 * Scores how well the clusters around a target note recur elsewhere, up to an octave transposed,
 * with pitch sets held as 128-bit masks. Notes and target are merged into onset clusters, and for
 * each cluster at least 0.4 s from the target's, bit operations first find the shifts that match
 * at two aligned offsets. Only those shifts are scored in full, and the best one goes to a tally
 * that yields the ten context values. All pitches are stored relative to a base 12 below the
 * lowest, which keeps every shifted lookup inside the mask.
 */
#include "engine1/decisions/features/ChordContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace nurvo::engine1
{
namespace detail
{

// Replaces `best` only for a strictly higher score, so the caller's order of shifts decides ties.
void consider(std::optional<Recurrence>& best, std::int32_t shift, int matches, int unionSize,
              int matchingOffsets, int ownMatches)
{
    // One rich chord alone is no recurrence: the matches must come from two different offsets. It
    // also ensures a union above zero for the division.
    if (matches < 2 || matchingOffsets < 2)
        return;
    // Fewer than five matches are scaled down: 4 matches in a union of 5 give 0.8 * 0.8 = 0.64.
    const double score = static_cast<double>(matches) / unionSize * std::min(matches / 5.0, 1.0);
    if (score > 0.0 && (!best || score > best->score))
        best = Recurrence{score, shift, matches, matchingOffsets, ownMatches};
}

// Takes one recurring place. Places that hold the transposed target pitch raise the supporting
// values; the others raise only the count, the overall maximum, the opposing maximum and the
// total.
void ContextTally::add(const Recurrence& best, bool holdsTargetPitch)
{
    const double score = best.score;
    context[0] += 1.0;
    context[1] = std::max(context[1], score);
    total += score;
    if (!holdsTargetPitch)
    {
        context[3] = std::max(context[3], score);
        return;
    }
    matchedTotal += score;
    context[2] = std::max(context[2], score);
    // Repeats at the original pitch and transposed ones keep separate maxima.
    double& transposition = best.shift == 0 ? context[5] : context[9];
    transposition = std::max(transposition, score);
    if (best.matchesAtOwnCluster > 0)
        context[6] = std::max(context[6], score);
    context[7] = std::max(context[7], static_cast<double>(best.matches));
    context[8] = std::max(context[8], static_cast<double>(best.matchingOffsets));
}

// Moves the values out, so call it once, after the last add. The supporting share stays as it was
// when nothing was added, as that would divide by zero.
std::vector<double> ContextTally::finish()
{
    if (total != 0.0)
        context[4] = matchedTotal / total;
    return std::move(context);
}

} // namespace detail

namespace
{

// Pitches base .. base + 127 as bits; a pitch set of one onset cluster.
struct PitchBits
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    // The bit must lie in 0..127, since unlike remove and has this checks no range.
    void add(std::int32_t bit) { (bit < 64 ? low : high) |= std::uint64_t{1} << (bit & 63); }
    void remove(std::int32_t bit)
    {
        if (bit >= 0 && bit < 128)
            (bit < 64 ? low : high) &= ~(std::uint64_t{1} << (bit & 63));
    }
    bool has(std::int32_t bit) const
    {
        return bit >= 0 && bit < 128 && (((bit < 64 ? low : high) >> (bit & 63)) & 1) != 0;
    }
    int count() const { return std::popcount(low) + std::popcount(high); }
    bool any() const { return (low | high) != 0; }
    // The 64 bits from `first` on (bits outside 0..127 read as 0); `first` lies in -63..127.
    std::uint64_t from(std::int32_t first) const
    {
        if (first < 0)
            return low << -first;
        // Needs its own case: the next formula would shift `high` by 64, which is undefined for a
        // 64-bit value.
        if (first == 0)
            return low;
        // Joins the upper part of `low` with the start of `high`: from(60) puts bits 60..63 at
        // 0..3 and bits 64..123 above them.
        if (first < 64)
            return (low >> first) | (high << (64 - first));
        return first == 64 ? high : high >> (first - 64);
    }
    // The set moved down by `shift` semitones (each bit b becomes b - shift), |shift| <= 12.
    PitchBits movedDown(std::int32_t shift) const
    {
        // Bits moved past 127 fall off; they could not match a set that lies inside 0..127.
        return {from(shift), from(64 + shift)};
    }
    PitchBits operator&(const PitchBits& other) const { return {low & other.low, high & other.high}; }
};

// Largest transposition in semitones. Shifts -12..12 are stored as bits 0..24, so the mask has 25
// ones.
constexpr std::int32_t maxShift = 12;
constexpr std::uint64_t shiftMask = (std::uint64_t{1} << (2 * maxShift + 1)) - 1;

// `starts` and `pitches` run in parallel; `target` indexes both.
struct MaskClusters
{
    std::vector<double> starts;
    std::vector<PitchBits> pitches;
    std::size_t target = 0;
};

// The onset clusters of the notes and the target in note order (target after equal notes), with the pitches
// relative to `base`. Sorted input is merged with the target, anything else sorted first.
MaskClusters maskClusters(const std::vector<Note>& notes, const Note& target, std::int32_t base)
{
    const auto before = [](const Note& a, const Note& b)
    { return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch); };
    const std::vector<Note>* ordered = &notes;
    std::vector<Note> copy;
    // Sorted input, the cheap case, is read in place through the pointer; the copy is made only
    // when needed.
    if (!std::is_sorted(notes.begin(), notes.end(), before))
    {
        copy = notes;
        std::sort(copy.begin(), copy.end(), before);
        ordered = &copy;
    }
    // upper_bound puts the target behind notes with equal start, end and pitch.
    const auto insertAt = static_cast<std::size_t>(
        std::upper_bound(ordered->begin(), ordered->end(), target, before) - ordered->begin());

    MaskClusters clusters;
    const auto visit = [&](const Note& note, bool isTarget)
    {
        // The distance counts from the cluster's first onset, so a run of close notes cannot
        // stretch it. The target can open a cluster as well, and its start is then the reference.
        if (clusters.starts.empty() || note.start - clusters.starts.back() > 0.060000001)
        {
            clusters.starts.push_back(note.start);
            clusters.pitches.emplace_back();
        }
        if (isTarget)
            clusters.target = clusters.starts.size() - 1;
        else
            clusters.pitches.back().add(note.pitch - base);
    };
    // Runs one step past the last note so that a target belonging at the end, or an empty list, is
    // still visited.
    for (std::size_t i = 0; i <= ordered->size(); ++i)
    {
        if (i == insertAt)
            visit(target, true);
        if (i < ordered->size())
            visit((*ordered)[i], false);
    }
    return clusters;
}

// Expects `base` to leave 12 free bits below the lowest pitch and above the highest one.
std::vector<double> chordContextByMasks(const std::vector<Note>& notes, const Note& target, std::int32_t base)
{
    detail::ContextTally tally;
    const auto clusters = maskClusters(notes, target, base);
    const auto count = static_cast<std::int64_t>(clusters.starts.size());
    const auto t = static_cast<std::int64_t>(clusters.target);
    const double targetStart = clusters.starts[clusters.target];
    const std::int32_t c = target.pitch - base;

    // The target's side of every offset: its clusters without the target's pitch, and their pitches.
    std::array<PitchBits, 5> own{};
    // Indexed by offset + 2, so slot 2 is the target's own cluster. Computed once, as this side is
    // the same for every `d`; slots beyond the list stay empty.
    std::array<int, 5> ownCount{};
    std::array<std::vector<std::int32_t>, 5> ownPitches;
    for (std::int64_t i = -2; i <= 2; ++i)
    {
        if (t + i < 0 || t + i >= count)
            continue;
        auto bits = clusters.pitches[static_cast<std::size_t>(t + i)];
        bits.remove(c);
        own[static_cast<std::size_t>(i + 2)] = bits;
        ownCount[static_cast<std::size_t>(i + 2)] = bits.count();
        for (std::int32_t b = 0; b < 128; ++b)
            if (bits.has(b))
                ownPitches[static_cast<std::size_t>(i + 2)].push_back(b);
    }

    // Reused between clusters; only the first `alignedCount` entries belong to the current one.
    std::array<std::int64_t, 5> aligned{};
    for (std::int64_t d = 0; d < count; ++d)
    {
        const double start = clusters.starts[static_cast<std::size_t>(d)];
        if (std::abs(start - targetStart) < 0.4)
            continue;
        const std::int64_t low = std::min(t, d), high = std::max(t, d);
        std::size_t alignedCount = 0;
        // Shifts with a match at some aligned offset, and shifts with matches at two of them.
        std::uint64_t seen = 0, twice = 0;
        for (std::int64_t i = -2; i <= 2; ++i)
        {
            if (low + i < 0 || high + i >= count)
                continue;
            const double gapT = clusters.starts[static_cast<std::size_t>(t + i)] - targetStart;
            const double gapD = clusters.starts[static_cast<std::size_t>(d + i)] - start;
            // A gap of 1 s may differ by 0.12 + 0.075 = 0.195 s. Offset 0 always passes, as both
            // gaps are 0.
            if (!(std::abs(gapT - gapD) <= 0.12 * std::abs(gapT) + 0.075))
                continue;
            aligned[alignedCount++] = i;
            const auto& theirs = clusters.pitches[static_cast<std::size_t>(d + i)];
            std::uint64_t shifts = 0;
            for (const std::int32_t q : ownPitches[static_cast<std::size_t>(i + 2)])
                shifts |= theirs.from(q - maxShift) & shiftMask; // bit s: q + s - 12 sounds in cluster d + i
            // Must come before `seen` is updated, otherwise a shift would count as repeated at its
            // first offset. Shifts {0, 5} at one offset and {5, 7} at the next leave only 5.
            twice |= seen & shifts;
            seen |= shifts;
        }
        // No shift matches at two offsets, so none could pass `consider`.
        if (twice == 0)
            continue;

        std::array<int, 5> theirCount{};
        for (std::size_t k = 0; k < alignedCount; ++k)
            theirCount[k] = clusters.pitches[static_cast<std::size_t>(d + aligned[k])].count();
        std::optional<detail::Recurrence> best;
        // Candidate shifts in the order of (|shift|, shift); only those matching at two offsets can score.
        for (std::int32_t magnitude = 0; magnitude <= maxShift; ++magnitude)
            for (const std::int32_t sign : {-1, 1})
            {
                const std::int32_t shift = sign * magnitude;
                // Zero is handled once, under the negative sign. Trying small shifts first, and
                // downward before upward, gives them the ties.
                if ((magnitude == 0 && sign > 0) || ((twice >> (shift + maxShift)) & 1) == 0)
                    continue;
                int matches = 0, unionSize = 0, matchingOffsets = 0, ownMatches = 0;
                for (std::size_t k = 0; k < alignedCount; ++k)
                {
                    const std::int64_t i = aligned[k];
                    const auto& theirs = clusters.pitches[static_cast<std::size_t>(d + i)];
                    // The target's pitch was removed from `own`, so it cannot be matched here.
                    const auto common = theirs.movedDown(shift) & own[static_cast<std::size_t>(i + 2)];
                    const int here = common.any() ? common.count() : 0;
                    matches += here;
                    // Union size by counting: both sets, less the pitch that would land on the
                    // target's, less the shared ones. With 3 own, 4 theirs, one of them on the
                    // target's pitch and 2 shared, that is 3 + 4 - 1 - 2 = 4.
                    unionSize += ownCount[static_cast<std::size_t>(i + 2)] + theirCount[k] -
                                 (theirs.has(c + shift) ? 1 : 0) - here;
                    matchingOffsets += here > 0 ? 1 : 0;
                    if (i == 0)
                        ownMatches = here;
                }
                detail::consider(best, shift, matches, unionSize, matchingOffsets, ownMatches);
            }
        if (!best)
            continue;
        // Looks in the unshifted cluster, so the target's pitch is transposed up to it instead.
        tally.add(*best, clusters.pitches[static_cast<std::size_t>(d)].has(c + best->shift));
    }
    return tally.finish();
}

} // namespace

// The target takes part in the range as well, because its pitch is looked up in the same masks
// even when no note shares it.
std::vector<double> chordContext(const std::vector<Note>& notes, const Note& target)
{
    // Pitch bits relative to 12 below the lowest pitch; shifts of up to 12 semitones then stay inside 128
    // bits, as the pitches of the keyboard span less than 103 semitones.
    std::int32_t lowest = target.pitch, highest = target.pitch;
    for (const auto& note : notes)
    {
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
    }
    // The limit is 127 - 24 = 103: the lowest pitch sits at bit 12 and the highest at 115 at most,
    // so a shift of 12 either way ends within 0..127.
    assert(static_cast<std::int64_t>(highest) - lowest <= 127 - 2 * maxShift);
    return chordContextByMasks(notes, target, lowest - maxShift);
}

} // namespace nurvo::engine1
