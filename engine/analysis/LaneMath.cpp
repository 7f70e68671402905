/*
 * Tabulates, on first use, the reciprocals and logarithms that approximateLog looks up by mantissa
 * interval.
 */
#include "engine/analysis/LaneMath.h"

#include <array>

namespace nurvo::lanes
{

const LogCentre* logCentres()
{
    static const std::array<LogCentre, 128> centres = []
    {
        std::array<LogCentre, 128> table{};
        for (int i = 0; i < 128; ++i)
        {
            // Exact in double, so it equals the centre approximateLog builds from bits: 1.00390625
            // for i = 0.
            const double centre = 1.0 + (i + 0.5) / 128.0;
            table[static_cast<std::size_t>(i)] = {1.0 / centre, std::log(centre)};
        }
        return table;
    }();
    return centres.data();
}

} // namespace nurvo::lanes
