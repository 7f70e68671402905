/*
 * Describes how well a list of notes would fit if moved by s semitones, as one row of 251 values.
 * tiedFeatures first derives figures from the notes alone, including which notes have a partner
 * exactly s away at about the same time. It then goes through five shifts in an order relative to
 * s and summarises the matching parts of featureRows, which must run parallel to the notes.
 * columnQuantileStats does both summaries, so their layout is the same.
 */
#include "engine1/decisions/features/TiedFeatures.h"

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

double clampedLogit(double x)
{
    // The limits keep the logarithm finite at 0 and 1; the result stays within about 16.1 either
    // way.
    const double p = std::clamp(x, 0.0000001, 0.9999999);
    return std::log(p / (1.0 - p));
}

std::size_t shiftPosition(std::int32_t offset)
{
    // An offset that is not in the table yields the table's size, so callers have to pass offsets
    // it contains.
    const auto it = std::find(shiftTable.begin(), shiftTable.end(), offset);
    return static_cast<std::size_t>(it - shiftTable.begin());
}

} // namespace

std::vector<double> columnQuantileStats(const std::vector<std::vector<double>>& rows, std::int32_t columns)
{
    std::vector<double> out;
    out.reserve(4 * static_cast<std::size_t>(std::max(columns, 0)));
    std::vector<double> column(rows.size());
    // The statistic is the outer loop, so the output holds all means first, then all deviations,
    // then the 0.1 and the 0.9 quantiles. Two columns give mean 0, mean 1, deviation 0, deviation
    // 1 and so on. The number of values depends only on columns, even without rows.
    for (int statistic = 0; statistic < 4; ++statistic)
        for (std::int32_t c = 0; c < columns; ++c)
        {
            for (std::size_t r = 0; r < rows.size(); ++r)
                column[r] = rows[r].at(static_cast<std::size_t>(c));
            switch (statistic)
            {
            case 0:
                out.push_back(meanOf(column));
                break;
            case 1:
                out.push_back(deviationOf(column));
                break;
            case 2:
                out.push_back(quantileOf(column, 0.1));
                break;
            default:
                out.push_back(quantileOf(column, 0.9));
                break;
            }
        }
    return out;
}

std::vector<double> tiedFeatures(const std::vector<Note>& notes,
                                 const std::vector<std::vector<double>>& featureRows, std::int32_t s)
{
    const std::size_t n = notes.size();
    std::vector<double> pitches;
    pitches.reserve(n);
    for (const auto& note : notes)
        pitches.push_back(note.pitch);
    const double middle = median(pitches);

    // Notes starting within 0.05 s of each other, found through the starts in ascending order.
    std::vector<std::size_t> byStart(n);
    for (std::size_t i = 0; i < n; ++i)
        byStart[i] = i;
    // Sorts indices instead of notes, because partner, previous and featureRows all follow the
    // given order.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    std::vector<double> starts(n);
    for (std::size_t i = 0; i < n; ++i)
        starts[i] = notes[byStart[i]].start;

    std::vector<int> partner(n, 0);
    std::vector<std::vector<double>> rows;
    rows.reserve(n);
    double partners = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const Note& note = notes[i];
        int together = 0;
        // The window of 0.06 s is only a coarse cut; the exact limit of 0.05 s is tested inside
        // the loop.
        const auto first = std::lower_bound(starts.begin(), starts.end(), note.start - 0.06) - starts.begin();
        for (auto k = static_cast<std::size_t>(first); k < n && starts[k] <= note.start + 0.06; ++k)
        {
            const Note& other = notes[byStart[k]];
            if (std::abs(other.start - note.start) > 0.05)
                continue;
            // The note finds itself too, so together is at least 1.
            ++together;
            if (other.pitch == note.pitch + s)
                partner[i] = 1;
        }
        partners += partner[i];
        // The first note is compared with itself and gets a step of 0.
        const std::int32_t previous = i == 0 ? notes[0].pitch : notes[i - 1].pitch;
        rows.push_back({note.end - note.start, static_cast<double>(together), std::abs(note.pitch - middle),
                        static_cast<double>(std::abs(note.pitch - previous))});
    }

    std::set<std::int32_t> distinct;
    for (const auto& note : notes)
        distinct.insert(note.pitch);
    std::vector<double> features;
    features.reserve(251);
    features.push_back(static_cast<double>(n));
    // This is the span of the list only if its first and last notes are also the earliest and
    // latest.
    features.push_back(n == 0 ? 0.0 : notes.back().start - notes.front().start);
    features.push_back(static_cast<double>(distinct.size()));
    features.push_back(std::abs(s));
    features.push_back(n == 0 ? 0.0 : partners / static_cast<double>(n));
    const auto noteStats = columnQuantileStats(rows, 4);
    features.insert(features.end(), noteStats.begin(), noteStats.end());

    const std::int32_t sign = s < 0 ? -1 : 1;
    // The shifts are ordered relative to s, so a position in the row keeps its role for either
    // direction: s = 12 gives 0, 12, -12, 24, -24, and s = -24 gives 0, -24, 24, -12, 12.
    const std::int32_t other = std::abs(s) == 12 ? 24 * sign : 12 * sign;
    for (const std::int32_t offset : {0, s, -s, other, -other})
    {
        const std::size_t j = shiftPosition(offset);
        std::vector<std::vector<double>> evidence;
        double lonely = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto& row = featureRows.at(i);
            // A feature row holds four values per shift in its first 20 places and then one flag
            // per shift; a zero flag leaves this note out for this shift.
            if (row.at(20 + j) == 0.0)
                continue;
            const double a0 = row.at(4 * j), a1 = row.at(4 * j + 1), a2 = row.at(4 * j + 2),
                         a3 = row.at(4 * j + 3);
            // Four raw values, two logits, four differences to the values of table entry 0, and
            // the first value minus the fourth: the 11 columns summarised below.
            evidence.push_back({a0, a1, a2, a3, clampedLogit(a1), clampedLogit(a2), a0 - row.at(0),
                                a1 - row.at(1), a2 - row.at(2), a3 - row.at(3), a0 - a3});
            lonely += partner[i] == 0 ? 1.0 : 0.0;
        }
        // Both shares are of all notes, not of those with evidence. With 10 notes, 8 of them
        // flagged and 3 of those having a partner, they are 0.8 and 0.5.
        features.push_back(static_cast<double>(evidence.size()) / static_cast<double>(n));
        features.push_back(lonely / static_cast<double>(n));
        const auto stats = columnQuantileStats(evidence, 11);
        features.insert(features.end(), stats.begin(), stats.end());
    }
    return features;
}

} // namespace nurvo::engine1
