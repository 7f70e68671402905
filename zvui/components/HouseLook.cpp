/*
 * Rounds with ties to even and turns fractional alpha values into alpha bytes with it.
 */
#include "zvui/components/HouseLook.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace zvui::components
{

// nearbyint follows the current rounding mode, so any other mode is swapped out for the call and
// then put back.
double roundHalfEven(double value)
{
    const int previous = std::fegetround();
    if (previous == FE_TONEAREST)
        return std::nearbyint(value);
    std::fesetround(FE_TONEAREST);
    const double result = std::nearbyint(value);
    std::fesetround(previous);
    return result;
}

Colour withAlpha(Colour colour, float alpha)
{
    // Written as a negation so that NaN also gives alpha 0 and does not reach the cast.
    if (!(alpha > 0.0f))
        return colour.withAlphaByte(0);
    if (alpha >= 1.0f)
        return colour.withAlphaByte(255);
    return colour.withAlphaByte(static_cast<uint8_t>(roundHalfEven(static_cast<double>(alpha) * 255.0)));
}

Colour withMultipliedAlpha(Colour colour, float factor)
{
    const double scaled = roundHalfEven(static_cast<double>(colour.alpha()) * static_cast<double>(factor));
    if (!(scaled > 0.0))
        return colour.withAlphaByte(0);
    // Alpha 200 times 1.5 is 300, which is capped to 255 before the cast.
    return colour.withAlphaByte(static_cast<uint8_t>(std::min(255.0, scaled)));
}

} // namespace zvui::components
