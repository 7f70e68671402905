/*
 * Condenses a whole list of notes into one fixed-length row and uses it to question the list's
 * register. selectionFeatures builds a row of map evidence for each note with onsetRow and, where
 * a matching onset exists, one with embeddingRow, then reduces both sets to column statistics, so
 * the length does not depend on the number of notes. When level lists are given, statistics of the
 * notes themselves go in front. registerDoubt leaves the levels out, feeds the shorter row to a
 * tree table and has beatsByAQuarter compare its first two outputs.
 */
#include "engine1/decisions/features/SelectionFeatures.h"

#include "engine1/decisions/features/MapWindows.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace nurvo::engine1
{
namespace
{

// Five clamped logits, five held means and four differences, which ties this number to a
// shiftTable of five entries.
constexpr std::size_t onsetColumns = 14;
constexpr std::size_t embeddingColumns = static_cast<std::size_t>(evidence::onsetFeatureWidth);

void appendSeriesStats(std::vector<double>& out, const std::vector<double>& series)
{
    out.push_back(meanOf(series));
    out.push_back(deviationOf(series));
    out.push_back(quantileOf(series, 0.1));
    out.push_back(median(series));
    out.push_back(quantileOf(series, 0.9));
}

// The attack logit around the onset and the held level after it, for the note and its octave neighbours.
std::vector<double> onsetRow(const C11Maps& ema, std::int32_t frame, std::int32_t pitch)
{
    std::vector<double> row(onsetColumns, 0.0);
    for (std::size_t j = 0; j < shiftTable.size(); ++j)
    {
        // Keys count from 0 at pitch 21, so pitch 24 shifted by -12 gives key -9, which is off the
        // keyboard. Such a key gets the lowest logit the clamp allows and keeps a held mean of 0.
        const std::int32_t key = pitch + shiftTable[j] - 21;
        if (key < 0 || key > 87)
        {
            row[j] = -30.0;
            continue;
        }
        row[j] = std::clamp(detail::windowMax(ema.attackLogit, key, frame - 2, frame + 2), -30.0, 30.0);
        row[5 + j] = detail::windowMean(ema.held, key, frame, frame + 11);
    }
    // Runs after the loop above since each difference needs the logit of entry 0. An off-keyboard
    // shift takes part with its -30: against a logit of 2 it gives -32.
    for (std::size_t j = 1; j < shiftTable.size(); ++j)
        row[9 + j] = static_cast<double>(static_cast<float>(row[j] - row[0]));
    return row;
}

// The embedding of the strongest onset of the note's pitch class within two frames, or an empty row.
std::vector<double> embeddingRow(const Observation& observation, const C11Maps& ema, std::int32_t frame,
                                 std::int32_t pitch)
{
    const auto& onsets = observation.onsets;
    // The binary search relies on the onsets being in ascending order of frame.
    auto it = std::lower_bound(onsets.begin(), onsets.end(), frame - 2,
                               [](const FramePitch& onset, std::int32_t f) { return onset.frame < f; });
    double bestValue = -1.0;
    std::size_t best = onsets.size();
    for (; it != onsets.end() && it->frame <= frame + 2; ++it)
    {
        // Onset pitches are key indices, hence the 21. Any octave matches: key 39 is pitch 60 and
        // fits a note of pitch 72.
        if ((it->pitch + 21 - pitch) % 12 != 0)
            continue;
        const double value =
            ema.attack.at(static_cast<std::size_t>(it->frame) * 88 + static_cast<std::size_t>(it->pitch));
        // The strict comparison keeps the earliest listed onset when values are equal.
        if (value > bestValue)
        {
            bestValue = value;
            best = static_cast<std::size_t>(it - onsets.begin());
        }
    }
    if (best == onsets.size() || bestValue < 0.0)
        return {};
    std::vector<double> row(embeddingColumns);
    // The features lie in one flat array, embeddingColumns per onset in the order of the onsets,
    // so the index found above also selects the block.
    for (std::size_t c = 0; c < embeddingColumns; ++c)
        row[c] = roundToTwelveBits(observation.onsetFeatures.at(best * embeddingColumns + c));
    return row;
}

// The number of notes (the note itself included) starting less than 0.04 s from each note's start.
std::vector<double> polyphony(const std::vector<Note>& notes)
{
    std::vector<double> starts;
    starts.reserve(notes.size());
    for (const auto& note : notes)
        starts.push_back(note.start);
    std::sort(starts.begin(), starts.end());
    std::vector<double> counts;
    counts.reserve(notes.size());
    for (const auto& note : notes)
    {
        int count = 0;
        // The search window is wider than the limit, so rounding at its edges cannot drop a start
        // that passes the exact test below.
        for (auto it = std::lower_bound(starts.begin(), starts.end(), note.start - 0.05);
             it != starts.end() && *it <= note.start + 0.05; ++it)
            if (std::abs(*it - note.start) < 0.04)
                ++count;
        counts.push_back(count);
    }
    return counts;
}

} // namespace

double roundToTwelveBits(double value)
{
    if (value == 0.0)
        return value;
    int exponent = 0;
    std::frexp(value, &exponent);
    // For 0.3 the exponent is -1 and the step 2^-12; 0.3 / step is 1228.8, so the result is 1229 /
    // 4096, about 0.30005.
    const double step = std::ldexp(1.0, std::max(exponent - 11, -24));
    return std::nearbyint(value / step) * step;
}

std::vector<double> selectionFeatures(const Observation& observation, const std::vector<Note>& notes,
                                      const std::array<std::vector<Note>, 4>* levels)
{
    const C11Maps& ema = observation.maps.at("ema");

    std::vector<double> pitches, durations, gaps, steps;
    std::set<std::int32_t> distinctPitches, pitchClasses;
    std::vector<std::vector<double>> onsetRows, embeddingRows;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        pitches.push_back(note.pitch);
        durations.push_back(note.end - note.start);
        if (i > 0)
        {
            // Gaps and steps have one entry fewer than the notes. A gap is negative where the
            // given order goes back in time.
            gaps.push_back(note.start - notes[i - 1].start);
            steps.push_back(std::abs(note.pitch - notes[i - 1].pitch));
        }
        distinctPitches.insert(note.pitch);
        pitchClasses.insert(note.pitch % 12);
        const std::int32_t frame = detail::frameOf(note.start, ema.frames);
        onsetRows.push_back(onsetRow(ema, frame, note.pitch));
        auto embedding = embeddingRow(observation, ema, frame, note.pitch);
        // Notes without a matching onset add no row, so the embedding statistics may cover fewer
        // notes than the onset statistics.
        if (!embedding.empty())
            embeddingRows.push_back(std::move(embedding));
    }

    std::vector<double> features;
    features.reserve(252);
    if (levels != nullptr)
    {
        // The order here is fixed by position: five series of five statistics, three counts and
        // four level ratios make 32 values in front of the 220.
        appendSeriesStats(features, pitches);
        appendSeriesStats(features, durations);
        appendSeriesStats(features, gaps);
        appendSeriesStats(features, steps);
        appendSeriesStats(features, polyphony(notes));
        features.push_back(static_cast<double>(distinctPitches.size()));
        features.push_back(static_cast<double>(pitchClasses.size()));
        features.push_back(static_cast<double>(notes.size()) * 22050.0 / static_cast<double>(ema.samples));
        const double count = static_cast<double>(notes.size());
        // The relative change in length against this list: 50 notes against 40 give 0.25. The
        // divisor is at least 1, so an empty list does not divide by zero.
        for (const auto& level : *levels)
            features.push_back((static_cast<double>(level.size()) - count) / std::max(count, 1.0));
    }
    appendColumnStats(features, onsetRows, static_cast<std::int32_t>(onsetColumns));
    appendColumnStats(features, embeddingRows, static_cast<std::int32_t>(embeddingColumns));
    for (double& value : features)
        value = static_cast<double>(static_cast<float>(value));
    return features;
}

std::optional<bool> beatsByAQuarter(double vote, double noShift)
{
    // The added 0.01 damps tiny votes: 0.002 against 0.001 is double, yet 0.012 / 0.011 is only
    // about 1.09 and does not win. A NaN denominator fails the test below and is caught by the
    // checks after it.
    const double denominator = noShift + 0.01;
    if (denominator > 0.0)
    {
        const double ratio = (vote + 0.01) / denominator;
        if (std::isnan(ratio))
            return std::nullopt;
        return ratio >= 1.25;
    }
    if (std::isnan(vote) || std::isnan(noShift))
        return std::nullopt;
    return vote >= 1.25 * noShift + 0.0025;
}

bool registerDoubt(const TreeTable& registerTable, const Observation& observation,
                   const std::vector<Note>& notes)
{
    const auto out = registerTable.evaluate(selectionFeatures(observation, notes, nullptr));
    const std::optional<bool> beats = beatsByAQuarter(out.at(1), out.at(0));
    // Only a definite "no" raises doubt; an undecidable comparison does not.
    return beats.has_value() && !*beats;
}

} // namespace nurvo::engine1
