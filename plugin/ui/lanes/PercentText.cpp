/*
 * Clamps the fraction, scales it to hundredths and rounds it into text.
 */
#include "plugin/ui/lanes/PercentText.h"

#include <cmath>

namespace nurvo::ui
{

std::string percentText(float fraction)
{
    // A NaN fails the first comparison and becomes 0 before lround sees it.
    const float clamped = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;
    return std::to_string(std::lround(clamped * 100.0f)) + " %";
}

} // namespace nurvo::ui
