/*
 * Scores feature rows with a bank of four heads and reduces their results to one vote. scoreBank
 * loads a head's centre and scale tables, builds that head's normalised copy of the rows and
 * appends its output to one flat vector. bankVote then picks the same row and column from each
 * head's block, so it needs the row count and output width the scores were made with.
 */
#include "engine1/decisions/heads/HeadBanks.h"

#include "engine/analysis/Errors.h"
#include "engine1/decisions/heads/HeadRunner.h"

#include <algorithm>

namespace nurvo::engine1
{

std::array<SelectorSlice, 4> HeadBank::centres() const
{
    return {tables.centre(0), tables.centre(1), tables.centre(2), tables.centre(3)};
}

std::array<SelectorSlice, 4> HeadBank::scales() const
{
    return {tables.scale(0), tables.scale(1), tables.scale(2), tables.scale(3)};
}

std::vector<float> scoreBank(const std::filesystem::path& modelFolder, const std::string& prefix,
                             const std::vector<std::vector<double>>& rows, int outputs,
                             const std::array<SelectorSlice, 4>& centreSlices,
                             const std::array<SelectorSlice, 4>& scaleSlices, bool divide)
{
    std::vector<float> scores;
    if (rows.empty())
        return scores;
    for (std::size_t head = 0; head < 4; ++head)
    {
        const auto centre = loadSelectors32(modelFolder, centreSlices[head]);
        const auto scale = loadSelectors32(modelFolder, scaleSlices[head]);
        const std::size_t width = centre.size();
        // Checked inside the loop, so a mismatch in head 2's tables surfaces only after heads 0
        // and 1 have run. The loops below index row and scale by the centre's width and rely on
        // it.
        if (scale.size() != width
            || std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.size() != width; }))
            throw ModelError("bad bank width");

        std::vector<float> input;
        input.reserve(rows.size() * width);
        for (const auto& row : rows)
            for (std::size_t i = 0; i < width; ++i)
            {
                const float centred = static_cast<float>(row[i]) - centre[i];
                const float normalised = divide ? centred / scale[i] : centred * scale[i];
                input.push_back(std::clamp(normalised, -5.0f, 5.0f));
            }
        const auto output = runHead(modelFolder, prefix + "-" + std::to_string(head), std::move(input),
                                    static_cast<int>(width), outputs);
        scores.insert(scores.end(), output.begin(), output.end());
    }
    return scores;
}

std::vector<float> scoreBank(const std::filesystem::path& modelFolder, const HeadBank& bank,
                             const std::vector<std::vector<double>>& rows)
{
    return scoreBank(modelFolder, bank.prefix, rows, bank.outputs, bank.centres(), bank.scales(), bank.divide);
}

double bankVote(const std::vector<float>& scores, std::size_t rows, std::size_t row, std::size_t width,
                std::size_t column)
{
    double mean = 0.0;
    int positive = 0;
    for (std::size_t head = 0; head < 4; ++head)
    {
        // With 2 rows of 2 outputs, head 1's value for row 1, column 1 is at 2 * (1 * 2 + 1) + 1 =
        // 7. An index past the end throws std::out_of_range.
        const double value = scores.at(width * (head * rows + row) + column);
        mean += value * 0.25;
        positive += value > 0.0 ? 1 : 0;
    }
    // Both conditions count: 5, 5, 0, -1 has mean 2.25 but only two positive heads, so it gives 0.
    return positive >= 3 && mean >= 0.12 ? mean : 0.0;
}

} // namespace nurvo::engine1
