#include "engine1/acoustic/FrameSpectrum.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace nurvo::engine1
{

FrameSpectrum::FrameSpectrum(int windowLengthIn, int fftSizeIn)
    : windowLength(windowLengthIn), fftSize(fftSizeIn), buffer(static_cast<std::size_t>(fftSizeIn)),
      twiddles(static_cast<std::size_t>(fftSizeIn / 2)), bitReverse(static_cast<std::size_t>(fftSizeIn)),
      window(static_cast<std::size_t>(windowLengthIn))
{
    assert(fftSize > 0 && (fftSize & (fftSize - 1)) == 0);
    const double n = static_cast<double>(fftSize);
    for (int k = 0; k < fftSize / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * k / n;
        twiddles[static_cast<std::size_t>(k)] = {std::cos(angle), std::sin(angle)};
    }
    bitReverse[0] = 0;
    for (int i = 1; i < fftSize; ++i)
        bitReverse[static_cast<std::size_t>(i)] =
            (bitReverse[static_cast<std::size_t>(i / 2)] >> 1) + ((i & 1) != 0 ? fftSize / 2 : 0);
    for (int i = 0; i < windowLength; ++i)
        window[static_cast<std::size_t>(i)] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(windowLength - 1));
}

std::vector<double> FrameSpectrum::magnitudes(const std::vector<std::int16_t>& samples, std::int64_t centre,
                                              int first, int end)
{
    assert(0 <= first && first <= end && end <= fftSize);
    const auto sampleCount = static_cast<std::int64_t>(samples.size());
    const std::int64_t offset = centre - windowLength / 2;
    const auto input = [&](int j)
    {
        if (j >= windowLength)
            return 0.0;
        const std::int64_t index = offset + j;
        return index >= 0 && index < sampleCount
                   ? samples[static_cast<std::size_t>(index)] * window[static_cast<std::size_t>(j)]
                   : 0.0;
    };
    std::vector<double> result(static_cast<std::size_t>(end - first));
    if (fftSize < 4)
    {
        // Too small for the half-size transform below: the sum itself.
        for (int k = first; k < end; ++k)
        {
            std::complex<double> sum;
            for (int j = 0; j < fftSize; ++j)
                sum += input(j) * std::polar(1.0, -2.0 * std::numbers::pi * j * k / fftSize);
            result[static_cast<std::size_t>(k - first)] = std::abs(sum);
        }
        return result;
    }

    // The real frame as a complex sequence of half the length (even samples real, odd imaginary), transformed
    // in place by radix-2 decimation in time and then split into the spectrum of the real frame.
    const int half = fftSize / 2;
    auto* z = reinterpret_cast<double*>(buffer.data());
    const auto* w = reinterpret_cast<const double*>(twiddles.data());
    std::fill(z, z + 2 * half, 0.0);
    const int filled = std::min((std::min(windowLength, fftSize) + 1) / 2, half);
    for (int m = 0; m < filled; ++m)
    {
        const auto at = static_cast<std::size_t>(bitReverse[static_cast<std::size_t>(2 * m)]) * 2;
        z[at] = input(2 * m);
        z[at + 1] = input(2 * m + 1);
    }
    // While the zero padding fills at least three quarters, a block of `span` values holds one that is not
    // zero, at its start: the first stages only copy it across the block.
    int span = 2;
    while (span <= half && filled <= half / span)
        span *= 2;
    if (span > 2)
        for (int block = 0; block < half; block += span / 2)
            for (int i = 1; i < span / 2; ++i)
            {
                z[2 * (block + i)] = z[2 * block];
                z[2 * (block + i) + 1] = z[2 * block + 1];
            }
    for (; span <= half; span *= 2)
    {
        const int step = span / 2;
        const int stride = fftSize / span; // the half-size transform's twiddle k is twiddles[2k]
        for (int block = 0; block < half; block += span)
            for (int i = 0; i < step; ++i)
            {
                double* low = z + 2 * (block + i);
                double* high = z + 2 * (block + i + step);
                const double wr = w[2 * i * stride], wi = w[2 * i * stride + 1];
                const double tr = high[0] * wr - high[1] * wi;
                const double ti = high[0] * wi + high[1] * wr;
                high[0] = low[0] - tr;
                high[1] = low[1] - ti;
                low[0] += tr;
                low[1] += ti;
            }
    }
    for (int k = first; k < end; ++k)
    {
        const int bin = k <= half ? k : fftSize - k; // the upper half mirrors the lower
        double re = 0.0, im = 0.0;
        if (bin == 0 || bin == half)
        {
            re = bin == 0 ? z[0] + z[1] : z[0] - z[1];
        }
        else
        {
            const double ar = z[2 * bin], ai = z[2 * bin + 1];
            const double br = z[2 * (half - bin)], bi = -z[2 * (half - bin) + 1];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double or_ = 0.5 * (ai - bi), oi = -0.5 * (ar - br);
            const double wr = w[2 * bin], wi = w[2 * bin + 1];
            re = er + wr * or_ - wi * oi;
            im = ei + wr * oi + wi * or_;
        }
        // The plain root of the squares: no part can overflow or underflow here, and std::hypot's care for
        // that costs as much as the transform.
        result[static_cast<std::size_t>(k - first)] = std::sqrt(re * re + im * im);
    }
    return result;
}

} // namespace nurvo::engine1
