/*
 * Turns a note map and an onset map into note events in two passes over a shared grid of remaining
 * energy. The first pass follows notes from peaks in the inferred onsets and clears the cells they
 * use; the second grows notes in both directions from the strongest cells left. The order of
 * passes, candidates and floating-point operations is part of the result, so a rearrangement that
 * looks harmless can change the output.
 */
#pragma once

// The classic decoder written the plain way: full 64-bit work arrays, every pass over every cell. The
// library's decoder avoids most of that work; this one is what it must agree with, bit for bit.

#include "engine/analysis/Errors.h"
#include "engine/analysis/NoteDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nurvo::testing::reference
{

// Maps are stored frame by frame, so a cell's index is frame * 88 + key, and adding or subtracting
// 88 moves one frame. Key 0 is MIDI note 21.
constexpr int keys = 88;

// Removes the noise of a float turned into a double: 0.30000001192 becomes 0.3.
inline double roundToMillionths(double value) { return std::round(value * 1e6) / 1e6; }

// Averages the original map, not the remaining energy, over first up to but not including end. The
// range mustn't be empty, as its length is the divisor. The sum is kept in float and in frame
// order to round identically.
inline float meanNoteValue(const std::vector<float>& note, std::int64_t first, std::int64_t end, int key)
{
    float sum = 0.0f;
    for (auto f = first; f < end; ++f)
        sum += note[static_cast<std::size_t>(f * keys + key)];
    return sum / static_cast<float>(end - first);
}

// Clears a pitch and its two neighbours at one frame.
inline void clearCell(std::vector<double>& remaining, std::int64_t frame, int key)
{
    const auto row = static_cast<std::size_t>(frame * keys);
    remaining[row + static_cast<std::size_t>(key)] = 0.0;
    // Without the two edge checks, key 87 would clear key 0 of the next frame, and key 0 would
    // clear key 87 of the frame before.
    if (key < keys - 1)
        remaining[row + static_cast<std::size_t>(key + 1)] = 0.0;
    if (key > 0)
        remaining[row + static_cast<std::size_t>(key - 1)] = 0.0;
}

// The larger of the frame rises (rescaled to the onset map's range) and the onset map, per cell.
inline std::vector<double> inferOnsets(std::int64_t frames, const std::vector<float>& note, const std::vector<float>& onset)
{
    const auto cells = static_cast<std::size_t>(frames * keys);
    std::vector<double> inferred(cells, 0.0);
    double largestRise = 0.0;
    // Starts at the third frame because each rise looks two frames back; the first two frames keep
    // a rise of zero.
    for (std::size_t cell = 2 * keys; cell < cells; ++cell)
    {
        const double here = note[cell];
        // The smaller of the two differences counts: after 0.2 and 0.5, a level of 0.6 has a rise
        // of 0.1, not 0.4.
        double rise = std::min(here - note[cell - keys], here - note[cell - 2 * keys]);
        if (rise < 0.0)
            rise = 0.0;
        inferred[cell] = rise;
        if (rise > largestRise)
            largestRise = rise;
    }

    // With no rise at all the scaling below would divide zero by zero. Comparisons with NaN are
    // false, so peakAt returns zero for each cell.
    if (largestRise == 0.0)
    {
        std::fill(inferred.begin(), inferred.end(), std::numeric_limits<double>::quiet_NaN());
        return inferred;
    }

    double largestOnset = -std::numeric_limits<double>::infinity();
    for (float value : onset)
        if (value > largestOnset)
            largestOnset = value;
    for (std::size_t cell = 0; cell < cells; ++cell)
    {
        // With a largest onset of 0.9 and a largest rise of 0.4, a rise of 0.2 becomes 0.45.
        // Multiplying before dividing matters for the last bits.
        const double scaled = largestOnset * inferred[cell] / largestRise;
        const double given = onset[cell];
        inferred[cell] = scaled > given ? scaled : given;
    }
    return inferred;
}

struct EnergyCandidate
{
    double energy;
    std::uint32_t cell;
};

inline std::vector<NoteEvent> referenceDecodeNotes(std::int32_t frames, const std::vector<float>& note,
                                   const std::vector<float>& onset, const NoteThresholds& thresholds)
{
    if (frames < 1)
        return {};
    const std::int64_t n = frames;
    const auto cells = static_cast<std::size_t>(n * keys);
    if (note.size() != cells || onset.size() != cells)
        throw Error("nurvo::decodeNotes: posterior size");

    const double onsetLevel = roundToMillionths(thresholds.onsetThreshold);
    double frameLevel = roundToMillionths(thresholds.frameThreshold);
    // Written as a negation so that NaN becomes zero as well as negative levels.
    if (!(frameLevel > 0.0))
        frameLevel = 0.0;
    const std::int64_t minFrames = thresholds.minFrames;
    const std::int64_t tolerance = thresholds.energyTolerance;

    const auto inferred = inferOnsets(n, note, onset);
    auto peakAt = [&](std::int64_t f, int p) {
        if (f < 1 || f > n - 2)
            return 0.0;
        const auto cell = static_cast<std::size_t>(f * keys + p);
        const double value = inferred[cell];
        // A peak has to exceed both neighbours in time; two equal frames side by side give none.
        return value > inferred[cell - keys] && value > inferred[cell + keys] ? value : 0.0;
    };

    // Cells in this copy only ever change to zero, which the second pass relies on to recognise
    // used energy.
    std::vector<double> remaining(note.begin(), note.end());
    auto energy = [&](std::int64_t f, int p) -> double& { return remaining[static_cast<std::size_t>(f * keys + p)]; };
    std::vector<NoteEvent> notes;

    // Backwards in time, so an earlier onset inside a later note's sound ends where that note begins.
    for (std::int64_t f = n - 1; f >= 0; --f)
        for (int p = keys - 1; p >= 0; --p)
        {
            if (!(peakAt(f, p) >= onsetLevel) || f >= n - 1)
                continue;
            std::int64_t i = f + 1;
            std::int64_t silent = 0;
            while (i < n - 1 && silent < tolerance)
            {
                // A frame at or above the level resets the count, so dips shorter than the
                // tolerance don't end the note.
                silent = energy(i, p) < frameLevel ? silent + 1 : 0;
                ++i;
            }
            // Takes the trailing silent frames off again. With a tolerance of 3 and frames 21 to
            // 23 silent, the loop stops at i = 24 and end is 21, the first silent frame.
            const std::int64_t end = i - silent;
            // Checked before anything is cleared, so the energy of a note that is too short stays
            // available to the second pass.
            if (end - f <= minFrames)
                continue;
            for (auto g = f; g < end; ++g)
                clearCell(remaining, g, p);
            notes.push_back({nurvo::noteFrameSeconds(f), nurvo::noteFrameSeconds(end), p + 21, meanNoteValue(note, f, end, p)});
        }

    // Sorting once and checking each candidate against its own energy gives the same notes, in the same
    // order, as repeatedly searching the grid for its largest remaining cell.
    std::vector<EnergyCandidate> candidates;
    for (std::size_t cell = 0; cell < cells; ++cell)
        if (remaining[cell] > frameLevel)
            candidates.push_back({remaining[cell], static_cast<std::uint32_t>(cell)});
    std::sort(candidates.begin(), candidates.end(), [](const EnergyCandidate& a, const EnergyCandidate& b) {
        // Equal energies go by the lower cell, which a search for the first largest cell would
        // also find first.
        return a.energy != b.energy ? a.energy > b.energy : a.cell < b.cell;
    });

    for (const auto& candidate : candidates)
    {
        const double current = remaining[candidate.cell];
        // A cell that an earlier note has cleared no longer matches its recorded energy and is
        // skipped.
        if (current != candidate.energy || !(current > frameLevel))
            continue;
        const std::int64_t m = candidate.cell / keys;
        const int p = static_cast<int>(candidate.cell % keys);
        // Clears the starting cell alone. Its neighbours in this frame keep their energy and may
        // still start notes themselves.
        remaining[candidate.cell] = 0.0;

        // Walks one way from the start and clears as it goes, so each value has to be read before
        // clearCell erases it. The cells stay cleared even if the note turns out too short, unlike
        // in the first pass.
        auto scan = [&](std::int64_t& i, std::int64_t step, auto inRange) {
            std::int64_t silent = 0;
            while (inRange(i) && silent < tolerance)
            {
                const double value = energy(i, p);
                clearCell(remaining, i, p);
                silent = value < frameLevel ? silent + 1 : 0;
                i += step;
            }
            return silent;
        };
        std::int64_t forward = m + 1;
        const auto silentAfter = scan(forward, 1, [n](std::int64_t i) { return i < n - 1; });
        // With a tolerance of 3 and frames 61 to 63 silent, forward stops at 64 and end is 60, the
        // last sounding frame. The first pass would give 61 here; that difference belongs to the
        // expected result.
        const std::int64_t end = forward - 1 - silentAfter;
        std::int64_t backward = m - 1;
        const auto silentBefore = scan(backward, -1, [](std::int64_t i) { return i >= 1; });
        // Likewise, with frames 39 to 37 silent, backward stops at 36 and start is 40, the first
        // sounding frame.
        const std::int64_t start = backward + 1 + silentBefore;

        if (end - start <= minFrames)
            continue;
        notes.push_back(
            {nurvo::noteFrameSeconds(start), nurvo::noteFrameSeconds(end), p + 21, meanNoteValue(note, start, end, p)});
    }
    return notes;
}

} // namespace nurvo::testing::reference
