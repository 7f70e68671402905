/*
 * Small helpers over note lists, row tables and 88-column maps, none of which keeps state between
 * calls. Only appendColumnStats writes into a caller's vector; the others return a new result, and
 * empty input gives zero or an empty result. Pairing is left to matchNotes, and means and
 * deviations to the NoteLists functions.
 */
#include "engine1/decisions/notes/SelectionHelpers.h"

#include "engine1/decisions/notes/MatchNotes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nurvo::engine1
{

IndexSet matchedIndices(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift)
{
    IndexSet positions;
    // The map iterates by ascending key, so the end hint is always right and each insertion avoids
    // a tree search.
    for (const auto& [position, partner] : matchNotes(a, b, shift))
        positions.insert(positions.end(), position);
    return positions;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For odd n both indices name the same element (n = 3: 1 and 1); for n = 4 they are 1 and 2.
    return (values[(n - 1) / 2] + values[n / 2]) * 0.5;
}

void appendColumnStats(std::vector<double>& out, const std::vector<std::vector<double>>& rows,
                       std::int32_t columns)
{
    const auto column = [&rows](std::int32_t c)
    {
        std::vector<double> values;
        values.reserve(rows.size());
        for (const auto& row : rows)
        {
            // Checked before the column's statistic is appended, so a failing column adds nothing
            // to out.
            if (static_cast<std::size_t>(c) >= row.size())
                throw std::out_of_range("invalid vector subscript");
            values.push_back(row[static_cast<std::size_t>(c)]);
        }
        return values;
    };
    // This pass reads every column first, so a short row throws here, before any deviation is
    // appended.
    for (std::int32_t c = 0; c < columns; ++c)
        out.push_back(meanOf(column(c)));
    for (std::int32_t c = 0; c < columns; ++c)
        out.push_back(deviationOf(column(c)));
}

std::vector<double> frameWindow(const std::vector<float>& map, std::int32_t column, std::int32_t first,
                                std::int32_t end)
{
    // Integer division leaves out an incomplete last frame.
    const auto frames = static_cast<std::int64_t>(map.size() / 88);
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(end, frames);
    std::vector<double> values;
    for (std::int64_t frame = from; frame < to; ++frame)
        values.push_back(map[static_cast<std::size_t>(frame * 88 + column)]);
    return values;
}

std::vector<double> softmax(std::vector<double> values)
{
    // With finite scores each exponent is at most 0 and the largest is exactly 0, so the sum is at
    // least 1 and the division is defined.
    const double largest = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    double sum = 0.0;
    for (auto& value : values)
    {
        value = std::exp(value - largest);
        sum += value;
    }
    for (auto& value : values)
        value /= sum;
    return values;
}

} // namespace nurvo::engine1
