/*
 * Compares the lane versions of hypot, the logarithm and the log feature with the standard
 * library's scalar results, on random inputs and chosen edge values. Each test fills a list of
 * doubles, hands it over in groups of `width` lanes and checks every lane of the result by itself.
 * The random seed is new on each run and is printed, so that a failing run can be repeated by
 * putting the printed number in its place. Differences are gathered into a count or a worst error
 * and asserted once at the end, so a failure gives that figure, not the input behind it.
 */
#include "engine/analysis/LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace nurvo::lanes
{
namespace
{

TEST(LaneMath, HypotStaysWithinTwoUnitsInTheLastPlace)
{
    const unsigned seed = std::random_device{}();
    std::printf("hypot seed %u\n", seed);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> exponent(-60.0, 10.0);
    // The second part is the first times 2^-70 to 1, so in the random pairs it is never the larger
    // one. Pairs with a larger second part come from the special list, such as 3 and 4.
    std::uniform_real_distribution<double> ratio(-70.0, 0.0);
    std::vector<std::pair<double, double>> cases;
    // Magnitudes as transforms give them, with every ratio between the two parts, and the parts whose squares
    // would overflow or leave the normal range, infinite and NaN parts.
    for (int i = 0; i < 4000000; ++i)
    {
        const double x = std::exp2(exponent(random)) * (random() % 2 ? 1.0 : -1.0);
        cases.emplace_back(x, x * std::exp2(ratio(random)) * (random() % 2 ? 1.0 : -1.0));
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // At 2^511 twice, the squares add up to 2^1023, which is still finite, while the square of
    // 2^512 already overflows. 1e-160 squared is subnormal and 1e-300 squared is zero. For NaN
    // with infinity the library gives infinity, not NaN.
    for (const auto& special : std::vector<std::pair<double, double>>{{0.0, 0.0},
                                                                      {-0.0, 3.0},
                                                                      {3.0, 4.0},
                                                                      {1.0, 1.0},
                                                                      {1e-300, 1e-300},
                                                                      {1e-160, 3e-161},
                                                                      {1e-140, 3e-141},
                                                                      {1e300, 1e299},
                                                                      {1e308, 1e308},
                                                                      {0x1p511, 0x1p511},
                                                                      {0x1p512, 1.0},
                                                                      {inf, 1.0},
                                                                      {1.0, -inf},
                                                                      {nan, inf},
                                                                      {1.0, nan},
                                                                      {5e-324, 0.0},
                                                                      {0.0, 5e-324},
                                                                      {1.0, 1e-17},
                                                                      {1.0, 0x1p-54}})
        cases.push_back(special);
    // Pads with a harmless pair up to a whole number of groups, so the loop below neither reads
    // past the end nor drops a special case. At a width of 4, the 4,000,019 cases become 4,000,016
    // + 4 = 4,000,020, which adds one filler pair; a size that already fits gains a full group.
    cases.resize(cases.size() / width * width + width, {2.0, 0.5});
    std::size_t outside = 0;
    for (std::size_t i = 0; i < cases.size(); i += width)
    {
        Doubles x, y;
        for (int lane = 0; lane < width; ++lane)
        {
            x[lane] = cases[i + lane].first;
            y[lane] = cases[i + lane].second;
        }
        const Doubles h = hypot(x, y);
        for (int lane = 0; lane < width; ++lane)
        {
            // The library's value is correctly rounded or within one unit, on every case here.
            const double expected = std::hypot(x[lane], y[lane]);
            // Infinite results must match here, because the unit below is NaN for them. NaN equals
            // nothing, itself included, so it needs its own test.
            const bool same = std::isnan(expected) ? std::isnan(h[lane]) : h[lane] == expected;
            const double unit = std::nextafter(expected, inf) - expected;
            // Written as a negated <= so that a NaN on either side counts as outside; a plain >
            // would let it pass. For an expected 5 the unit is 2^-50, so results up to 2^-49 away
            // are accepted.
            outside += !same && !(std::abs(h[lane] - expected) <= 2.0 * unit);
        }
    }
    EXPECT_EQ(outside, 0u);
}

TEST(LaneMath, ApproximateLogStaysFarInsideItsBound)
{
    const unsigned seed = std::random_device{}();
    std::printf("log seed %u\n", seed);
    std::mt19937_64 random(seed);
    // Every value a band sum plus its floor can take (1e-4 to a little over 2), and past it; mantissas at
    // the ends of the table's intervals.
    std::uniform_real_distribution<double> exponent(-14.0, 3.0);
    std::vector<double> values;
    for (int i = 0; i < 2000000; ++i)
        values.push_back(std::exp2(exponent(random)));
    for (int e = -15; e <= 3; ++e)
        for (int i = 0; i <= 128; ++i)
            for (const double offset : {-1e-16, 0.0, 1e-16})
                values.push_back(std::ldexp(1.0 + i / 128.0 + offset, e));
    double worst = 0.0;
    // A remainder smaller than a group is left out. At a width of 4 that is one of the 2,007,353
    // values, a repeat of 16.
    for (std::size_t i = 0; i + width <= values.size(); i += width)
    {
        const Doubles y = approximateLog(load(values.data() + i), logCentres());
        for (int lane = 0; lane < width; ++lane)
            worst = std::max(worst, std::abs(y[lane] - std::log(values[i + lane])));
    }
    // Asks for an error 64 times smaller than the published bound, so an approximation that only
    // just keeps the bound fails here. The error is absolute, not relative to the logarithm.
    EXPECT_LT(worst, logErrorBound / 64);
}

TEST(LaneMath, LogFeatureGivesThePlainExpressionsBitsAlsoNextToARoundingBoundary)
{
    const unsigned seed = std::random_device{}();
    std::printf("feature seed %u\n", seed);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> energy(0.0, 2.2);
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i)
        values.push_back(energy(random) * energy(random) * energy(random) + 1e-4);
    // Inputs whose feature falls on the midpoint between two floats, where the approximation must step
    // aside for the library's log.
    std::uniform_real_distribution<float> feature(-1.84f, 0.72f);
    for (int i = 0; i < 100000; ++i)
    {
        const float below = feature(random);
        // Both neighbours are exact as doubles and so is half their sum, which puts the midpoint
        // precisely between two floats.
        const double midpoint = 0.5 * (static_cast<double>(below) + std::nextafter(below, 1.0f));
        // Inverts the feature expression (log(v) + 4.6) / 2.5: a feature of 0.5 gives exp(-3.35),
        // about 0.035. At such inputs a tiny error in the logarithm decides which float comes out.
        values.push_back(std::exp(midpoint * 2.5 - 4.6));
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i + width <= values.size(); i += width)
    {
        float out[width];
        logFeature(load(values.data() + i), out, logCentres());
        for (int lane = 0; lane < width; ++lane)
        {
            // The arithmetic stays in double and is rounded to float once, at the end. Rounding
            // any earlier step could change the last bit that the memcmp below compares.
            const float expected = static_cast<float>((std::log(values[i + lane]) + 4.6) / 2.5);
            differing += std::memcmp(&out[lane], &expected, sizeof expected) != 0;
        }
    }
    EXPECT_EQ(differing, 0u);
}

} // namespace
} // namespace nurvo::lanes
