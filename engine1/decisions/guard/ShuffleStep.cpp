/*
 * Decides on a whole-octave shift from a single summary row of 189 values. The row describes the
 * first stream list, its agreement with the other two and the evidence rows; four heads answer it,
 * and their outputs become votes and averaged probabilities. Values are known by position alone,
 * so the order in which the helpers append must stay as the bank expects it. The first stream list
 * has to be sorted, because gaps and steps are taken between neighbours.
 */
#include "engine1/decisions/guard/ShuffleStep.h"

#include "engine1/decisions/heads/HeadBanks.h"
#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/Selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace nurvo::engine1
{

namespace
{

void appendQuantiles(std::vector<double>& out, const std::vector<double>& values)
{
    for (const double q : {0.1, 0.5, 0.9})
        out.push_back(quantileOf(values, q));
}

// How the first stream list s agrees with another stream list x: x's relative size, the share of s with a
// note of x starting within 0.05 s, and per shift that share and its share of the duration at the shifted
// pitch.
void appendAgreement(std::vector<double>& out, const std::vector<Note>& s, const std::vector<Note>& x)
{
    const double n = static_cast<double>(s.size());
    const StartOrder order(x);
    double near = 0.0;
    double total = 0.0;
    std::array<double, 5> count{};
    std::array<double, 5> duration{};
    for (const auto& note : s)
    {
        bool any = false;
        // One flag per shift, so several matching notes of x count once; a note at 60 with a 72
        // nearby sets the flag for +12.
        std::array<bool, 5> shifted{};
        order.visitNear(note.start, 0.05,
                        [&](const Note& other)
                        {
                            if (std::abs(other.start - note.start) > 0.05)
                                return;
                            any = true;
                            for (std::size_t k = 0; k < shiftTable.size(); ++k)
                                shifted[k] = shifted[k] || other.pitch == note.pitch + shiftTable[k];
                        });
        const double length = note.end - note.start;
        total += length;
        near += any ? 1.0 : 0.0;
        for (std::size_t k = 0; k < shiftTable.size(); ++k)
            if (shifted[k])
            {
                count[k] += 1.0;
                duration[k] += length;
            }
    }
    // The duration share gives long notes more weight: of two notes lasting 0.45 s and 0.2 s,
    // matching only the first gives 0.5 by count and about 0.69 by duration.
    out.push_back(static_cast<double>(x.size()) / n);
    out.push_back(near / n);
    for (std::size_t k = 0; k < shiftTable.size(); ++k)
    {
        out.push_back(count[k] / n);
        out.push_back(duration[k] / total);
    }
}

// Per shift group g, the evidence values of the flagged rows (and for g > 0 their differences to group 0):
// the share of flagged rows, then each column's mean, deviation, 0.1- and 0.9-quantile.
void appendEvidenceGroups(std::vector<double>& out, const std::vector<std::vector<double>>& rows, double n)
{
    for (std::size_t g = 0; g < shiftTable.size(); ++g)
    {
        // Group 0 would differ from itself by zero, so it has 4 columns; the others keep their own
        // values in columns 0 to 3 and the differences in 4 to 7.
        const std::size_t width = g == 0 ? 4 : 8;
        std::vector<std::vector<double>> columns(width);
        std::size_t flagged = 0;
        for (const auto& row : rows)
        {
            // A row holds 4 values for each of the five groups at 0 to 19, then the groups' flags
            // at 20 to 24; group 2 has its values at 8 to 11 and its flag at 22. A shorter row
            // makes at() throw.
            if (row.at(20 + g) == 0.0)
                continue;
            ++flagged;
            for (std::size_t c = 0; c < 4; ++c)
            {
                columns[c].push_back(row.at(4 * g + c));
                if (g > 0)
                    columns[4 + c].push_back(row.at(4 * g + c) - row.at(c));
            }
        }
        out.push_back(static_cast<double>(flagged) / n);
        for (const auto& column : columns)
            out.push_back(meanOf(column));
        for (const auto& column : columns)
            out.push_back(deviationOf(column));
        for (const auto& column : columns)
            out.push_back(quantileOf(column, 0.1));
        for (const auto& column : columns)
            out.push_back(quantileOf(column, 0.9));
    }
}

} // namespace

std::vector<double> shuffleFeatures(const GuardStreams& streams,
                                    const std::vector<std::vector<double>>& featureRows)
{
    const auto& s = streams[0];
    const double n = static_cast<double>(s.size());
    std::vector<double> pitches, durations, intervals, steps;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        pitches.push_back(s[i].pitch);
        durations.push_back(s[i].end - s[i].start);
        if (i > 0)
        {
            intervals.push_back(s[i].start - s[i - 1].start);
            steps.push_back(std::abs(s[i].pitch - s[i - 1].pitch));
        }
    }
    const auto close =
        std::count_if(intervals.begin(), intervals.end(), [](double gap) { return gap < 0.06; });

    std::vector<double> out;
    // The sum of 4 list values, 12 quantiles, 12 agreement values for each of two lists, and 149
    // evidence values (17 for group 0, 33 for each of the other four).
    out.reserve(189);
    out.push_back(n);
    out.push_back(s.empty() ? 0.0 : s.back().start - s.front().start);
    out.push_back(static_cast<double>(pitchSet(s).size()));
    out.push_back(static_cast<double>(close) / (n - 1.0));
    for (const auto* values : {&pitches, &durations, &intervals, &steps})
        appendQuantiles(out, *values);
    appendAgreement(out, s, streams[1]);
    appendAgreement(out, s, streams[2]);
    appendEvidenceGroups(out, featureRows, n);
    return out;
}

