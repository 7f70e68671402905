/*
 * Turns each candidate note into one row of numbers that joins three views of it: the evidence in
 * the maps at its frame and key, what the other candidates near it in time or pitch do, and how
 * its start fits a regular pulse. pulseFeatures decodes the map again to get frame and key indices
 * and pairs that list with the notes purely by position. pulseGridFeatures and sweepSorted then
 * work on the notes alone or with their logits, and both need ascending starts. Each returns one
 * entry per note in the same order, so the last loop can join everything by index.
 */
#include "engine1/decisions/features/PulseFeatures.h"

#include "engine/analysis/C11Decoding.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <map>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// Six values for each of the three period bands.
constexpr std::size_t gridValues = 18;
constexpr double twoPi = 6.283185307179586;

double singleMean(const std::vector<double>& values)
{
    return static_cast<double>(static_cast<float>(meanOf(values)));
}

double largestOr0(const std::vector<double>& values)
{
    // max_element returns end() for an empty range, which must not be dereferenced.
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

} // namespace

// Treats each cluster's centre as an angle on a circle that turns g times a second. If the other
// clusters share a pulse of that rate, their unit vectors point the same way and their mean is
// close to length 1; unrelated starts cancel towards 0. Each cluster keeps, per band, the values
// of the rate at which the others agree best.
std::vector<std::vector<double>> pulseGridFeatures(const std::vector<Note>& notes)
{
    std::vector<std::vector<double>> clusterStarts;
    std::vector<std::size_t> clusterOf;
    clusterOf.reserve(notes.size());
    for (const Note& note : notes)
    {
        // The distance is taken from the cluster's first note, not its latest, so a run of closely
        // spaced notes cannot stretch one cluster without limit.
        if (clusterStarts.empty() || note.start - clusterStarts.back().front() > clusterOnsetSeconds)
            clusterStarts.emplace_back();
        clusterStarts.back().push_back(note.start);
        clusterOf.push_back(clusterStarts.size() - 1);
    }
    const std::size_t n = clusterStarts.size();
    // Returning here also keeps the divisor n - 1 below at 4 or more.
    if (n < 5)
        return std::vector<std::vector<double>>(notes.size(), std::vector<double>(gridValues, 0.0));

    std::vector<double> centre(n);
    for (std::size_t k = 0; k < n; ++k)
        centre[k] = median(clusterStarts[k]);

    constexpr std::array<std::array<double, 2>, 3> bands{{{0.095, 0.24}, {0.24, 0.56}, {0.56, 1.8}}};
    std::vector<std::vector<double>> clusterRows(n, std::vector<double>(gridValues, 0.0));
    std::vector<double> re(n), im(n), best(n);
    const double others = static_cast<double>(n - 1);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        const double lo = bands[b][0], hi = bands[b][1];
        // Coherence is never negative, so -1 makes the first rate of the band fill the row.
        std::fill(best.begin(), best.end(), -1.0);
        for (int i = 0; i <= 160; ++i)
        {
            // The 161 rates are evenly spaced in frequency, not in period, and run from the
            // longest period to the shortest. For the band 0.24-0.56 s they go from about 1.79 to
            // 4.17 per second.
            const double g = 1.0 / hi + i * (1.0 / lo - 1.0 / hi) / 160.0;
            double sumRe = 0.0, sumIm = 0.0;
            for (std::size_t k = 0; k < n; ++k)
            {
                re[k] = std::cos(twoPi * centre[k] * g);
                im[k] = std::sin(twoPi * centre[k] * g);
                sumRe += re[k];
                sumIm += im[k];
            }
            for (std::size_t j = 0; j < n; ++j)
            {
                // The cluster's own vector is taken out of the sum, so it is judged against the
                // others only and cannot raise its own coherence.
                const double restRe = sumRe - re[j], restIm = sumIm - im[j];
                const double coherence = std::hypot(restRe, restIm) / others;
                // On a tie the earlier rate stays, which is the one with the longer period.
                if (best[j] >= coherence)
                    continue;
                best[j] = coherence;
                // The angle of this cluster minus the angle of the others' sum, in turns from -0.5
                // to 0.5. Using the products avoids having to wrap a difference of two angles.
                const double phase =
                    std::atan2(im[j] * restRe - re[j] * restIm, re[j] * restRe + im[j] * restIm) / twoPi;
                const double a = std::abs(phase);
                const double thirds = std::nearbyint(3.0 * phase);
                double* out = clusterRows[j].data() + 6 * b;
                // Dividing by g turns a phase into seconds. With g = 2 and phase 0.3, the distance
                // to the beat is 0.15 s, to the nearer of beat and half beat min(0.2, 0.3) / 2 =
                // 0.1 s, and to the nearest third |0.3 - 1/3| / 2, about 0.017 s.
                out[0] = coherence;
                out[1] = 1.0 / g;
                out[2] = a;
                out[3] = a / g;
                out[4] = std::min(0.5 - a, a) / g;
                out[5] = std::abs(phase - thirds / 3.0) / g;
            }
        }
    }

    std::vector<std::vector<double>> rows;
    rows.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        rows.push_back(clusterRows[clusterOf[i]]);
    return rows;
}

