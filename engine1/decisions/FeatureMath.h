#pragma once

// Statistics and map windows shared by the feature builders of this folder. Private to the builders until the
// note-list helpers of the decision stages take them over.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace nurvo::engine1::detail
{

// Register shifts in semitones; the evidence rows and the tied features index their groups by this order.
inline constexpr std::array<std::int32_t, 5> shiftTable{0, 12, -12, 24, -24};

// Middle value, or the mean of the two middle values; 0 for an empty list.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return (values[(n - 1) / 2] + values[n / 2]) * 0.5;
}

inline double meanOf(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

// Population standard deviation; 0 for an empty list.
inline double deviationOf(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const double mean = meanOf(values);
    double sum = 0.0;
    for (double value : values)
        sum += (value - mean) * (value - mean);
    return std::sqrt(sum / static_cast<double>(values.size()));
}

// Linear-interpolated quantile, interpolated from whichever neighbour is nearer; 0 for an empty list.
inline double quantileOf(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t last = values.size() - 1;
    const double x = static_cast<double>(last) * q;
    const auto k = static_cast<std::size_t>(x);
    const double lo = values[k];
    const double hi = values[std::min(k + 1, last)];
    const double f = x - static_cast<double>(k);
    return f < 0.5 ? lo + (hi - lo) * f : hi - (hi - lo) * (1.0 - f);
}

// Appends every column's mean, then every column's population deviation (zeros without rows). A row shorter
// than `columns` throws std::out_of_range.
inline void appendColumnStats(std::vector<double>& out, const std::vector<std::vector<double>>& rows,
                              std::int32_t columns)
{
    std::vector<double> column(rows.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::int32_t c = 0; c < columns; ++c)
        {
            for (std::size_t r = 0; r < rows.size(); ++r)
                column[r] = rows[r].at(static_cast<std::size_t>(c));
            out.push_back(pass == 0 ? meanOf(column) : deviationOf(column));
        }
}

// One pitch column of a frame-major 88-column map over frames first..end - 1, clipped to the map.
inline std::vector<double> frameWindow(const std::vector<float>& map, std::int32_t column, std::int32_t first,
                                       std::int32_t end)
{
    const auto frames = static_cast<std::int64_t>(map.size() / 88);
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(end, frames);
    std::vector<double> values;
    for (std::int64_t f = from; f < to; ++f)
        values.push_back(map[static_cast<std::size_t>(f * 88 + column)]);
    return values;
}

// Divides every element by max(Euclidean norm, floor).
inline void normalizeL2(std::vector<double>& values, double floor)
{
    double sum = 0.0;
    for (double value : values)
        sum += value * value;
    const double norm = std::max(std::sqrt(sum), floor);
    for (double& value : values)
        value /= norm;
}

} // namespace nurvo::engine1::detail
