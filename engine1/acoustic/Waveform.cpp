/*
 * Turns audio into mono 16-bit samples by resampling at a rational ratio with a windowed-sinc
 * kernel, then rounding and clamping. A call reduces its two rates to L : D, builds the kernel for
 * that ratio, scales the taps and sums the input samples that each output reaches. The float and
 * double resamplers hold the whole signal, while resampleToInt16 works in pieces that may run side
 * by side: they share the taps read-only, and each writes its own range of the result. Both
 * makeWaveform forms check their dimensions first, then mix a piece's channels to mono just before
 * filtering it.
 */
#include "engine1/acoustic/Waveform.h"

#include "engine/analysis/Errors.h"
#include "engine/analysis/RoundingMode.h"
#include "engine/analysis/SharedWork.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace nurvo::engine1
{
namespace
{

// Bounds the kernel too: the half width is ten times the larger term, so there are at most
// 15,360,001 taps.
constexpr std::int64_t largestRatioTerm = 768000;
// I0 overflows a double a little above 713; the kernels use parameters of 5 and 8.
constexpr double largestKernelParameter = 700.0;

struct Ratio
{
    std::int64_t up = 1;   // L
    std::int64_t down = 1; // D
};

// The kernel grows with the larger term, so the rates are reduced first: 48,000 to 22,050 Hz has
// the divisor 150 and becomes 147 : 320, with 6,401 taps.
Ratio reducedRatio(std::int32_t to, std::int32_t from, double beta)
{
    if (to <= 0 || from <= 0 || to > largestRatioTerm || from > largestRatioTerm)
        throw Error("resample ratio");
    if (!(std::fabs(beta) <= largestKernelParameter)) // also refuses NaN
        throw Error("resample kernel parameter");
    // Both terms are positive by now, so the divisor is at least 1.
    const std::int64_t divisor = std::gcd(to, from);
    return {to / divisor, from / divisor};
}

// The windowed-sinc kernel h[n], n = -N..N, stored from index 0, and the sum of its taps in that order.
struct Kernel
{
    std::vector<double> taps;
    double sum = 0.0;
    // N: the centre tap lies at index N of the 2N + 1 taps.
    std::int64_t halfWidth = 0;
};

// Spacing the sinc's zeros by the larger term puts the cutoff at the lower of the two rates'
// Nyquist limits, so downsampling does not fold high frequencies back. Ten zeros fit on each side.
Kernel makeKernel(const Ratio& ratio, double beta)
{
    const std::int64_t widest = std::max(ratio.up, ratio.down);
    Kernel kernel;
    kernel.halfWidth = 10 * widest;
    const auto halfWidth = kernel.halfWidth;
    kernel.taps.resize(static_cast<std::size_t>(2 * halfWidth + 1));
    for (std::int64_t n = -halfWidth; n <= halfWidth; ++n)
    {
        // The limit of sin(x) / x at the centre, where the formula would give 0 / 0.
        double sinc = 1.0;
        if (n != 0)
        {
            const double x = std::numbers::pi * static_cast<double>(n) / static_cast<double>(widest);
            sinc = std::sin(x) / x;
        }
        // Exactly -1 and 1 at the two ends, so the root below never gets a negative argument and
        // the Bessel argument never exceeds |beta|.
        const double position = static_cast<double>(n) / static_cast<double>(halfWidth);
        // The usual division by I0(beta) is left out: it is a constant factor, and it cancels when
        // the callers divide by the sum of the taps.
        const double window = besselI0(beta * std::sqrt(1.0 - position * position));
        const double tap = sinc * window;
        kernel.taps[static_cast<std::size_t>(n + halfWidth)] = tap;
        kernel.sum += tap;
    }
    return kernel;
}

// L * n / D rounded up: 3 samples at 1 : 2 give (3 + 2 - 1) / 2 = 2. Thus D * j < L * n for each
// output j, which keeps its centre within the stretched input.
std::size_t outputLength(std::size_t inputLength, const Ratio& ratio)
{
    const auto n = static_cast<std::int64_t>(inputLength);
    return static_cast<std::size_t>((ratio.up * n + ratio.down - 1) / ratio.down);
}

// The zero-stuffing polyphase filter, visiting only the taps that meet input samples. `Accumulate` adds one
// term to the running sum of an output sample.
template <typename Output, typename Input, typename Tap, typename Accumulate>
std::vector<Output> filter(const std::vector<Input>& input, const Ratio& ratio, const std::vector<Tap>& taps,
                           std::int64_t halfWidth, Accumulate accumulate)
{
    const auto inputLength = static_cast<std::int64_t>(input.size());
    std::vector<Output> output(outputLength(input.size(), ratio));
    const std::int64_t up = ratio.up;
    for (std::size_t j = 0; j < output.size(); ++j)
    {
        // Output j sits at D * j on the stretched axis, where input k sits at L * k. At 147 : 320,
        // output 100 has its centre at 32,000 and meets inputs 196 to 239.
        const std::int64_t centre = ratio.down * static_cast<std::int64_t>(j);
        // (centre - halfWidth) / up rounded up. Near the start the numerator can be negative;
        // division then truncates towards zero, and the max still yields 0.
        const std::int64_t first = std::max<std::int64_t>(0, (centre + up - halfWidth - 1) / up);
        // Rounded down, so that the tap index centre + halfWidth - up * k stays at 0 or above;
        // inputs beyond either end of the signal count as silence.
        const std::int64_t last = std::min(inputLength - 1, (centre + halfWidth) / up);
        Output sum = 0;
        for (std::int64_t k = first; k <= last; ++k)
            sum = accumulate(sum, input[static_cast<std::size_t>(k)],
                             taps[static_cast<std::size_t>(centre + halfWidth - up * k)]);
        output[j] = sum;
    }
    return output;
}

template <typename Output, typename Input>
std::vector<Output> resampleInDouble(const std::vector<Input>& samples, std::int32_t to, std::int32_t from, double beta)
{
    const Ratio ratio = reducedRatio(to, from, beta);
    if (ratio.up == ratio.down)
        return std::vector<Output>(samples.begin(), samples.end());
    const Kernel kernel = makeKernel(ratio, beta);
    std::vector<double> taps(kernel.taps.size());
    const double up = static_cast<double>(ratio.up);
    // Dividing by the sum gives the kernel unit gain, and the factor L makes up for the zeros
    // between stretched samples, since only about one tap in L meets an input. resampleToInt16
    // must keep this same order of operations to get the same bits.
    for (std::size_t n = 0; n < taps.size(); ++n)
        taps[n] = kernel.taps[n] / kernel.sum * up;
    return filter<Output>(samples, ratio, taps, kernel.halfWidth,
                          [](double sum, Input x, double tap) { return sum + static_cast<double>(x) * tap; });
}

bool isFinite(double value) { return std::isfinite(value); }

// The sample itself is tested before scaling. A finite sample whose product overflows to infinity
// is not an error: it is clamped like other loud samples.
template <typename Sample>
std::vector<std::int16_t> toInt16(const std::vector<Sample>& samples, Sample gain)
{
    RoundToNearest roundToNearest;
    std::vector<std::int16_t> result(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        if (!isFinite(static_cast<double>(samples[i])))
            throw Error("nonfinite audio");
        const Sample product = samples[i] * gain;
        // A NaN gain would make the product NaN, whose conversion to an integer is undefined.
        if (std::isnan(product))
            throw Error("nonfinite audio");
        const double value = std::nearbyint(static_cast<double>(product));
        // Clamping comes before the cast because converting an out-of-range double to int16 is
        // undefined.
        result[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return result;
}

// Outputs worked on as one piece: a piece's input and its 16-bit result are all a thread holds.
constexpr std::size_t piecePoints = 1 << 16;

// The double-precision resampler followed by the rounding to 16 bits of toInt16, piece by piece and the
// pieces side by side on up to `threads` threads: every output is the same sum in the same order, so the
// result is that of the whole-signal form without a full-length signal in doubles. `load(first, count,
// into)` writes input samples first .. first + count - 1 as doubles.
template <typename Load>
std::vector<std::int16_t> resampleToInt16(std::size_t inputLength, std::int32_t to, std::int32_t from,
                                          double beta, double gain, int threads, const Load& load)
{
    const Ratio ratio = reducedRatio(to, from, beta);
    // Equal rates need no kernel, but the samples still pass through the gain, the finiteness
    // check and the rounding below.
    const bool copy = ratio.up == ratio.down;
    std::vector<double> taps;
    std::int64_t halfWidth = 0;
    if (!copy)
    {
        const Kernel kernel = makeKernel(ratio, beta);
        halfWidth = kernel.halfWidth;
        taps.resize(kernel.taps.size());
        const double up = static_cast<double>(ratio.up);
        for (std::size_t n = 0; n < taps.size(); ++n)
            taps[n] = kernel.taps[n] / kernel.sum * up;
    }
    std::vector<std::int16_t> result(copy ? inputLength : outputLength(inputLength, ratio));
    const auto inputEnd = static_cast<std::int64_t>(inputLength);
    // Rounded up, so a short last piece counts; an empty result makes no pieces, hence begin < end
    // inside each one.
    const std::size_t pieces = (result.size() + piecePoints - 1) / piecePoints;
    shareWork(pieces, threads,
              [&](int, std::size_t piece)
              {
                  // nearbyint follows the rounding mode of the thread that calls it, so this
                  // stands inside the piece and not around shareWork.
                  RoundToNearest roundToNearest;
                  const std::size_t begin = piece * piecePoints;
                  const std::size_t end = std::min(result.size(), begin + piecePoints);
                  const auto round = [&](std::size_t j, double sample)
                  {
                      if (!isFinite(sample))
                          throw Error("nonfinite audio");
                      const double product = sample * gain;
                      if (std::isnan(product))
                          throw Error("nonfinite audio");
                      result[j] =
                          static_cast<std::int16_t>(std::clamp(std::nearbyint(product), -32768.0, 32767.0));
                  };
                  std::vector<double> input;
                  if (copy)
                  {
                      input.resize(end - begin);
                      load(begin, input.size(), input.data());
                      for (std::size_t j = begin; j < end; ++j)
                          round(j, input[j - begin]);
                      return;
                  }
                  const std::int64_t up = ratio.up;
                  const auto firstOf = [&](std::size_t j)
                  {
                      const std::int64_t centre = ratio.down * static_cast<std::int64_t>(j);
                      return std::max<std::int64_t>(0, (centre + up - halfWidth - 1) / up);
                  };
                  // Centres rise with j, so the first output's first input and the last output's
                  // last input bound what the piece needs. At 147 : 320, piece 0 reads inputs 0 to
                  // 142,682 and piece 1 starts at 142,642: neighbours both load the 41 inputs
                  // where their kernels overlap.
                  const std::int64_t base = firstOf(begin);
                  const std::int64_t last = std::min(
                      inputEnd - 1, (ratio.down * static_cast<std::int64_t>(end - 1) + halfWidth) / up);
                  input.resize(last >= base ? static_cast<std::size_t>(last - base + 1) : 0);
                  load(static_cast<std::size_t>(base), input.size(), input.data());
                  for (std::size_t j = begin; j < end; ++j)
                  {
                      const std::int64_t centre = ratio.down * static_cast<std::int64_t>(j);
                      const std::int64_t first = firstOf(j);
                      const std::int64_t stop = std::min(inputEnd - 1, (centre + halfWidth) / up);
                      // Ascending k from zero, as in filter; another order could change the last
                      // bits and with them a rounded sample.
                      double sum = 0;
                      for (std::int64_t k = first; k <= stop; ++k)
                          sum = sum + input[static_cast<std::size_t>(k - base)] *
                                          taps[static_cast<std::size_t>(centre + halfWidth - up * k)];
                      round(j, sum);
                  }
              });
    return result;
}

} // namespace

double besselI0(double x)
{
    // The series would never reach a term below 1e-18 for NaN, and not in any useful time (or at all, once
    // the terms overflow) for a huge argument.
    if (!(std::fabs(x) <= largestKernelParameter))
        throw Error("resample kernel parameter");
    // Each term is the one before times (x / 2)^2 / k^2. For x = 2 the terms are 1, 1, 0.25,
    // 0.0278 and so on, with a sum near 2.28; for x = 0 the loop ends at once with 1.
    const double y = x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1;; ++k)
    {
        term = term * y / (4.0 * k * k);
        sum += term;
        // The terms are not negative and, once they shrink, keep shrinking, so the rest cannot
        // change a sum that is at least 1.
        if (term < 1e-18)
            break;
    }
    return sum;
}

std::vector<float> resampleToFloat(const std::vector<std::int16_t>& samples, std::int32_t to, std::int32_t from,
                                   double beta)
{
    const Ratio ratio = reducedRatio(to, from, beta);
    if (ratio.up == ratio.down)
        return std::vector<float>(samples.begin(), samples.end());
    const Kernel kernel = makeKernel(ratio, beta);
    std::vector<float> taps(kernel.taps.size());
    const float up = static_cast<float>(ratio.up);
    // Normalised in double, narrowed, then multiplied by L in float. This order and the fma below,
    // which rounds once per step, fix the exact float results.
    for (std::size_t n = 0; n < taps.size(); ++n)
        taps[n] = static_cast<float>(kernel.taps[n] / kernel.sum) * up;
    return filter<float>(samples, ratio, taps, kernel.halfWidth, [](float sum, std::int16_t x, float tap) {
        return std::fma(static_cast<float>(x), tap, sum);
    });
}

std::vector<double> resampleToDouble(const std::vector<std::int16_t>& samples, std::int32_t to, std::int32_t from,
                                     double beta)
{
    return resampleInDouble<double>(samples, to, from, beta);
}

std::vector<double> resampleDouble(const std::vector<double>& samples, std::int32_t to, std::int32_t from,
                                   double beta)
{
    return resampleInDouble<double>(samples, to, from, beta);
}

std::vector<std::int16_t> floatToInt16(const std::vector<float>& samples, float gain)
{
    return toInt16(samples, gain);
}

std::vector<std::int16_t> doubleToInt16(const std::vector<double>& samples, double gain)
{
    return toInt16(samples, gain);
}

Waveform resampleWaveform(const Waveform& waveform, std::int32_t to, std::int32_t from, double beta,
                          int threads)
{
    // Exactly 8 selects the float path over the whole signal, where `threads` plays no part; other
    // values go piece by piece.
    if (beta == 8.0)
    {
        const std::vector<float> resampled = resampleToFloat(waveform, to, from, beta);
        // Starting at full scale means the gain never exceeds 1: a peak of 40,000 scales the
        // signal by about 0.819, while a quieter signal keeps its level.
        float peak = 32767.0f;
        for (const float value : resampled)
            if (std::fabs(value) > peak)
                peak = std::fabs(value); // NaN compares false and is passed over
        return floatToInt16(resampled, 32767.0f / peak);
    }
    // No peak scaling here: overshoot from the filter is clamped.
    return resampleToInt16(waveform.size(), to, from, beta, 1.0, threads,
                           [&waveform](std::size_t first, std::size_t count, double* into)
                           {
                               for (std::size_t i = 0; i < count; ++i)
                                   into[i] = static_cast<double>(waveform[first + i]);
                           });
}

namespace
{

// The mono mix of samples first .. first + length - 1 of the channels, as doubles.
void mixChannels(const std::vector<const float*>& channels, std::size_t first, std::size_t length, double* into)
{
    // Summed in double and divided by the channel count, so 0.5 and -0.25 mix to 0.125.
    const double channelCount = static_cast<double>(channels.size());
    std::fill_n(into, length, 0.0);
    for (const float* channel : channels)
        for (std::size_t i = 0; i < length; ++i)
            into[i] += static_cast<double>(channel[first + i]);
    for (std::size_t i = 0; i < length; ++i)
        into[i] /= channelCount;
}

void checkDimensions(std::size_t channelCount, std::size_t count, std::int32_t rate)
{
    if (channelCount == 0 || count == 0 || rate <= 0)
        throw Error("invalid audio dimensions");
}

} // namespace

Waveform makeWaveform(const std::vector<const float*>& channels, std::size_t count, std::int32_t rate,
                      int threads)
{
    // Rates above the limit pass this check and are refused by reducedRatio.
    checkDimensions(channels.size(), count, rate);
    if (std::find(channels.begin(), channels.end(), nullptr) != channels.end())
        throw Error("invalid audio channel");
    // The mono mix of each piece's input as it is needed, never of the whole input at once.
    return resampleToInt16(count, waveformRate, rate, 8.0, 32768.0, threads,
                           [&](std::size_t first, std::size_t length, double* into)
                           { mixChannels(channels, first, length, into); });
}

// The reader may be called from several threads at once, so each load makes its own buffers, one
// run of `length` floats per channel.
Waveform makeWaveform(std::size_t channelCount, std::size_t count, std::int32_t rate, const ChannelReader& read,
                      int threads)
{
    checkDimensions(channelCount, count, rate);
    return resampleToInt16(count, waveformRate, rate, 8.0, 32768.0, threads,
                           [&](std::size_t first, std::size_t length, double* into)
                           {
                               std::vector<float> stretch(length * channelCount);
                               std::vector<float*> channels(channelCount);
                               for (std::size_t c = 0; c < channelCount; ++c)
                                   channels[c] = stretch.data() + c * length;
                               read(first, length, channels.data());
                               // The buffers already start at sample `first`, hence the offset 0.
                               mixChannels({channels.begin(), channels.end()}, 0, length, into);
                           });
}

} // namespace nurvo::engine1
