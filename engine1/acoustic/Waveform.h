#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace nurvo::engine1
{

// Engine 1.0's waveform: mono int16 samples at 22,050 Hz.
using Waveform = std::vector<std::int16_t>;

inline constexpr std::int32_t waveformRate = 22050;

// Mixes the channels (each `count` samples) to mono and resamples them from `rate` to 22,050 Hz; full scale
// +-1.0 maps to +-32,768 (clamped). Throws Error for no channels, no samples, a rate <= 0 or above 768,000,
// a null channel or non-finite audio.
// The work is shared among up to `threads` threads, piece by piece, with the same result for any count.
Waveform makeWaveform(const std::vector<const float*>& channels, std::size_t count, std::int32_t rate,
                      int threads = 1);

// Writes samples first .. first + count - 1 of each channel c into channels[c]; called from several threads
// at once, each time with buffers of its own.
using ChannelReader = std::function<void(std::size_t first, std::size_t count, float* const* channels)>;

// makeWaveform on `channelCount` channels of `count` samples read a stretch at a time, so that the input is
// never held whole: the same waveform and errors as from the channels in memory, and the reader's errors.
Waveform makeWaveform(std::size_t channelCount, std::size_t count, std::int32_t rate, const ChannelReader& read,
                      int threads = 1);

// Rational-ratio resamplers: ceil(n * to / from) output samples for n input samples, with a Kaiser-windowed
// sinc kernel of 20 * max(L, D) + 1 taps on the reduced ratio L : D. `to` and `from` must lie in
// 1..768,000 (Error "resample ratio" otherwise), and the kernel parameter beta finite with |beta| <= 700
// (Error "resample kernel parameter"). Equal terms copy without filtering.
// The beta-5 form (and makeWaveform) work piece by piece on up to `threads` threads, the same for any count.
Waveform resampleWaveform(const Waveform& waveform, std::int32_t to, std::int32_t from, double beta,
                          int threads = 1);
std::vector<float> resampleToFloat(const std::vector<std::int16_t>& samples, std::int32_t to, std::int32_t from,
                                   double beta);
std::vector<double> resampleToDouble(const std::vector<std::int16_t>& samples, std::int32_t to, std::int32_t from,
                                     double beta);
std::vector<double> resampleDouble(const std::vector<double>& samples, std::int32_t to, std::int32_t from,
                                   double beta);

// Round to nearest (ties to even) after scaling by gain, clamped to the int16 range; Error "nonfinite audio"
// for an infinite or NaN sample.
std::vector<std::int16_t> floatToInt16(const std::vector<float>& samples, float gain);
std::vector<std::int16_t> doubleToInt16(const std::vector<double>& samples, double gain);

// The modified Bessel function of the first kind, order 0, by its power series. Error "resample kernel
// parameter" for a non-finite x or |x| > 700.
double besselI0(double x);

} // namespace nurvo::engine1
