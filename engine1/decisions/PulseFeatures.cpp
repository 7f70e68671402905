/*
 * Builds one row of 40 values per note: 22 from the decoded maps and the neighbouring notes, then
 * 18 from a pulse grid. The grid groups onsets into clusters, finds in each of three period bands
 * the rate at which the other clusters line up best, and measures how far a cluster lies from that
 * pulse. The rows pair the given notes with freshly decoded ones by index, so the i-th note must
 * be the i-th decoded one. The notes must also come in start order, because clusters are opened in
 * a single pass.
 */
#include "engine1/decisions/PulseFeatures.h"

#include "engine/analysis/C11Decoding.h"
#include "engine1/decisions/NoteLists.h"
#include "engine1/decisions/SelectionHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nurvo::engine1
{
namespace
{

// Three bands with six values each.
constexpr std::size_t gridValues = 18;
constexpr double twoPi = 6.283185307179586;

// Rounds the mean to single precision before widening it again, so the result can differ from
// meanOf in the later digits.
double singleMean(const std::vector<double>& values)
{
    return static_cast<double>(static_cast<float>(meanOf(values)));
}

// The empty case needs its own answer because max_element would return the end iterator; it occurs
// when a window is clipped away entirely.
double largestOr0(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

} // namespace

std::vector<std::vector<double>> pulseGridFeatures(const std::vector<Note>& notes)
{
    std::vector<std::vector<double>> clusterStarts;
    std::vector<std::size_t> clusterOf;
    clusterOf.reserve(notes.size());
    for (const Note& note : notes)
    {
        // Measured from the cluster's first start. A start earlier than that gives a negative gap
        // and joins the last cluster, hence the need for sorted notes.
        if (clusterStarts.empty() || note.start - clusterStarts.back().front() > 0.045000001)
            clusterStarts.emplace_back();
        clusterStarts.back().push_back(note.start);
        clusterOf.push_back(clusterStarts.size() - 1);
    }
    const std::size_t n = clusterStarts.size();
    // Too few clusters to judge a pulse: each note still gets a full row of zeros, so the row
    // count and width stay the same.
    if (n < 5)
        return std::vector<std::vector<double>>(notes.size(), std::vector<double>(gridValues, 0.0));

    std::vector<double> centre(n);
    for (std::size_t k = 0; k < n; ++k)
        centre[k] = median(clusterStarts[k]);

    // Shortest and longest pulse period of each band, in seconds.
    constexpr std::array<std::array<double, 2>, 3> bands{{{0.095, 0.24}, {0.24, 0.56}, {0.56, 1.8}}};
    std::vector<std::vector<double>> clusterRows(n, std::vector<double>(gridValues, 0.0));
    std::vector<double> re(n), im(n), best(n);
    const double others = static_cast<double>(n - 1);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        const double lo = bands[b][0], hi = bands[b][1];
        // Below any possible coherence, so the first rate tried always fills the row.
        std::fill(best.begin(), best.end(), -1.0);
        for (int i = 0; i <= 160; ++i)
        {
            // 161 rates evenly spaced in frequency, not in period, from the slowest to the
            // fastest. The middle band runs from 1 / 0.56 = 1.786 to 1 / 0.24 = 4.167 pulses per
            // second.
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
                // Leaves the cluster itself out, so that it cannot vote for the pulse it is
                // measured against. The result lies between 0 (no agreement) and 1 (all others in
                // phase).
                const double restRe = sumRe - re[j], restIm = sumIm - im[j];
                const double coherence = std::hypot(restRe, restIm) / others;
                // Equal coherence keeps the earlier, slower rate.
                if (best[j] >= coherence)
                    continue;
                best[j] = coherence;
                // Angle between this cluster and the mean direction of the others, in cycles from
                // -0.5 to 0.5.
                const double phase =
                    std::atan2(im[j] * restRe - re[j] * restIm, re[j] * restRe + im[j] * restIm) / twoPi;
                const double a = std::abs(phase);
                const double thirds = std::nearbyint(3.0 * phase);
                double* out = clusterRows[j].data() + 6 * b;
                out[0] = coherence;
                out[1] = 1.0 / g;
                out[2] = a;
                out[3] = a / g;
                // Distance in seconds to the nearest pulse or half pulse, and below it to the
                // nearest third. A phase of 0.3 at 2 pulses per second gives min(0.2, 0.3) / 2 =
                // 0.1 s and |0.3 - 1/3| / 2 = 0.017 s.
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

std::vector<PulseRow> pulseFeatures(const C11Maps& ema, const std::vector<Note>& notes, double threshold)
{
    const auto decoded = decodeC11Notes(ema, threshold, 0.5);
    std::vector<double> durations, values;
    durations.reserve(decoded.size());
    values.reserve(decoded.size());
    double durationSum = 0.0;
    for (const auto& note : decoded)
    {
        durations.push_back(note.end - note.start);
        values.push_back(ema.attackLogit.at(static_cast<std::size_t>(note.onsetFrame) * 88 +
                                            static_cast<std::size_t>(note.keyIndex)));
        durationSum += note.end - note.start;
    }
    const double medianDuration = median(durations);
    const double medianValue = median(values);
    // A frame advances 256 samples at 22,050 Hz. The floor of 0.1 s keeps the division below
    // defined for an empty map.
    const double seconds = std::max(static_cast<double>(ema.frames) * 256.0 / 22050.0, 0.1);
    const auto grid = pulseGridFeatures(notes);

    std::vector<PulseRow> rows;
    rows.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const double h = notes[i].start;
        const std::int32_t l = notes[i].pitch;
        // Throws std::out_of_range when fewer notes were decoded than passed in; this also guards
        // the unchecked reads of durations[i] and values[i].
        const auto& frameNote = decoded.at(i);
        const std::int32_t o = frameNote.onsetFrame;
        const std::int32_t column = frameNote.keyIndex;
        const double value = values[i];

        int count = 0, above = 0, octaveCluster = 0, sustained = 0, octaveSustained = 0, samePitch = 0;
        double earliest = h, maxValue = value;
        double lowest = l, highest = l;
        double gapEnd = 10.0, gapOnset = 10.0, previous = 10.0, next = 10.0;
        // The note itself is visited too, so `count` and `samePitch` are at least 1, while
        // `octave` excludes it.
        for (std::size_t w = 0; w < notes.size(); ++w)
        {
            const double start = notes[w].start, end = notes[w].end;
            const std::int32_t pitch = notes[w].pitch;
            const bool octave = pitch != l && (pitch - l) % 12 == 0;
            if (std::abs(start - h) <= 0.045000001)
            {
                ++count;
                earliest = std::min(earliest, start);
                lowest = std::min(lowest, static_cast<double>(pitch));
                highest = std::max(highest, static_cast<double>(pitch));
                above += pitch > l ? 1 : 0;
                octaveCluster += octave ? 1 : 0;
                maxValue = std::max(maxValue, values.at(w));
            }
            else if (start < h && end > h - 0.025)
            {
                ++sustained;
                octaveSustained += octave ? 1 : 0;
            }
            if (pitch == l)
            {
                ++samePitch;
                if (start < h)
                {
                    // Later list entries overwrite earlier ones, which in start order leaves the
                    // latest preceding note of this pitch. The end gap is negative when that note
                    // still sounds at the new onset. Without such a note both stay at 10.
                    gapEnd = h - end;
                    gapOnset = h - start;
                }
            }
            // Unlike the same-pitch gaps, the distances to the previous and next onset are capped
            // at 10 s.
            if (start < h - 0.045)
                previous = std::min(previous, h - start);
            if (start > h + 0.045)
                next = std::min(next, start - h);
        }

        PulseRow row;
        row.reserve(40);
        row.push_back(durations[i]);
        row.push_back(value);
        // Mean of the ten frames from the onset on, then of the ten before it. For an onset at
        // frame 0 the second window is empty and gives 0.
        row.push_back(singleMean(frameWindow(ema.held, column, o, o + 10)));
        row.push_back(singleMean(frameWindow(ema.held, column, o - 10, o)));
        row.push_back(largestOr0(frameWindow(ema.end, column, o - 6, o + 1)));
        row.push_back(gapEnd);
        row.push_back(gapOnset);
        row.push_back(count);
        row.push_back(maxValue - value);
        row.push_back(value - medianValue);
        row.push_back(h - earliest);
        row.push_back(highest - lowest);
        row.push_back(sustained);
        row.push_back(above);
        row.push_back(octaveCluster);
        row.push_back(octaveSustained);
        row.push_back(samePitch);
        row.push_back(medianDuration);
        row.push_back(medianValue);
        // Summed durations over the length of the map, which is the average number of notes
        // sounding at once.
        row.push_back(durationSum / seconds);
        row.push_back(previous);
        row.push_back(next);
        row.insert(row.end(), grid[i].begin(), grid[i].end());
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace nurvo::engine1
