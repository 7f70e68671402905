#include "engine/analysis/NoteDecoding.h"

#include "engine/analysis/Errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace nurvo
{
namespace
{

constexpr int keys = 88;

double roundToMillionths(double value) { return std::round(value * 1e6) / 1e6; }

float meanNoteValue(const std::vector<float>& note, std::int64_t first, std::int64_t end, int key)
{
    float sum = 0.0f;
    for (auto f = first; f < end; ++f)
        sum += note[static_cast<std::size_t>(f * keys + key)];
    return sum / static_cast<float>(end - first);
}

// What the passes have claimed. A claimed cell's remaining energy is 0, an unclaimed one's is its note-map
// value, so one flag per cell stands for the whole remaining-energy array (a quarter of the memory of
// doubles, with the same comparisons: a float widened to double compares exactly).
class RemainingEnergy
{
public:
    RemainingEnergy(const std::vector<float>& note) : note(note), claimed(note.size(), 0) {}

    double at(std::size_t cell) const { return claimed[cell] != 0 ? 0.0 : static_cast<double>(note[cell]); }
    bool isClaimed(std::size_t cell) const { return claimed[cell] != 0; }
    void claim(std::size_t cell) { claimed[cell] = 1; }

    // Claims a pitch and its two neighbours at one frame.
    void claimAround(std::int64_t frame, int key)
    {
        const auto row = static_cast<std::size_t>(frame * keys);
        claimed[row + static_cast<std::size_t>(key)] = 1;
        if (key < keys - 1)
            claimed[row + static_cast<std::size_t>(key + 1)] = 1;
        if (key > 0)
            claimed[row + static_cast<std::size_t>(key - 1)] = 1;
    }

private:
    const std::vector<float>& note;
    std::vector<std::uint8_t> claimed;
};

// The inferred onset of a cell: the larger of its frame rise (rescaled to the onset map's largest value)
// and its onset-map value. Computed where it is needed instead of stored: it depends only on the cell's
// own column and two global maxima.
class InferredOnsets
{
public:
    InferredOnsets(std::int64_t frames, const std::vector<float>& note, const std::vector<float>& onset)
        : frames(frames), note(note), onset(onset)
    {
        largestRise = largestUnclampedRise();
        largestOnset = largestOnsetValue();
        if (largestOnset > 0.0 && std::isfinite(largestOnset) && largestRise > 0.0 && std::isfinite(largestRise))
            riseScale = largestRise / largestOnset * (1.0 - 1e-9);
    }

    double at(std::int64_t frame, std::size_t cell) const
    {
        // Without any rise nothing is inferred: every value is NaN, so no cell is ever a peak.
        if (largestRise == 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        const double scaled = largestOnset * (frame < 2 ? 0.0 : rise(cell)) / largestRise;
        const double given = onset[cell];
        return scaled > given ? scaled : given;
    }

    // The inferred value where it is strictly above both neighbours in time (frames 1 to n - 2), else 0.
    double peak(std::int64_t frame, std::size_t cell) const
    {
        if (frame < 1 || frame > frames - 2)
            return 0.0;
        const double value = at(frame, cell);
        return value > at(frame - 1, cell - keys) && value > at(frame + 1, cell + keys) ? value : 0.0;
    }

    // One pass over the maps collects, in flat-index order, the cells of frames 0 to n - 2 whose peak may
    // reach `onsetLevel` and the cells whose note value lies above `frameLevel`. Most cells lie far below a
    // positive onset level; a branch-free test in single precision rules them out block by block. Its margin
    // (far above the single-precision error of a rise) leaves every case near the level to the exact test.
    void collect(double onsetLevel, double frameLevel, std::vector<std::uint32_t>& possibleStarts,
                 std::vector<std::uint32_t>& aboveFrameLevel) const
    {
        const auto startsEnd = static_cast<std::size_t>((frames - 1) * keys);
        const bool shortcut = onsetLevel > 0.0 && riseScale > 0.0;
        const auto onsetBound = static_cast<float>(onsetLevel * (1.0 - 1e-5));
        const auto riseBound = static_cast<float>(onsetLevel * riseScale * (1.0 - 1e-5));
        const float* notes = note.data();
        const float* onsets = onset.data();

        constexpr std::size_t blockSize = 1024;
        std::array<std::uint8_t, blockSize> mayStart;
        for (std::size_t block = 0; block < note.size(); block += blockSize)
        {
            const auto blockEnd = std::min(block + blockSize, note.size());
            const auto filterFrom = std::max(block, std::size_t{2 * keys});
            for (std::size_t cell = block; cell < std::min(filterFrom, blockEnd); ++cell)
                mayStart[cell - block] = 1;
            for (std::size_t cell = filterFrom; cell < blockEnd; ++cell)
            {
                const float here = notes[cell];
                const float rise = std::min(here - notes[cell - keys], here - notes[cell - 2 * keys]);
                mayStart[cell - block] = static_cast<std::uint8_t>(!(onsets[cell] < onsetBound) | !(rise < riseBound));
            }
            for (std::size_t cell = block; cell < blockEnd; ++cell)
            {
                if (notes[cell] > frameLevel)
                    aboveFrameLevel.push_back(static_cast<std::uint32_t>(cell));
                if (cell < startsEnd && (!shortcut || mayStart[cell - block] != 0))
                    possibleStarts.push_back(static_cast<std::uint32_t>(cell));
            }
        }
    }

private:
    double unclampedRise(std::size_t cell) const
    {
        const double here = note[cell];
        return std::min(here - note[cell - keys], here - note[cell - 2 * keys]);
    }

    double rise(std::size_t cell) const
    {
        const double value = unclampedRise(cell);
        return value < 0.0 ? 0.0 : value;
    }

    // Maxima folded over several lanes so the loops run without a branch or a long dependency chain; the
    // maximum of a set does not depend on the order, and NaN is skipped exactly as a "greater than" test would.
    double largestUnclampedRise() const
    {
        std::array<double, 4> lanes{};
        std::size_t cell = 2 * keys;
        for (; cell + lanes.size() <= note.size(); cell += lanes.size())
            for (std::size_t j = 0; j < lanes.size(); ++j)
                lanes[j] = std::max(lanes[j], unclampedRise(cell + j));
        for (; cell < note.size(); ++cell)
            lanes[0] = std::max(lanes[0], unclampedRise(cell));
        return *std::max_element(lanes.begin(), lanes.end());
    }

    double largestOnsetValue() const
    {
        std::array<float, 8> lanes;
        lanes.fill(-std::numeric_limits<float>::infinity());
        std::size_t cell = 0;
        for (; cell + lanes.size() <= onset.size(); cell += lanes.size())
            for (std::size_t j = 0; j < lanes.size(); ++j)
                lanes[j] = std::max(lanes[j], onset[cell + j]);
        for (; cell < onset.size(); ++cell)
            lanes[0] = std::max(lanes[0], onset[cell]);
        return *std::max_element(lanes.begin(), lanes.end());
    }

    std::int64_t frames;
    const std::vector<float>& note;
    const std::vector<float>& onset;
    double largestRise = 0.0;
    double largestOnset = 0.0;
    double riseScale = 0.0; // 0: no shortcut
};

struct EnergyCandidate
{
    float energy;
    std::uint32_t cell;
};

} // namespace

double noteFrameSeconds(std::int64_t frame)
{
    return static_cast<double>(frame) * 256.0 / 22050.0
           - static_cast<double>(frame / 172) * 0.010326077097505668;
}

NoteThresholds decodeParams(float sensitivity, float minLengthMs, const NoteThresholds& operatingPoint)
{
    const double s = std::clamp(roundToMillionths(static_cast<double>(sensitivity)), 0.0, 1.0);
    const double onsetPoint = roundToMillionths(operatingPoint.onsetThreshold);
    const double framePoint = roundToMillionths(operatingPoint.frameThreshold);

    double onsetThreshold;
    double frameThreshold;
    if (s < 0.6)
    {
        const double w = (0.6 - s) / 0.6;
        onsetThreshold = onsetPoint + w * (0.95 - onsetPoint);
        frameThreshold = framePoint + w * (0.95 - framePoint);
    }
    else
    {
        const double w = (s - 0.6) / 0.4;
        onsetThreshold = onsetPoint - w * (onsetPoint - 0.25);
        frameThreshold = framePoint - w * (framePoint - 0.3);
    }

    NoteThresholds thresholds;
    thresholds.onsetThreshold = static_cast<float>(onsetThreshold);
    thresholds.frameThreshold = static_cast<float>(frameThreshold);
    const double lengthFrames = static_cast<double>(minLengthMs) / 1000.0 * 22050.0 * 0.00390625;
    // A NaN or absurd length must not reach lround, whose result would be unspecified.
    if (!(lengthFrames >= 1.0))
        thresholds.minFrames = 1;
    else if (lengthFrames >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        thresholds.minFrames = std::numeric_limits<std::int32_t>::max();
    else
        thresholds.minFrames = std::max(static_cast<std::int32_t>(std::lround(lengthFrames)), 1);
    thresholds.energyTolerance = operatingPoint.energyTolerance;
    return thresholds;
}

std::vector<NoteEvent> decodeNotes(std::int32_t frames, const std::vector<float>& note,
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
    if (!(frameLevel > 0.0))
        frameLevel = 0.0;
    const std::int64_t minFrames = thresholds.minFrames;
    const std::int64_t tolerance = thresholds.energyTolerance;

    const InferredOnsets inferred(n, note, onset);
    RemainingEnergy remaining(note);
    auto cellOf = [](std::int64_t f, int p) { return static_cast<std::size_t>(f * keys + p); };
    std::vector<NoteEvent> notes;

    // Backwards in time, so an earlier onset inside a later note's sound ends where that note begins.
    std::vector<std::uint32_t> possible;
    std::vector<std::uint32_t> aboveFrameLevel;
    inferred.collect(onsetLevel, frameLevel, possible, aboveFrameLevel);
    for (auto cell = possible.rbegin(); cell != possible.rend(); ++cell)
    {
        const std::int64_t f = *cell / keys;
        const int p = static_cast<int>(*cell % keys);
        if (!(inferred.peak(f, *cell) >= onsetLevel))
            continue;
        std::int64_t i = f + 1;
        std::int64_t silent = 0;
        while (i < n - 1 && silent < tolerance)
        {
            silent = remaining.at(cellOf(i, p)) < frameLevel ? silent + 1 : 0;
            ++i;
        }
        const std::int64_t end = i - silent;
        if (end - f <= minFrames)
            continue;
        for (auto g = f; g < end; ++g)
            remaining.claimAround(g, p);
        notes.push_back({noteFrameSeconds(f), noteFrameSeconds(end), p + 21, meanNoteValue(note, f, end, p)});
    }

    // Sorting once and skipping candidates that a note has claimed meanwhile gives the same notes, in the
    // same order, as repeatedly searching the grid for its largest remaining cell.
    std::vector<EnergyCandidate> candidates;
    for (const auto cell : aboveFrameLevel)
        if (!remaining.isClaimed(cell))
            candidates.push_back({note[cell], cell});
    std::sort(candidates.begin(), candidates.end(), [](const EnergyCandidate& a, const EnergyCandidate& b) {
        return a.energy != b.energy ? a.energy > b.energy : a.cell < b.cell;
    });

    for (const auto& candidate : candidates)
    {
        // An unclaimed candidate still holds its collected energy, which is above the frame level.
        if (remaining.isClaimed(candidate.cell))
            continue;
        const std::int64_t m = candidate.cell / keys;
        const int p = static_cast<int>(candidate.cell % keys);
        remaining.claim(candidate.cell);

        auto scan = [&](std::int64_t& i, std::int64_t step, auto inRange) {
            std::int64_t silent = 0;
            while (inRange(i) && silent < tolerance)
            {
                const double value = remaining.at(cellOf(i, p));
                remaining.claimAround(i, p);
                silent = value < frameLevel ? silent + 1 : 0;
                i += step;
            }
            return silent;
        };
        std::int64_t forward = m + 1;
        const auto silentAfter = scan(forward, 1, [n](std::int64_t i) { return i < n - 1; });
        const std::int64_t end = forward - 1 - silentAfter;
        std::int64_t backward = m - 1;
        const auto silentBefore = scan(backward, -1, [](std::int64_t i) { return i >= 1; });
        const std::int64_t start = backward + 1 + silentBefore;

        if (end - start <= minFrames)
            continue;
        notes.push_back(
            {noteFrameSeconds(start), noteFrameSeconds(end), p + 21, meanNoteValue(note, start, end, p)});
    }
    return notes;
}

} // namespace nurvo
