/*
 * Turns blended frame maps and raw tile tensors into the evidence kept in an Observation: onset
 * cells, one averaged feature vector per onset, and the block rows near strong onsets. Two routes
 * share the candidate test and the averaging. collectOnsets scans a finished map in one pass;
 * collectTileEvidence is called once per tile, t = 0 to T - 1 in order, and carries the previous
 * tile's tensors and the next unread frame in TileEvidenceState. Both walk frames first and
 * pitches second, so onsets and features stay in step. lateChordTest stands apart and reads only
 * the waveform.
 */
#include "engine1/acoustic/Evidence.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/RoundingMode.h"
#include "engine1/acoustic/FrameSpectrum.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <functional>

namespace nurvo::engine1
{
namespace
{

constexpr float candidateLevel = 0.02f;
constexpr float confidentLevel = 0.6f;

float attackAt(const C11Maps& ema, std::int64_t f, std::int64_t p)
{
    return ema.attack[static_cast<std::size_t>(f * tiles::pitches + p)];
}

// Appends the onset (f, p) and its features: the "hidden" vectors of the tiles that cover frame f, weighted
// as the blend weighs them. hiddenOf(k) gives tile k's tensor.
void appendOnset(Observation& observation, std::int64_t f, std::int64_t p, std::int64_t K,
                 const std::function<const float*(std::int64_t)>& hiddenOf)
{
    observation.onsets.push_back({static_cast<std::int32_t>(f), static_cast<std::int32_t>(p)});
    // Summed in double and divided by the total weight at the end, so a frame covered by one tile
    // and a frame in an overlap are on the same scale: values 2 and 4 with weights 0.25 and 0.75
    // give 3.5.
    std::array<double, tiles::hiddenWidth> sum{};
    double weights = 0.0;
    // Tiles start every hopFrames frames, so only the tile starting at or before f and the one
    // before it are tried; the upper bound gives the frames past the last start to the last tile.
    for (std::int64_t k = std::max<std::int64_t>(0, f / tiles::hopFrames - 1);
         k <= std::min(K - 1, f / tiles::hopFrames); ++k)
    {
        const std::int64_t v = f - tiles::hopFrames * k;
        // The earlier tile may already have ended before f.
        if (v >= tiles::frames)
            continue;
        const double w = tileWeight(k, v, K);
        const float* hidden = hiddenOf(k) + (v * tiles::pitches + p) * tiles::hiddenWidth;
        weights += w;
        for (std::size_t d = 0; d < sum.size(); ++d)
            sum[d] += w * static_cast<double>(hidden[d]);
    }
    for (const double value : sum)
        observation.onsetFeatures.push_back(static_cast<float>(value / weights));
}

const float* floats(const Ort::Value& tensor, std::int64_t count)
{
    return tensorData(tensor, static_cast<std::size_t>(count));
}

} // namespace

bool isOnsetCandidate(const C11Maps& ema, std::int64_t f, std::int64_t p)
{
    const auto F = static_cast<std::int64_t>(ema.frames);
    const float e = attackAt(ema, f, p);
    // The missing neighbour at either end of the map counts as passed. Reading f + 1 is why the
    // tile-by-tile route must hold back its last final frame.
    return e >= candidateLevel && (f == 0 || e > attackAt(ema, f - 1, p)) && (f + 1 >= F || e >= attackAt(ema, f + 1, p));
}

std::int64_t blockRowPosition(std::int64_t v)
{
    // The cast truncates toward zero: v = 0 gives -0.375 and row 0, v = 6 gives 1.125 and row 1, v
    // = 689 gives 171.875 and row 171, which leaves row 172 as its neighbour.
    const auto row = static_cast<std::int64_t>((static_cast<double>(v) + 0.5) * 0.25 - 0.5);
    return std::clamp<std::int64_t>(row, 0, evidence::blockSteps - 1);
}

std::int64_t refinedOnsetFrame(float offset, std::int64_t f, std::int64_t F)
{
    // std::nearbyint follows the current rounding mode, so the mode is set before the two
    // roundings below.
    RoundToNearest roundToNearest;
    // Position in samples, at 256 per frame. A negative time becomes 0, while a NaN passes through
    // std::max and is caught below.
    const double x = std::max((static_cast<double>(offset) + static_cast<double>(f)) * 256.0, 0.0);
    const double ms = std::nearbyint(x / 22050.0 * 1000.0);
    // Back from milliseconds to frames (0.00390625 is 1/256). For f = 100 and offset 0.6: 25753.6
    // samples, 1168 ms, 100.603 frames, so frame 101.
    const double frame = std::nearbyint(ms / 1000.0 * 22050.0 * 0.00390625);
    if (!(std::fabs(frame) < 9e15)) // a NaN or absurd offset cannot name a frame
        throw ModelError("unexpected note offset");
    // The bound above keeps this cast within range. Rounding up from the last frame is pulled back
    // to F - 1.
    const std::int64_t w = std::min(static_cast<std::int64_t>(frame), F - 1);
    if (w < 0 || std::abs(w - f) > 1)
        throw ModelError("unexpected note offset");
    return w;
}

void collectOnsets(Observation& observation, const std::vector<const float*>& hidden)
{
    const C11Maps& ema = observation.maps.at("ema");
    const auto F = static_cast<std::int64_t>(ema.frames);
    const auto K = static_cast<std::int64_t>(hidden.size());
    const auto hiddenOf = [&](std::int64_t k) { return hidden[static_cast<std::size_t>(k)]; };
    for (std::int64_t f = 0; f < F; ++f)
        for (std::int64_t p = 0; p < tiles::pitches; ++p)
            if (isOnsetCandidate(ema, f, p))
                appendOnset(observation, f, p, K, hiddenOf);
}

void collectTileEvidence(TileEvidenceState& state, Observation& observation, const C11Maps& ema,
                         std::vector<Ort::Value> current, std::int64_t t, std::int64_t T)
{
    assert(current.size() == 4);
    const auto slots = static_cast<std::size_t>(evidence::blockSteps * evidence::blockPitches);
    // The first call sizes both tables; later calls find them sized and keep what they hold.
    if (state.currentRows.size() != slots)
    {
        state.previousRows.assign(slots, -1);
        state.currentRows.assign(slots, -1);
    }
    const auto F = static_cast<std::int64_t>(ema.frames);
    const std::int64_t lastFinal = t * tiles::hopFrames + tiles::hopFrames - 1;
    // The next tile still changes frames from (t + 1) * hopFrames on, and a candidate test needs f
    // + 1, so frame lastFinal itself waits for the next call. Tile 0 thus covers frames 0 to
    // hopFrames - 2, and tile 1 begins at hopFrames - 1. The last tile runs to F.
    const std::int64_t limit = lastFinal < F && t + 1 < T ? lastFinal : F;
    // Tensor j (0 "hidden", 1..3 the blocks) of tile k, which is this tile or the one before.
    const auto tensorOf = [&](std::int64_t k, std::size_t j) -> const Ort::Value& {
        assert(k == t || (k == t - 1 && state.previous.size() == 4));
        return k == t ? current[j] : state.previous[j];
    };
    const auto hiddenOf = [&](std::int64_t k) { return floats(tensorOf(k, 0), tiles::fineValues); };

    for (std::int64_t f = state.nextFrame; f < limit; ++f)
        for (std::int64_t p = 0; p < tiles::pitches; ++p)
        {
            if (!isOnsetCandidate(ema, f, p))
                continue;
            appendOnset(observation, f, p, T, hiddenOf);
            if (attackAt(ema, f, p) < confidentLevel)
                continue;
            const float offset = ema.offset[static_cast<std::size_t>(f * tiles::pitches + p)];
            const std::int64_t w = refinedOnsetFrame(offset, f, F);
            // The rows are looked up around the refined frame w, not f, in each tile that covers
            // w.
            for (std::int64_t k = std::max<std::int64_t>(0, w / tiles::hopFrames - 1);
                 k <= std::min(T - 1, w / tiles::hopFrames); ++k)
            {
                const std::int64_t v = w - tiles::hopFrames * k;
                if (v >= tiles::frames)
                    continue;
                const std::int64_t firstRow = blockRowPosition(v);
                // Each tile has its own table, because the same step and pitch in two tiles are
                // different rows.
                std::vector<std::int64_t>& stored = k == t ? state.currentRows : state.previousRows;
                for (const std::int64_t row : {firstRow, std::min<std::int64_t>(firstRow + 1, evidence::blockSteps - 1)})
                    for (std::int64_t q = p % 12; q < tiles::pitches; q += 12)
                    {
                        const std::int64_t slot = row * evidence::blockPitches + q;
                        // Onsets close in time or an octave apart ask for the same rows. This
                        // check keeps each key unique, also when both steps are clamped to the
                        // last one.
                        if (stored[static_cast<std::size_t>(slot)] >= 0)
                            continue;
                        const std::int64_t start = slot * evidence::blockWidth;
                        std::array<const float*, 3> rows{};
                        for (std::size_t j = 0; j < 3; ++j)
                            rows[j] = floats(tensorOf(k, j + 1), tiles::coarseValues) + start;
                        // Rows that are zero in all three blocks read the same either way: they share one.
                        const bool zero = std::all_of(rows.begin(), rows.end(),
                                                      [](const float* values)
                                                      { return allBitsZero(values, evidence::blockWidth); });
                        // The three blocks vectors grow together, so the size of the first, read
                        // before the insertion, is the row's start in all of them.
                        const std::size_t offset = zero && state.zeroRow >= 0
                                                       ? static_cast<std::size_t>(state.zeroRow)
                                                       : observation.blocks[0].size();
                        stored[static_cast<std::size_t>(slot)] = static_cast<std::int64_t>(offset);
                        // Recorded for shared zero rows too, so several keys may point to one
                        // offset.
                        state.storedRows.emplace_back(Observation::blockRowKey(k, row, q), offset);
                        if (zero && state.zeroRow >= 0)
                            continue;
                        if (zero)
                            state.zeroRow = static_cast<std::int64_t>(offset);
                        for (std::size_t j = 0; j < 3; ++j)
                            observation.blocks[j].insert(observation.blocks[j].end(), rows[j],
                                                         rows[j] + evidence::blockWidth);
                    }
            }
        }
    state.nextFrame = limit;
    state.previous = std::move(current);
    // This tile's table becomes the previous one; the table swapped in belongs to a tile no longer
    // held and is reset.
    state.previousRows.swap(state.currentRows);
    std::fill(state.currentRows.begin(), state.currentRows.end(), -1);
    if (t + 1 >= T)
    {
        state.previous.clear();
        for (const auto& [key, offset] : state.storedRows)
            observation.blockRows.emplace(key, offset);
        state.storedRows = {};
    }
}

bool lateChordTest(const std::vector<std::int16_t>& waveform)
{
    const auto n = static_cast<std::int64_t>(waveform.size());
    if (n <= tiles::samples)
        return false;
    constexpr int bins = 320;
    constexpr int lowestBin = 10;
    FrameSpectrum spectrum(4096, 4096);
    std::array<std::int64_t, 2> hits{};
    std::array<std::int64_t, 2> totals{};
    for (std::int64_t centre = 0; centre < n; centre += 5512)
    {
        const std::vector<double> m = spectrum.magnitudes(waveform, centre, 0, bins);
        // Relative to the frame's own maximum, so loudness does not matter. In a silent frame the
        // threshold is 0 and the strict comparison below finds no peak.
        const double threshold = 0.25 * *std::max_element(m.begin() + lowestBin, m.end());
        int peaks = 0;
        int last = 0;
        for (int i = lowestBin; i + 1 < bins && peaks < 3; ++i)
        {
            const auto bin = static_cast<std::size_t>(i);
            if (!(m[bin] > threshold && m[bin] >= m[bin - 1] && m[bin] > m[bin + 1]))
                continue;
            // A peak must lie at least 3 bins and 9 percent above the last accepted one: after bin
            // 20 the next can be 23, after bin 50 it is 55. A rejected peak leaves `last`
            // unchanged.
            if (peaks > 0 && (i - last < 3 || static_cast<double>(i) < 1.09 * static_cast<double>(last)))
                continue;
            ++peaks;
            last = i;
        }
        const std::size_t group = centre >= tiles::samples ? 1 : 0;
        ++totals[group];
        if (peaks == 3)
            ++hits[group];
    }
    // Rates as fractions: counted frames of either group may be missing, and whole-number division would
    // turn every rate below one into zero.
    if (totals[0] == 0 || totals[1] == 0)
        return false;
    const double lateRate = static_cast<double>(hits[1]) / static_cast<double>(totals[1]);
    const double earlyRate = static_cast<double>(hits[0]) / static_cast<double>(totals[0]);
    // At least three late hits, in at least a third of the late frames, and a clear lead: 4 of 10
    // late against 1 of 10 early passes, as 0.4 > 0.35.
    return hits[1] >= 3 && 3 * hits[1] >= totals[1] && lateRate > earlyRate + 0.25;
}

} // namespace nurvo::engine1
