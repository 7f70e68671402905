/*
 * Lets three heads vote on a register shift for level 0. shiftHeadFeatures turns every note and
 * its evidence into one row, and driftLiteral feeds all rows to each head and averages the
 * per-note probabilities into one distribution per head. The presence of raw rows selects the row
 * width, the heads and the final rule together, so these have to change together.
 */
#include "engine1/decisions/selection/LiteralDriftHeads.h"

#include "engine1/decisions/heads/HeadRunner.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace nurvo::engine1
{
namespace
{

constexpr std::size_t shifts = shiftTable.size();

using Distribution = std::array<double, shifts>;

} // namespace

EvidenceTable shiftHeadFeatures(const std::vector<Note>& notes, const EvidenceTable& rowsA,
                                const EvidenceTable* rowsB)
{
    EvidenceTable rows;
    rows.reserve(notes.size());
    const auto total = static_cast<double>(notes.size());
    for (std::size_t n = 0; n < notes.size(); ++n)
    {
        const Note& note = notes[n];
        const auto& a = rowsA.at(n);
        std::vector<double> row;
        // Each of the 5 shifts gives 8 evidence values and 4 about the list, which makes 60;
        // length and crowding bring it to 62, and the raw comparison adds 12.
        row.reserve(rowsB ? 74 : 62);
        double crowd = 0.0;
        // The note counts itself, so a note struck alone has a crowd of 1.
        for (const Note& other : notes)
            if (std::abs(other.start - note.start) <= sameOnsetSeconds)
                crowd += 1.0;
        for (std::size_t f = 0; f < shifts; ++f)
        {
            const std::int32_t pitch = note.pitch + shiftTable[f];
            // An evidence row holds four values for each shift in places 0 to 19, followed by one
            // flag per shift from place 20. A zero flag blanks the shift's evidence but not the
            // list values below.
            const bool ok = a.at(20 + f) != 0.0;
            // The first pass writes the shift's own values and the second their difference from
            // the unshifted values in places 0 to 3.
            for (int difference = 0; difference < 2; ++difference)
                for (std::size_t j = 0; j < 4; ++j)
                {
                    const double scale = (j == 0 || j == 3) ? 16.0 : 1.0;
                    row.push_back(ok ? (a.at(4 * f + j) - (difference == 1 ? a.at(j) : 0.0)) / scale : 0.0);
                }
            bool together = false, overlapping = false;
            double samePitch = 0.0;
            // The note is not skipped here, so for shift 0 it finds itself and the same-pitch
            // share is at least 1 / total.
            for (const Note& other : notes)
            {
                if (other.pitch != pitch)
                    continue;
                samePitch += 1.0;
                together = together || std::abs(other.start - note.start) <= sameOnsetSeconds;
                overlapping = overlapping || (other.end > note.start && note.end > other.start);
            }
            row.push_back(ok ? 1.0 : 0.0);
            row.push_back(together ? 1.0 : 0.0);
            row.push_back(overlapping ? 1.0 : 0.0);
            row.push_back(samePitch / total);
        }
        row.push_back(std::min(note.end - note.start, 2.0));
        row.push_back(std::log(1.0 + crowd));
        if (rowsB)
        {
            const auto& b = rowsB->at(n);
            for (std::size_t i = 0; i < 12; ++i)
            {
                const float scale = (i % 4 == 1 || i % 4 == 2) ? 0.1f : 2.0f;
                const float value = static_cast<float>(b.at(i) - a.at(i)) / scale;
                // A value that is not a number is passed on as it is, and everything else is
                // limited to -5..5.
                row.push_back(std::isnan(value) ? value : std::clamp(value, -5.0f, 5.0f));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int32_t driftLiteral(const std::filesystem::path& folder, const Levels& levels, const EvidenceTable& emaRows,
                          const EvidenceTable* rawRows)
{
    const auto& level0 = levels[0];
    if (level0.size() < 4)
        return 0;
    const EvidenceTable rows = shiftHeadFeatures(level0, emaRows, rawRows);
    const int width = rawRows ? 74 : 62;
    std::vector<float> flat;
    flat.reserve(rows.size() * static_cast<std::size_t>(width));
    for (const auto& row : rows)
        for (const double value : row)
            flat.push_back(static_cast<float>(value));

    const std::string kind = rawRows ? "drift-" : "literal-";
    const auto n = static_cast<double>(level0.size());
    std::array<Distribution, 3> differences{};
    bool allConfident = true;
    for (std::size_t m = 0; m < 3; ++m)
    {
        const auto outputs = runHead(folder, kind + std::to_string(m), flat, width, static_cast<int>(shifts));
        Distribution mean{};
        for (std::size_t i = 0; i < level0.size(); ++i)
        {
            std::vector<double> logits(shifts);
            // A shift whose flag is zero gets a score so low that softmax gives it practically
            // nothing, whatever the head answered.
            for (std::size_t j = 0; j < shifts; ++j)
                logits[j] = emaRows.at(i).at(20 + j) != 0.0 ? static_cast<double>(outputs.at(i * shifts + j))
                                                            : -10000.0;
            const auto probabilities = softmax(std::move(logits));
            for (std::size_t j = 0; j < shifts; ++j)
                mean[j] += probabilities[j] / n;
        }
        // Means of 0.85, 0.10 and 0.03 pass with leads of 0.75 and 0.82. Means of 0.80 and 0.16
        // fail, because the lead is only 0.64.
        const bool confident = mean[0] >= 0.8 && mean[0] - mean[1] >= 0.65 && mean[0] - mean[2] >= 0.65;
        allConfident = allConfident && confident;
        for (std::size_t j = 0; j < shifts; ++j)
            differences[m][j] = mean[j] - mean[0];
    }

    if (rawRows)
        return allConfident && allPitchesWithin(level0, 9, 96) ? -12 : 0;

    Distribution weights{};
    for (std::size_t j = 0; j < shifts; ++j)
    {
        const std::int32_t shift = shiftTable[j];
        // Every shifted pitch must stay on the keyboard, so the limits move the opposite way: for
        // +12 the highest pitch allowed is 12 below the top key.
        if (shift != 0 && !allPitchesWithin(level0, lowestKey - shift, highestKey - shift))
        {
            weights[j] = -10000000000.0;
            continue;
        }
        const std::vector<double> votes{differences[0][j], differences[1][j], differences[2][j]};
        // Disagreement between the heads lowers a shift's weight. Three votes of 0.2 weigh 0.2,
        // but a mean of 0.2 with a deviation of 0.12 weighs 0.11 and misses the 0.12 limit. No
        // shift has differences of zero and so weighs 0.
        weights[j] = meanOf(votes) - 0.75 * deviationOf(votes);
    }
    const auto best = std::max_element(weights.begin(), weights.end());
    return *best >= 0.12 ? shiftTable[static_cast<std::size_t>(best - weights.begin())] : 0;
}

} // namespace nurvo::engine1