std::int32_t shuffleStep(const GuardStreams& streams, const std::vector<std::vector<double>>& featureRows,
                         const std::filesystem::path& modelFolder, std::vector<float>& shuffleScores)
{
    shuffleScores = scoreBank(modelFolder, shuffleBank, {shuffleFeatures(streams, featureRows)});
    const std::size_t width = static_cast<std::size_t>(shuffleBank.outputs);

    std::array<bool, 5> valid{};
    for (std::size_t k = 0; k < shiftTable.size(); ++k)
        valid[k] = canShift(streams[0], shiftTable[k]);
    std::array<double, 5> probability{};
    std::array<int, 5> votes{};
    for (std::size_t head = 0; head < 4; ++head)
    {
        std::array<double, 5> z{};
        // Only the first five outputs of a head are read, one per shift; with 10 outputs a head,
        // head 2 starts at 20. An impossible shift sinks to -1e9, so its probability vanishes
        // beside a possible one, while shuffleScores keeps the raw value.
        for (std::size_t k = 0; k < z.size(); ++k)
            z[k] = valid[k] ? static_cast<double>(shuffleScores.at(width * head + k)) : -1e9;
        // On equal values the earliest shift wins, so a head with no preference votes for 0 if
        // that shift is possible.
        const auto top = std::max_element(z.begin(), z.end());
        ++votes[static_cast<std::size_t>(top - z.begin())];
        std::array<double, 5> e{};
        double sum = 0.0;
        for (std::size_t k = 0; k < z.size(); ++k)
        {
            // Subtracting the top value makes the largest exponent 0, so exp cannot overflow.
            e[k] = std::exp(z[k] - *top);
            sum += e[k];
        }
        for (std::size_t k = 0; k < z.size(); ++k)
            probability[k] += e[k] * 0.25 / sum;
    }
    const auto best = static_cast<std::size_t>(std::max_element(probability.begin(), probability.end()) -
                                               probability.begin());
    // Three votes alone are not enough: three heads giving 10 to +12 and 0 elsewhere, with the
    // fourth doing the same for -12, reach a mean of 0.7499, and the result is 0.
    return probability[best] >= 0.75 && votes[best] >= 3 ? shiftTable[best] : 0;
}

} // namespace nurvo::engine1
