/*
 * Builds the rows with which a pitch is compared with other pitches to find octave errors. Notes
 * are grouped by onset, the onset spectrum of each group is added to a profile for each of its
 * pitches, and a linear solve then separates the profiles of pitches that start together. Raw and
 * unmixed profiles are both cut into six blocks and correlated at the lags that the three octave
 * hypotheses imply. The ascending pitch index made at the start numbers the rows of the weights,
 * the matrix and the profiles alike.
 */
#include "engine1/decisions/features/IntervalFeatures.h"

#include "engine/analysis/SharedWork.h"
#include "engine1/decisions/notes/IntervalNotes.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <map>
#include <set>

namespace nurvo::engine1
{
namespace
{

using Blocks = std::vector<std::vector<double>>;

// Onset groups whose spectra are computed at once: about 5 MB of spectra.
constexpr std::size_t groupsPerRound = 512;

// Sum over m of a[m] * b[m - lag] where both indexes lie in the block.
double laggedCorrelation(const std::vector<double>& a, const std::vector<double>& b, std::int64_t lag)
{
    // With lag 2, m runs from 2 to 207 and a[2] meets b[0]; with lag -2, m runs from 0 to 205. A
    // lag of 208 or more either way leaves no common bins and gives 0.
    const auto size = static_cast<std::int64_t>(onsetProfileBins);
    double sum = 0.0;
    for (std::int64_t m = std::max<std::int64_t>(0, lag); m < std::min(size, size + lag); ++m)
        sum += a[static_cast<std::size_t>(m)] * b[static_cast<std::size_t>(m - lag)];
    return sum;
}

// Appends 22 values: four numbers about the pair, then six block correlations at each of three
// octave offsets. Two calls, one with raw and one with unmixed blocks, fill a row of 44.
void appendPairRow(std::vector<float>& out, std::int32_t r, std::int32_t g, std::int32_t shift, int countR,
                   int countG, double together, const Blocks& blocksR, const Blocks& blocksG)
{
    out.push_back(static_cast<float>(countR));
    out.push_back(static_cast<float>(countG));
    out.push_back(static_cast<float>(together));
    out.push_back(static_cast<float>(std::abs(r - g + shift)));
    for (const std::int32_t z : {0, -12, 12})
    {
        // Two bins per semitone turn a pitch distance into a lag. For r = 60, g = 55, shift = 12
        // and z = 0 the lag is 34, so bin 34 of r meets bin 0 of g.
        const std::int64_t lag = 2 * static_cast<std::int64_t>(r + shift + z - g);
        for (std::size_t j = 0; j < 6; ++j)
            out.push_back(static_cast<float>(laggedCorrelation(blocksR[j], blocksG[j], lag)));
    }
}

} // namespace

std::vector<std::vector<double>> splitBlocks(const std::vector<double>& profile)
{
    assert(profile.size() == onsetProfileWidth);
    std::vector<std::vector<double>> blocks(6);
    for (std::size_t j = 0; j < 6; ++j)
    {
        auto& block = blocks[j];
        block.assign(profile.begin() + static_cast<std::ptrdiff_t>(j * onsetProfileBins),
                     profile.begin() + static_cast<std::ptrdiff_t>((j + 1) * onsetProfileBins));
        // Unmixed profiles can hold negative values. The negated test also turns a NaN into 0,
        // which value <= 0.0 would let through.
        for (double& value : block)
            if (!(value > 0.0))
                value = 0.0;
        normalizeL2(block, 1e-8);
    }
    return blocks;
}

std::vector<double> onsetSpectrum(FrameSpectrum& spectrum, const Waveform& waveform, double seconds)
{
    assert(spectrum.windowLength == 3072 && spectrum.fftSize == 16384);
    // The offsets below are in samples at 22050 Hz: 1536 is about 70 ms and 3749 about 170 ms.
    const auto onset = static_cast<std::int64_t>(std::nearbyint(seconds * 22050.0));
    const auto before = spectrum.magnitudes(waveform, onset - 1536, 0, 8193);
    const auto after = spectrum.magnitudes(waveform, onset + 1536, 0, 8193);
    const auto late = spectrum.magnitudes(waveform, onset + 3749, 0, 8193);

    std::vector<double> profile(onsetProfileWidth);
    for (std::size_t i = 0; i < onsetProfileBins; ++i)
    {
        // Bin i stands for MIDI pitch 21 + i / 2 and is read between two FFT bins by linear
        // interpolation. For i = 96 the pitch is 69, and 440 Hz falls at 326.94, so x[327] has
        // weight 0.94. The last bin, pitch 124.5, falls near 8067, which keeps k + 1 inside the
        // 8193 magnitudes.
        const double pitch = 21.0 + 0.5 * static_cast<double>(i);
        const double bin = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) * 16384.0 / 22050.0;
        const auto k = static_cast<std::size_t>(bin);
        const double f = bin - static_cast<double>(k);
        const auto at = [&](const std::vector<double>& x) { return (1.0 - f) * x[k] + f * x[k + 1]; };
        const double levelBefore = at(before), levelAfter = at(after), levelLate = at(late);
        profile[i] = std::max(levelAfter - levelBefore, 0.0);
        profile[onsetProfileBins + i] = levelAfter;
        profile[2 * onsetProfileBins + i] = std::max(levelLate - levelBefore, 0.0);
        // Blocks 3 to 5 are the roots of blocks 0 to 2 at the same bin, so those three must be set
        // first.
        for (std::size_t b = 0; b < 3; ++b)
            profile[(3 + b) * onsetProfileBins + i] = std::sqrt(profile[b * onsetProfileBins + i]);
    }
    std::vector<double> normalised;
    normalised.reserve(onsetProfileWidth);
    for (const auto& block : splitBlocks(profile))
        normalised.insert(normalised.end(), block.begin(), block.end());
    return normalised;
}

