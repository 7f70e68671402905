#include "engine1/acoustic/FrameSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <utility>

namespace nurvo::engine1
{
namespace
{

// The windowed frame's DFT by its definition. `length` samples of the frame enter the transform; the window
// is that of `windowLength` samples (the same unless the window is longer than the transform).
std::vector<double> directMagnitudes(const std::vector<std::int16_t>& samples, std::int64_t centre,
                                     int length, int size, int windowLength = 0)
{
    if (windowLength == 0)
        windowLength = length;
    std::vector<double> result(static_cast<std::size_t>(size));
    for (int k = 0; k < size; ++k)
    {
        std::complex<double> sum;
        for (int j = 0; j < length; ++j)
        {
            const std::int64_t index = centre + j - windowLength / 2;
            if (index < 0 || index >= static_cast<std::int64_t>(samples.size()))
                continue;
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / (windowLength - 1));
            sum += samples[static_cast<std::size_t>(index)] * window *
                   std::polar(1.0, -2.0 * std::numbers::pi * k * j / size);
        }
        result[static_cast<std::size_t>(k)] = std::abs(sum);
    }
    return result;
}

TEST(FrameSpectrum, BuildsTablesAsDescribed)
{
    const FrameSpectrum spectrum(5, 8);
    EXPECT_EQ(spectrum.bitReverse, (std::vector<std::int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    ASSERT_EQ(spectrum.window.size(), 5u);
    EXPECT_DOUBLE_EQ(spectrum.window[0], 0.0);
    EXPECT_DOUBLE_EQ(spectrum.window[2], 1.0);
    EXPECT_DOUBLE_EQ(spectrum.window[4], 0.0);
    ASSERT_EQ(spectrum.twiddles.size(), 4u);
    EXPECT_DOUBLE_EQ(spectrum.twiddles[2].imag(), -1.0);
}

TEST(FrameSpectrum, MatchesTheDirectTransform)
{
    std::vector<std::int16_t> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(9000.0 * std::sin(0.07 * i) + 3000.0 * std::cos(0.91 * i)));
    // Centres before the waveform and past its end see only the part of the window that overlaps it.
    for (std::int64_t centre : {-150, -60, 0, 10, 1500, 2999, 3050, 5000})
    {
        SCOPED_TRACE(centre);
        FrameSpectrum spectrum(200, 256);
        const auto fast = spectrum.magnitudes(samples, centre, 0, 256);
        const auto direct = directMagnitudes(samples, centre, 200, 256);
        ASSERT_EQ(fast.size(), 256u);
        for (std::size_t k = 0; k < fast.size(); ++k)
            ASSERT_NEAR(fast[k], direct[k], 1e-6 * (1.0 + direct[k])) << k;
        const auto part = spectrum.magnitudes(samples, centre, 5, 40);
        EXPECT_EQ(part, std::vector<double>(fast.begin() + 5, fast.begin() + 40));
    }
}

TEST(FrameSpectrum, CentreZeroReadsZerosBeforeTheWaveform)
{
    // With centre 0 the first half of the window lies before the waveform; only the sample at 20 is seen.
    std::vector<std::int16_t> samples(64, 0);
    samples[20] = 1000;
    FrameSpectrum spectrum(64, 64);
    const auto magnitudes = spectrum.magnitudes(samples, 0, 0, 64);
    const double expected = 1000.0 * spectrum.window[32 + 20];
    for (double magnitude : magnitudes)
        EXPECT_NEAR(magnitude, expected, 1e-9);
    EXPECT_TRUE(spectrum.magnitudes(samples, 0, 7, 7).empty());
}

TEST(FrameSpectrum, MatchesTheDirectTransformForEveryShapeOfFrame)
{
    std::vector<std::int16_t> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(8000.0 * std::sin(0.13 * i) - 2000.0 * std::cos(1.7 * i)));
    // Long zero padding (the first stages only copy), none, an odd window, a window longer than the
    // transform, and transforms too small to split.
    const std::vector<std::pair<int, int>> shapes{{200, 1024}, {64, 2048}, {512, 512}, {151, 256},
                                                  {300, 256},  {3, 4},     {4, 2},     {2, 1}};
    for (const auto& [length, size] : shapes)
    {
        SCOPED_TRACE(std::to_string(length) + " / " + std::to_string(size));
        FrameSpectrum spectrum(length, size);
        const auto fast = spectrum.magnitudes(samples, 1400, 0, size);
        const auto direct = directMagnitudes(samples, 1400, std::min(length, size), size, length);
        for (std::size_t k = 0; k < fast.size(); ++k)
            ASSERT_NEAR(fast[k], direct[k], 1e-6 * (1.0 + direct[k])) << k;
    }
}

} // namespace
} // namespace nurvo::engine1
