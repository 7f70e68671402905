/*
 * Decides on an octave move by turning the octave evidence into one fixed-order row of numbers and
 * asking a tree table about it. A cheap count of partnered notes comes first and keeps thin
 * evidence away from both the features and the table. The row starts with ratios over the whole
 * piece, followed by column statistics on how partners agree and on the per-note rows, taken
 * separately for partnered and other notes. The table sees plain positions, so the order in which
 * values are appended must not change.
 */
#include "engine1/decisions/selection/Rebalance.h"

#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace nurvo::engine1
{
namespace
{

constexpr std::int32_t noteRowWidth = 29;

// Builds the 29 columns for one stream-0 note: 21 from the evidence rows, then flags, counts and
// the note's length. The pitch counts must cover the same notes, so that the lookup succeeds and
// the count is at least 1 when it is divided by.
std::vector<double> noteRow(const std::vector<Note>& notes, std::size_t i, const std::vector<double>& ema,
                            const std::vector<double>& low, const std::map<std::int32_t, int>& counts)
{
    std::vector<double> row(noteRowWidth, 0.0);
    for (int k = 0; k < 3; ++k)
    {
        // Narrowing to float comes before the subtractions, so the differences are rounded in
        // single precision. Doing them in double could move a value across a tree threshold.
        const auto a = static_cast<float>(ema.at(k));
        const auto b = static_cast<float>(ema.at(4 + k));
        const auto c = static_cast<float>(low.at(k));
        const auto d = static_cast<float>(low.at(4 + k));
        const float values[7] = {a, b, b - a, c - a, d - b, d - c, (d - c) - (b - a)};
        // Columns are grouped by quantity and then by k: b - a is quantity 2, so for k = 1 it
        // lands in column 7.
        for (int j = 0; j < 7; ++j)
            row[static_cast<std::size_t>(3 * j + k)] = values[j];
    }
    const Note& note = notes[i];
    const int count = counts.at(note.pitch);
    row[21] = ema.at(4) > ema.at(0) ? 1.0 : 0.0;
    row[22] = low.at(4) > low.at(0) ? 1.0 : 0.0;
    row[23] = low.at(1) > 0.5 && low.at(5) > 0.5 ? 1.0 : 0.0;
    row[24] = count > 1 ? 1.0 : 0.0;
    row[25] = 1.0 / count;
    double octavePartner = 0.0, together = 0.0;
    // The note meets itself in this loop but adds nothing, as its pitch difference is 0. An octave
    // partner that starts with it counts in both values; one that merely overlaps it counts as a
    // partner alone.
    for (const Note& q : notes)
    {
        if (std::abs(q.pitch - note.pitch) == 12 && (std::abs(q.start - note.start) <= sameOnsetSeconds ||
                                                     (note.end > q.start && q.end > note.start)))
            octavePartner = 1.0;
        if (q.pitch != note.pitch && std::abs(q.start - note.start) <= sameOnsetSeconds)
            together += 1.0;
    }
    row[26] = octavePartner;
    row[27] = together;
    row[28] = note.end - note.start;
    return row;
}

} // namespace

// Needs at least one stream-0 note and one partnered note, because both counts are divisors; the
// gate in rebalance ensures this. Both row tables need a row for each stream-0 note, or the lookup
// throws.
std::vector<double> rebalanceFeatures(const Streams& streams, const std::vector<Note>& lower,
                                      const std::vector<std::vector<double>>& emaRows,
                                      const std::vector<std::vector<double>>& lowRows,
                                      const OctaveEvidence& evidence)
{
    const auto& notes = streams[0];
    const auto n = static_cast<double>(notes.size());
    const auto& refs = evidence.shiftedRefs;
    const auto partnered = static_cast<double>(refs.size());

    std::map<std::int32_t, int> counts, partneredCounts;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        ++counts[notes[i].pitch];
        if (refs.contains(static_cast<std::int32_t>(i)))
            ++partneredCounts[notes[i].pitch];
    }
    // Each pitch weighs the same here, however often it occurs. A pitch with three notes, one of
    // them partnered, gives 1/3, which counts towards the share above 0 but not towards the share
    // from 0.5. A pitch without partnered notes gets 0 from the map's default.
    std::vector<double> fractions;
    for (const auto& [pitch, count] : counts)
        fractions.push_back(static_cast<double>(partneredCounts[pitch]) / count);
    const auto pitches = static_cast<double>(fractions.size());
    const auto fractionShare = [&](auto test)
    { return static_cast<double>(std::count_if(fractions.begin(), fractions.end(), test)) / pitches; };

    double earliest = INFINITY, latest = -INFINITY;
    for (const Note& note : notes)
    {
        earliest = std::min(earliest, note.start);
        latest = std::max(latest, note.start);
    }
    // This is the same time split as in isSpread: a note exactly in the middle goes to the second
    // half. If all notes start together the first half is empty, and its share is written as 0
    // below.
    const double middle = (earliest + latest) / 2.0;
    double halves[2] = {0, 0}, halvesPartnered[2] = {0, 0};
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const int half = notes[i].start < middle ? 0 : 1;
        halves[half] += 1.0;
        if (refs.contains(static_cast<std::int32_t>(i)))
            halvesPartnered[half] += 1.0;
    }

    std::vector<double> out;
    out.reserve(135);
    out.push_back(partnered / n);
    out.push_back(static_cast<double>(evidence.exclusive.size()) / partnered);
    out.push_back(static_cast<double>(evidence.direct.size()) / n);
    out.push_back(static_cast<double>(lower.size()) / n);
    out.push_back(static_cast<double>(evidence.unmatched.size()) / n);
    const double fractionMean = meanOf(fractions);
    out.push_back(fractionMean);
    out.push_back(deviationOf(fractions));
    out.push_back(fractionShare([](double f) { return f > 0.0; }));
    out.push_back(fractionShare([](double f) { return f >= 0.5; }));
    out.push_back(pitches / n);
    out.push_back(isSpread(streams, refs, false) ? 1.0 : 0.0);
    out.push_back(isSpread(streams, refs, true) ? 1.0 : 0.0);
    out.push_back(fractionMean >= 0.25 ? 1.0 : 0.0);
    for (int half = 0; half < 2; ++half)
        out.push_back(halves[half] > 0.0 ? halvesPartnered[half] / halves[half] : 0.0);

    std::vector<std::vector<double>> agreement;
    // The second index points into the unmatched notes, not into the full lower list. The log
    // makes length ratios symmetric: a partner twice or half as long gives about 0.69 either way.
    for (const auto& [i, j] : evidence.shifted)
    {
        const Note& note = notes[static_cast<std::size_t>(i)];
        const Note& partner = evidence.unmatched[static_cast<std::size_t>(j)];
        agreement.push_back({std::abs(partner.start - note.start),
                             std::abs(std::log((partner.end - partner.start) / (note.end - note.start)))});
    }
    appendColumnStats(out, agreement, 2);

    std::vector<std::vector<double>> passes[2];
    // Partnered notes go to the first group and the rest to the second, which is empty when every
    // note is partnered.
    for (std::size_t i = 0; i < notes.size(); ++i)
        passes[refs.contains(static_cast<std::int32_t>(i)) ? 0 : 1].push_back(
            noteRow(notes, i, emaRows.at(i), lowRows.at(i), counts));
    for (const auto& rows : passes)
        appendColumnStats(out, rows, noteRowWidth);
    return out;
}

bool rebalance(const Streams& streams, const std::vector<Note>& lower,
               const std::vector<std::vector<double>>& emaRows, const std::vector<std::vector<double>>& lowRows,
               const OctaveEvidence& evidence, const std::filesystem::path& folder)
{
    // 60 notes need 6 partnered ones and 12 notes need 2. The floor of 2 also turns away an empty
    // stream 0.
    const double needed = std::max(0.1 * static_cast<double>(streams[0].size()), 2.0);
    if (static_cast<double>(evidence.shiftedRefs.size()) < needed)
        return false;
    const std::vector<double> features = rebalanceFeatures(streams, lower, emaRows, lowRows, evidence);
    return TreeTable::load(folder / "rebal.tree").evaluate(features).at(0) >= 0.1;
}

} // namespace nurvo::engine1
