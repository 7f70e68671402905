#pragma once

// What the note feature builders read around one note of a C11 frame map.

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace nurvo::engine1::detail
{

inline constexpr double framesPerSecond = 22050.0 / 256.0;

// The frame of a time: rounded to the nearest frame (ties to even), lowered to the last frame of the map.
inline std::int32_t frameOf(double seconds, std::uint32_t frameCount)
{
    const double frame = std::nearbyint(seconds * 22050.0 / 256.0);
    const double last = static_cast<double>(frameCount) - 1.0;
    return static_cast<std::int32_t>(frame > last ? last : frame);
}

// The largest value of a map column over frames first..last (inclusive, clipped); 0 when nothing is left.
inline double windowMax(const std::vector<float>& map, std::int32_t column, std::int32_t first,
                        std::int32_t last)
{
    const auto values = frameWindow(map, column, first, last + 1);
    if (values.empty())
        return 0.0;
    double best = values[0];
    for (double value : values)
        best = std::max(best, value);
    return best;
}

// The mean of a map column over frames first..last (inclusive, clipped), rounded to single precision; 0 when
// nothing is left.
inline double windowMean(const std::vector<float>& map, std::int32_t column, std::int32_t first,
                         std::int32_t last)
{
    return static_cast<double>(static_cast<float>(meanOf(frameWindow(map, column, first, last + 1))));
}

} // namespace nurvo::engine1::detail