std::vector<std::vector<double>> unmixProfiles(std::vector<std::vector<double>> c,
                                               std::vector<std::vector<double>> p)
{
    const std::size_t size = c.size();
    // The matrix that intervalFeatures passes is a sum of outer products, so with 0.25 added to
    // the diagonal its pivots stay positive and no rows need exchanging. For a single pitch with c
    // = 1, a profile value of 5 becomes 5 / 1.25 = 4.
    for (std::size_t j = 0; j < size; ++j)
        c[j][j] += 0.25;
    for (std::size_t j = 0; j < size; ++j)
    {
        const double pivot = c[j][j];
        for (double& value : c[j])
            value /= pivot;
        for (double& value : p[j])
            value /= pivot;
        for (std::size_t k = 0; k < size; ++k)
        {
            if (k == j)
                continue;
            // The factor is copied first because the loop overwrites c[k][j]. Row j is already 0
            // left of column j, so the subtraction can start there.
            const double factor = c[k][j];
            for (std::size_t l = j; l < size; ++l)
                c[k][l] -= factor * c[j][l];
            for (std::size_t m = 0; m < p[k].size(); ++m)
                p[k][m] -= factor * p[j][m];
        }
    }
    return p;
}

IntervalCandidates intervalFeatures(const Waveform& waveform, const std::vector<Note>& notes, int threads)
{
    std::map<std::int32_t, int> count;
    for (const auto& note : notes)
        ++count[note.pitch];
    IntervalCandidates result;
    if (count.size() < 4)
        return result;

    // The map runs in ascending pitch, so distinct is sorted, which the last tie-break of the
    // partner order does not rely on but the order of the candidates does.
    std::vector<std::int32_t> distinct;
    std::map<std::int32_t, std::size_t> index;
    for (const auto& [pitch, n] : count)
    {
        index[pitch] = distinct.size();
        distinct.push_back(pitch);
    }
    const std::size_t size = distinct.size();

    // Onset groups: for every distinct start, the pitches of the notes starting within 0.05 s of it.
    std::vector<std::pair<double, std::size_t>> starts; // (start, pitch index), ascending
    starts.reserve(notes.size());
    for (const auto& note : notes)
        starts.emplace_back(note.start, index[note.pitch]);
    std::sort(starts.begin(), starts.end());
    std::vector<std::pair<double, std::set<std::size_t>>> groups;
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        // Notes with exactly equal starts share one group. Starts that differ at all open groups
        // of their own, so a slightly spread chord gives several groups with overlapping members.
        const double b = starts[i].first;
        if (!groups.empty() && groups.back().first == b)
            continue;
        // A set, so a pitch counts once per group even when two of its notes fall in the window.
        std::set<std::size_t> members;
        // The search range of 0.06 s is wider than the exact test inside the loop, so rounding at
        // its edges cannot lose a note. Index 0 in the key sorts before the other pitches of an
        // equal start.
        auto k = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), std::make_pair(b - 0.06, std::size_t{0})) -
            starts.begin());
        for (; k < starts.size() && starts[k].first <= b + 0.06; ++k)
            if (std::abs(starts[k].first - b) <= sameOnsetSeconds)
                members.insert(starts[k].second);
        groups.emplace_back(b, std::move(members));
    }
    // The weight of a pitch is the root of the number of groups holding it. Each pitch belongs to
    // the group of its own start, so no weight is 0 in the divisions below.
    std::vector<double> weight(size, 0.0);
    for (const auto& group : groups)
        for (std::size_t a : group.second)
            weight[a] += 1.0;
    for (double& w : weight)
        w = std::sqrt(w);

    // Entry (a, b) is the number of groups holding both pitches over the product of their weights.
    // Pitches in 4 and 9 groups that share 3 get 3 / (2 * 3) = 0.5; the diagonal comes to 1.
    std::vector<std::vector<double>> together(size, std::vector<double>(size, 0.0));
    std::vector<std::vector<double>> profiles(size, std::vector<double>(onsetProfileWidth, 0.0));
    // The groups' spectra are shared among the threads a round at a time (bounding the spectra held at once)
    // and added up in group order, so the sums are those of one thread.
    std::vector<FrameSpectrum> spectra;
    for (int worker = sharingThreads(groups.size(), threads); worker > 0; --worker)
        spectra.emplace_back(3072, 16384);
    std::vector<std::vector<double>> roundSpectra(std::min(groups.size(), groupsPerRound));
    for (std::size_t first = 0; first < groups.size(); first += groupsPerRound)
    {
        // Hides the note counts of the same name until the end of this loop. With 1000 groups the
        // rounds hold 512 and 488.
        const std::size_t count = std::min(groupsPerRound, groups.size() - first);
        shareWork(count, threads,
                  [&](int worker, std::size_t i)
                  {
                      roundSpectra[i] = onsetSpectrum(spectra[static_cast<std::size_t>(worker)], waveform,
                                                      groups[first + i].first);
                  });
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto& f = roundSpectra[i];
            const auto& members = groups[first + i].second;
            for (std::size_t a : members)
            {
                for (std::size_t other : members)
                    together[a][other] += 1.0 / (weight[other] * weight[a]);
                for (std::size_t j = 0; j < onsetProfileWidth; ++j)
                    profiles[a][j] += f[j] / weight[a];
            }
        }
    }
    // Both arguments are copied, so profiles still holds the raw sums for rawBlocks.
    const auto unmixed = unmixProfiles(together, profiles);
    std::vector<Blocks> rawBlocks, unmixedBlocks;
    rawBlocks.reserve(size);
    unmixedBlocks.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        rawBlocks.push_back(splitBlocks(profiles[i]));
        unmixedBlocks.push_back(splitBlocks(unmixed[i]));
    }

    for (const std::int32_t r : distinct)
    {
        std::vector<std::int32_t> partners = distinct;
        // The loop below takes the first partner of each pitch class, so this order decides which
        // one stands for it. For r = 60, pitches 54 and 66 are equally near and of one class: the
        // one with more notes wins, and 54 on equal counts.
        std::sort(partners.begin(), partners.end(),
                  [&](std::int32_t a, std::int32_t b)
                  {
                      const int da = std::abs(a - r), db = std::abs(b - r);
                      if (da != db)
                          return da < db;
                      if (count[a] != count[b])
                          return count[a] > count[b];
                      return a < b;
                  });
        std::set<std::int32_t> usedClasses;
        for (const std::int32_t g : partners)
        {
            // The first test drops r itself and its octaves, whichever of the two pitches is
            // higher.
            if ((r - g) % 12 == 0 || std::abs(r - g) > 36 || usedClasses.count(g % 12) != 0)
                continue;
            usedClasses.insert(g % 12);
            result.pitches.push_back(r);
            const std::size_t ir = index[r], ig = index[g];
            for (const std::int32_t shift : {-12, 0, 12})
            {
                appendPairRow(result.features, r, g, shift, count[r], count[g], together[ir][ig],
                              rawBlocks[ir], rawBlocks[ig]);
                appendPairRow(result.features, r, g, shift, count[r], count[g], together[ir][ig],
                              unmixedBlocks[ir], unmixedBlocks[ig]);
            }
        }
    }
    return result;
}

} // namespace nurvo::engine1
