#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// Magnitudes of a Hann-windowed radix-2 FFT around one sample of a waveform. Owns its work space, so one
// object serves one thread at a time.
class FrameSpectrum
{
public:
    // fftSize must be a power of two; windowLength samples are windowed, the rest of the frame is zero.
    FrameSpectrum(int windowLength, int fftSize);

    // |X[j]| for j in [first, end) of the frame centred on `centre` (raw int16 values, samples outside the
    // waveform read as zero, so a centre may lie before the first sample or past the last).
    std::vector<double> magnitudes(const std::vector<std::int16_t>& samples, std::int64_t centre, int first, int end);

    int windowLength;
    int fftSize;
    std::vector<std::complex<double>> buffer;
    std::vector<std::complex<double>> twiddles;
    std::vector<std::int32_t> bitReverse;
    std::vector<double> window;
};

} // namespace nurvo::engine1
