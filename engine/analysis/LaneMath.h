#pragma once

// Four doubles side by side (GCC and Clang vector extensions), and the magnitude and the logarithm of the
// harmonic front end four values at a time. Every helper is inlined into its caller so that one source
// serves both the baseline and the AVX2 build of the front end; the operations are plain IEEE additions,
// multiplications, divisions and roots (the tree is built without contraction into fused multiply-adds),
// so both builds round alike.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The four-wide helpers are always inlined, so the note that passing them by value changed the ABI in the
// baseline build does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace nurvo::lanes
{

using Doubles = double __attribute__((vector_size(32)));
using Bits = std::int64_t __attribute__((vector_size(32)));
constexpr int width = 4;

#define NURVO_LANE_INLINE [[gnu::always_inline]] inline

NURVO_LANE_INLINE Doubles load(const double* from)
{
    Doubles value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

NURVO_LANE_INLINE void store(double* to, Doubles value)
{
    std::memcpy(to, &value, sizeof value);
}

NURVO_LANE_INLINE Doubles broadcast(double value)
{
    return Doubles{value, value, value, value};
}

NURVO_LANE_INLINE Doubles select(Bits mask, Doubles ifTrue, Doubles ifFalse)
{
    Bits t, f;
    std::memcpy(&t, &ifTrue, sizeof t);
    std::memcpy(&f, &ifFalse, sizeof f);
    const Bits chosen = (t & mask) | (f & ~mask);
    Doubles out;
    std::memcpy(&out, &chosen, sizeof out);
    return out;
}

NURVO_LANE_INLINE Bits bitsOf(Doubles value)
{
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

NURVO_LANE_INLINE Doubles doublesOf(Bits bits)
{
    Doubles value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

NURVO_LANE_INLINE Doubles absolute(Doubles value)
{
    return doublesOf(bitsOf(value) & 0x7fffffffffffffffLL);
}

NURVO_LANE_INLINE bool anyOf(Bits mask)
{
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

NURVO_LANE_INLINE Doubles squareRoot(Doubles value)
{
// clang 14, which the fuzz build uses, has vector types but not this builtin (it came with clang 15).
#if defined(__has_builtin) && __has_builtin(__builtin_elementwise_sqrt)
    return __builtin_elementwise_sqrt(value);
#else
    return Doubles{__builtin_sqrt(value[0]), __builtin_sqrt(value[1]), __builtin_sqrt(value[2]),
                   __builtin_sqrt(value[3])};
#endif
}

// The Euclidean magnitude of (x, y) lane by lane: the root of the sum of the squares, which lies within two
// units in the last place of the exact magnitude (each square, the sum and the root round once) wherever the
// sum lies between 2^-968 and 2^1022: no square overflowed, and a square that left the normal range is too
// small beside the sum to change it by an ulp. The lanes where both parts are zero are exact as well. The
// other lanes (squares that could overflow or fall below the normal range, infinite and NaN parts, which fail
// both bounds) are rare enough in a spectrum to go to std::hypot one by one. The test looks at the sum alone,
// so it takes a few operations where the parts' own bounds took a dozen.
NURVO_LANE_INLINE Doubles hypot(Doubles x, Doubles y)
{
    const Doubles squares = x * x + y * y;
    Doubles result = squareRoot(squares);
    const Doubles zero = broadcast(0.0);
    const Bits usual = ((squares >= broadcast(0x1p-968)) & (squares <= broadcast(0x1p1022))) |
                       ((x == zero) & (y == zero));
    if (anyOf(~usual))
        for (int lane = 0; lane < width; ++lane)
            if (!usual[lane])
                result[lane] = std::hypot(x[lane], y[lane]);
    return result;
}

// log(c) and 1 / c at the centres c = 1 + (i + 0.5) / 128 of the 128 mantissa intervals.
struct LogCentre
{
    double inverse;
    double log;
};
const LogCentre* logCentres();

// log(x) for positive normal x to within a few units in the last place: x = 2^k m with m in [1, 2), m taken
// relative to the centre c of its 1/128 interval (r = (m - c) / c, |r| < 1/256), and log(1 + r) by its series
// to the fifth power. No special cases.
NURVO_LANE_INLINE Doubles approximateLog(Doubles x, const LogCentre* centres)
{
    using Unsigned = std::uint64_t __attribute__((vector_size(32)));
    const Bits bits = bitsOf(x);
    const auto unsignedBits = (Unsigned)bits;
    const auto biasedExponent = (Bits)((unsignedBits >> 52) & 0x7ff);
    const auto interval = (Bits)((unsignedBits >> 45) & 127);
    const Doubles k =
        doublesOf(biasedExponent | 0x4330000000000000LL) - broadcast(4503599627371519.0); // 2^52 + 1023
    const Doubles m = doublesOf((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const Doubles centre = doublesOf((bits & 0x000fe00000000000LL) | 0x3ff0100000000000LL);
    Doubles inverse, logCentre;
    for (int lane = 0; lane < width; ++lane)
    {
        const LogCentre& entry = centres[interval[lane]];
        inverse[lane] = entry.inverse;
        logCentre[lane] = entry.log;
    }
    const Doubles r = (m - centre) * inverse;
    const Doubles r2 = r * r;
    const Doubles series =
        r + r2 * (broadcast(-0.5) + r * broadcast(1.0 / 3.0) + r2 * (broadcast(-0.25) + r * broadcast(0.2)));
    return k * broadcast(0.6931471805599453) + logCentre + series;
}

// The bound on |approximateLog(x) - std::log(x)| that logFeature relies on, far above both errors (a few
// units in the last place of values below 16).
constexpr double logErrorBound = 0x1p-40;

using Floats = float __attribute__((vector_size(16)));
using Words = std::int32_t __attribute__((vector_size(16)));

// static_cast<float>((std::log(x) + 4.6) / 2.5) for each lane of positive x. The value comes from the
// approximate log wherever the values logErrorBound below and above it round to the same float: the library's
// log lies between them and every step after the log is monotonic, so it rounds to that float too. The rare
// lanes near a rounding boundary call std::log.
NURVO_LANE_INLINE void logFeature(Doubles x, float* out, const LogCentre* centres)
{
    // Within a few units in the last place of the exact steps, far inside the bound.
    const Doubles middle = (approximateLog(x, centres) + broadcast(4.6)) * broadcast(0.4);
    const Floats below = __builtin_convertvector(middle - broadcast(logErrorBound), Floats);
    const Floats above = __builtin_convertvector(middle + broadcast(logErrorBound), Floats);
    std::memcpy(out, &below, sizeof below);
    Words belowBits, aboveBits;
    std::memcpy(&belowBits, &below, sizeof belowBits);
    std::memcpy(&aboveBits, &above, sizeof aboveBits);
    const Words same = belowBits == aboveBits;
#if defined(__SSE2__)
    const int agreeing = _mm_movemask_ps(_mm_castsi128_ps((__m128i)same));
#else
    const int agreeing = (same[0] & 1) | (same[1] & 2) | (same[2] & 4) | (same[3] & 8);
#endif
    if (__builtin_expect(agreeing != 0xf, 0))
        for (int lane = 0; lane < width; ++lane)
            if (((agreeing >> lane) & 1) == 0)
                out[lane] = static_cast<float>((std::log(x[lane]) + 4.6) / 2.5);
}

} // namespace nurvo::lanes

#pragma GCC diagnostic pop
