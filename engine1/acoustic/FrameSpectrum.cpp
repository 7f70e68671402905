#include "engine1/acoustic/FrameSpectrum.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace nurvo::engine1
{

FrameSpectrum::FrameSpectrum(int windowLengthIn, int fftSizeIn)
    : windowLength(windowLengthIn),
      fftSize(fftSizeIn),
      buffer(static_cast<std::size_t>(fftSizeIn)),
      twiddles(static_cast<std::size_t>(fftSizeIn / 2)),
      bitReverse(static_cast<std::size_t>(fftSizeIn)),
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
        bitReverse[static_cast<std::size_t>(i)]
            = (bitReverse[static_cast<std::size_t>(i / 2)] >> 1) + ((i & 1) != 0 ? fftSize / 2 : 0);
    for (int i = 0; i < windowLength; ++i)
        window[static_cast<std::size_t>(i)]
            = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(windowLength - 1));
}

std::vector<double> FrameSpectrum::magnitudes(const std::vector<std::int16_t>& samples, std::int64_t centre, int first,
                                              int end)
{
    assert(0 <= first && first <= end && end <= fftSize);
    const auto sampleCount = static_cast<std::int64_t>(samples.size());
    for (int j = 0; j < fftSize; ++j)
    {
        double value = 0.0;
        if (j < windowLength)
        {
            const std::int64_t index = centre + j - windowLength / 2;
            if (index >= 0 && index < sampleCount)
                value = samples[static_cast<std::size_t>(index)] * window[static_cast<std::size_t>(j)];
        }
        buffer[static_cast<std::size_t>(bitReverse[static_cast<std::size_t>(j)])] = {value, 0.0};
    }
    for (int span = 2; span <= fftSize; span *= 2)
    {
        const int half = span / 2;
        const int stride = fftSize / span;
        for (int block = 0; block < fftSize; block += span)
            for (int i = 0; i < half; ++i)
            {
                auto& low = buffer[static_cast<std::size_t>(block + i)];
                auto& high = buffer[static_cast<std::size_t>(block + i + half)];
                const std::complex<double> t = high * twiddles[static_cast<std::size_t>(i * stride)];
                high = low - t;
                low = low + t;
            }
    }
    std::vector<double> result(static_cast<std::size_t>(end - first));
    for (int j = first; j < end; ++j)
    {
        const auto& bin = buffer[static_cast<std::size_t>(j)];
        result[static_cast<std::size_t>(j - first)] = std::hypot(bin.real(), bin.imag());
    }
    return result;
}

} // namespace nurvo::engine1