namespace
{

// What the other candidates say about one: the notes starting with it, the notes sounding across its onset,
// the notes of its pitch and its nearest neighbours in time.
struct Surroundings
{
    int count = 0, above = 0, octaveCluster = 0, sustained = 0, octaveSustained = 0, samePitch = 0;
    double earliest = 0.0, maxValue = 0.0, lowest = 0.0, highest = 0.0;
    // 10 seconds stands for "no such note" and is also the cap of previous and next, but not of
    // the two gaps.
    double gapEnd = 10.0, gapOnset = 10.0, previous = 10.0, next = 10.0;
};

Surroundings startingPoint(const Note& note, double value)
{
    // Seeding the extremes with the note itself makes every spread 0 when it stands alone.
    Surroundings around;
    around.earliest = note.start;
    around.maxValue = value;
    around.lowest = around.highest = note.pitch;
    return around;
}

bool octaveOf(std::int32_t pitch, std::int32_t of)
{
    // The remainder of a negative multiple of 12 is 0 as well, so octaves below count like those
    // above; a unison does not.
    return pitch != of && (pitch - of) % 12 == 0;
}

void joinCluster(Surroundings& around, const Note& note, const Note& other, double value)
{
    // The window in sweepSorted contains the note itself, so count is at least 1, while above and
    // octaveCluster are unaffected by it.
    ++around.count;
    around.earliest = std::min(around.earliest, other.start);
    around.lowest = std::min(around.lowest, static_cast<double>(other.pitch));
    around.highest = std::max(around.highest, static_cast<double>(other.pitch));
    around.above += other.pitch > note.pitch ? 1 : 0;
    around.octaveCluster += octaveOf(other.pitch, note.pitch) ? 1 : 0;
    around.maxValue = std::max(around.maxValue, value);
}

// What every candidate's surroundings say, in about linear time: windows by binary search over the ascending
// starts, the sounding notes by one sweep that keeps the notes still sounding.
std::vector<Surroundings> sweepSorted(const std::vector<Note>& notes, const std::vector<double>& values)
{
    const std::size_t n = notes.size();
    std::vector<double> starts(n);
    for (std::size_t i = 0; i < n; ++i)
        starts[i] = notes[i].start;
    std::map<std::int32_t, std::vector<std::size_t>> byPitch;
    for (std::size_t i = 0; i < n; ++i)
        byPitch[notes[i].pitch].push_back(i);

    std::vector<Surroundings> all;
    all.reserve(n);
    std::vector<std::size_t> sounding; // notes starting more than a cluster before the current one
    // Index of the first note not yet moved into sounding. It only grows, because a note far
    // enough before one start is far enough before all later ones.
    std::size_t entered = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const Note& note = notes[i];
        const double h = note.start;
        auto around = startingPoint(note, values.at(i));

        // The 0.046 s window only narrows the search; the exact test against clusterOnsetSeconds
        // decides. The window must therefore not be narrower than that constant.
        const auto first = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), h - 0.046) - starts.begin());
        for (std::size_t w = first; w < n && starts[w] <= h + 0.046; ++w)
            if (std::abs(starts[w] - h) <= clusterOnsetSeconds)
                joinCluster(around, note, notes[w], values.at(w));

        // A note once ended more than 25 ms before a start has ended before every later start too.
        for (; entered < n && h - starts[entered] > clusterOnsetSeconds; ++entered)
            sounding.push_back(entered);
        std::erase_if(sounding, [&](std::size_t w) { return !(notes[w].end > h - 0.025); });
        for (const std::size_t w : sounding)
            if (notes[w].start < h)
            {
                ++around.sustained;
                around.octaveSustained += octaveOf(notes[w].pitch, note.pitch) ? 1 : 0;
            }

        // The indices were added in ascending order, so this list is ascending in start too, as
        // the binary search below requires. Its size includes the note itself.
        const auto& samePitch = byPitch[note.pitch];
        around.samePitch = static_cast<int>(samePitch.size());
        const auto earlier = std::partition_point(samePitch.begin(), samePitch.end(),
                                                  [&](std::size_t w) { return notes[w].start < h; });
        if (earlier != samePitch.begin())
        {
            const Note& last = notes[*(earlier - 1)];
            // Negative when the previous note of this pitch is still sounding: one from 1.0 to 1.5
            // s before a start at 1.4 s gives gapEnd -0.1 and gapOnset 0.4.
            around.gapEnd = h - last.end;
            around.gapOnset = h - last.start;
        }
        // Starts within 0.045 s on either side count as simultaneous and are skipped, so previous
        // and next reach beyond the note's own chord.
        const auto before =
            std::partition_point(starts.begin(), starts.end(), [&](double e) { return e < h - 0.045; });
        if (before != starts.begin())
            around.previous = std::min(10.0, h - *(before - 1));
        const auto after =
            std::partition_point(starts.begin(), starts.end(), [&](double e) { return !(e > h + 0.045); });
        if (after != starts.end())
            around.next = std::min(10.0, *after - h);
        all.push_back(around);
    }
    return all;
}

} // namespace

std::vector<PulseRow> pulseFeatures(const C11Maps& ema, const std::vector<Note>& notes, double threshold)
{
    assert(std::is_sorted(notes.begin(), notes.end(),
                          [](const Note& a, const Note& b) { return a.start < b.start; }));
    const auto decoded = decodeC11Notes(ema, threshold, 0.5);
    std::vector<double> durations, values;
    durations.reserve(decoded.size());
    values.reserve(decoded.size());
    double durationSum = 0.0;
    for (const auto& note : decoded)
    {
        durations.push_back(note.end - note.start);
        // The map is stored frame by frame with 88 keys each: frame 2, key 5 is element 181.
        values.push_back(ema.attackLogit.at(static_cast<std::size_t>(note.onsetFrame) * 88 +
                                            static_cast<std::size_t>(note.keyIndex)));
        durationSum += note.end - note.start;
    }
    // This check must come before the loops that index durations, values and decoded by note.
    // Surplus decoded notes are accepted, and then still count in the medians and the duration
    // sum.
    if (decoded.size() < notes.size())
        throw std::out_of_range("invalid vector subscript");
    const double medianDuration = median(durations);
    const double medianValue = median(values);
    // A frame is 256 samples at 22,050 Hz, so 8,613 frames are about 100 s. The lower limit of 0.1
    // s keeps the division below finite for an empty map.
    const double seconds = std::max(static_cast<double>(ema.frames) * 256.0 / 22050.0, 0.1);
    const auto grid = pulseGridFeatures(notes);
    const auto surroundings = sweepSorted(notes, values);

    std::vector<PulseRow> rows;
    rows.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const double h = notes[i].start;
        const std::int32_t o = decoded[i].onsetFrame;
        const std::int32_t column = decoded[i].keyIndex;
        const double value = values[i];
        const auto& around = surroundings[i];

        PulseRow row;
        row.reserve(40);
        // The values carry no names, so a reader can tell them apart only by position; reordering
        // or inserting one changes the meaning of all that follow.
        row.push_back(durations[i]);
        row.push_back(value);
        row.push_back(singleMean(frameWindow(ema.held, column, o, o + 10)));
        row.push_back(singleMean(frameWindow(ema.held, column, o - 10, o)));
        row.push_back(largestOr0(frameWindow(ema.end, column, o - 6, o + 1)));
        row.push_back(around.gapEnd);
        row.push_back(around.gapOnset);
        row.push_back(around.count);
        row.push_back(around.maxValue - value);
        row.push_back(value - medianValue);
        row.push_back(h - around.earliest);
        row.push_back(around.highest - around.lowest);
        row.push_back(around.sustained);
        row.push_back(around.above);
        row.push_back(around.octaveCluster);
        row.push_back(around.octaveSustained);
        row.push_back(around.samePitch);
        row.push_back(medianDuration);
        row.push_back(medianValue);
        // The average number of notes sounding at once: 150 s of notes in 100 s give 1.5.
        row.push_back(durationSum / seconds);
        row.push_back(around.previous);
        row.push_back(around.next);
        row.insert(row.end(), grid[i].begin(), grid[i].end());
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace nurvo::engine1
