#include "engine/analysis/TempoSpectrum.h"

#include "engine/analysis/LaneMath.h"
#include "engine/analysis/SharedWork.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>

// As in LaneMath.h: the eight-wide helpers below are always inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace nurvo::tempo
{
namespace
{

using Floats = float __attribute__((vector_size(32)));
constexpr int width = 8;

NURVO_LANE_INLINE Floats loadFloats(const float* from)
{
    Floats value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

NURVO_LANE_INLINE void storeFloats(float* to, Floats value)
{
    std::memcpy(to, &value, sizeof value);
}

NURVO_LANE_INLINE Floats splat(float value)
{
    return Floats{value, value, value, value, value, value, value, value};
}

// log(1 + x) for x >= 0 in double precision, to within a few units in its last place: by its series where x
// is below 2^-7 (the first term left out, x^7 / 7, is below 2^-42 of the value) and as the table log of
// 1 + x above. Every float x from 2^-7 to 2^53 gives 1 + x exactly; past 2^53 the rounding of 1 + x moves
// the log by 2^-53 at most. Infinite and NaN lanes give themselves.
NURVO_LANE_INLINE lanes::Doubles doubleLog1p(lanes::Doubles x, const lanes::LogCentre* centres)
{
    using lanes::broadcast;
    const lanes::Doubles series =
        x * (broadcast(1.0) +
             x * (broadcast(-1.0 / 2.0) +
                  x * (broadcast(1.0 / 3.0) +
                       x * (broadcast(-1.0 / 4.0) + x * (broadcast(1.0 / 5.0) + x * broadcast(-1.0 / 6.0))))));
    const lanes::Doubles table = lanes::approximateLog(x + broadcast(1.0), centres);
    const lanes::Doubles finite = lanes::select(x < broadcast(0x1p-7), series, table);
    return lanes::select((x != x) | (x > broadcast(1.7976931348623157e308)), x, finite);
}

// log1p of eight float lanes in double precision, rounded once to float: the nearest float to the exact
// value except where that lies within about 2^-40 of its own size from halfway between two floats.
NURVO_LANE_INLINE Floats log1pLanes(Floats x, const lanes::LogCentre* centres)
{
    using Half = float __attribute__((vector_size(16)));
    const lanes::Doubles low = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1, 2, 3), lanes::Doubles);
    const lanes::Doubles high = __builtin_convertvector(__builtin_shufflevector(x, x, 4, 5, 6, 7), lanes::Doubles);
    const Half lowLogs = __builtin_convertvector(doubleLog1p(low, centres), Half);
    const Half highLogs = __builtin_convertvector(doubleLog1p(high, centres), Half);
    return __builtin_shufflevector(lowLogs, highLogs, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Each stage's twiddles as tempo::fft advances them, from (1, 0) by complex multiplication in single
// precision.
struct Twiddles
{
    std::vector<float> real, imaginary; // stage of length 2^s at offset 2^(s-1) - 1
    std::vector<std::int32_t> bitReverse;

    explicit Twiddles(std::int32_t n)
    {
        for (std::int32_t length = 2; length <= n; length *= 2)
        {
            const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
            const std::complex<float> step(static_cast<float>(std::cos(angle)),
                                           static_cast<float>(std::sin(angle)));
            std::complex<float> twiddle(1, 0);
            for (std::int32_t k = 0; k < length / 2; ++k)
            {
                real.push_back(twiddle.real());
                imaginary.push_back(twiddle.imag());
                twiddle = {twiddle.real() * step.real() - twiddle.imag() * step.imag(),
                           twiddle.real() * step.imag() + twiddle.imag() * step.real()};
            }
        }
        bitReverse.resize(static_cast<std::size_t>(n));
        for (std::int32_t i = 0, j = 0; i < n; ++i)
        {
            bitReverse[static_cast<std::size_t>(i)] = j;
            std::int32_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
        }
    }
};

struct Scratch
{
    std::vector<float> real, imaginary, logs, previousLogs;
};

// Frames first .. first + count - 1 (count <= 8) into lanes; the flux and rise of each frame after frame 0
// from `emitFrom` on (the frames before only lead into it).
NURVO_LANE_INLINE void batchBody(const SpectralPass& pass, const Twiddles& twiddles, const float* samples,
                                 std::int32_t first, std::int32_t count, std::int32_t emitFrom, Scratch& scratch,
                                 double* previousLow, std::vector<double>& flux, std::vector<double>& rise)
{
    const auto n = static_cast<std::int32_t>(pass.window.size());
    float* re = scratch.real.data();
    float* im = scratch.imaginary.data();
    for (std::int32_t j = 0; j < n; ++j)
    {
        float lanes[width] = {};
        for (std::int32_t p = 0; p < count; ++p)
            lanes[p] = samples[static_cast<std::ptrdiff_t>(first + p) * pass.hop + j] *
                       pass.window[static_cast<std::size_t>(j)] * pass.levelScale;
        const auto at = static_cast<std::ptrdiff_t>(twiddles.bitReverse[static_cast<std::size_t>(j)]) * width;
        std::memcpy(re + at, lanes, sizeof lanes);
        std::memset(im + at, 0, sizeof lanes);
    }
    std::int32_t offset = 0;
    for (std::int32_t length = 2; length <= n; length *= 2)
    {
        const std::int32_t half = length / 2;
        for (std::int32_t start = 0; start < n; start += length)
            for (std::int32_t k = 0; k < half; ++k)
            {
                const Floats tr = splat(twiddles.real[static_cast<std::size_t>(offset + k)]);
                const Floats ti = splat(twiddles.imaginary[static_cast<std::size_t>(offset + k)]);
                float* evenRe = re + static_cast<std::ptrdiff_t>(start + k) * width;
                float* evenIm = im + static_cast<std::ptrdiff_t>(start + k) * width;
                float* oddRe = re + static_cast<std::ptrdiff_t>(start + k + half) * width;
                float* oddIm = im + static_cast<std::ptrdiff_t>(start + k + half) * width;
                const Floats xr = loadFloats(oddRe);
                const Floats xi = loadFloats(oddIm);
                const Floats vr = xr * tr - xi * ti;
                const Floats vi = xr * ti + xi * tr;
                const Floats er = loadFloats(evenRe);
                const Floats ei = loadFloats(evenIm);
                storeFloats(evenRe, er + vr);
                storeFloats(evenIm, ei + vi);
                storeFloats(oddRe, er - vr);
                storeFloats(oddIm, ei - vi);
            }
        offset += half;
    }

    const std::int32_t bins = n / 2 + 1;
    float* logs = scratch.logs.data();
    const lanes::LogCentre* centres = lanes::logCentres();
    lanes::Doubles lowLow = lanes::broadcast(0.0), lowHigh = lanes::broadcast(0.0);
    for (std::int32_t k = 0; k < bins; ++k)
    {
        const Floats r = loadFloats(re + static_cast<std::ptrdiff_t>(k) * width);
        const Floats i = loadFloats(im + static_cast<std::ptrdiff_t>(k) * width);
        // The magnitude: the root of the double sum of the double squares, rounded to float.
        const lanes::Doubles rLow =
            __builtin_convertvector(__builtin_shufflevector(r, r, 0, 1, 2, 3), lanes::Doubles);
        const lanes::Doubles rHigh =
            __builtin_convertvector(__builtin_shufflevector(r, r, 4, 5, 6, 7), lanes::Doubles);
        const lanes::Doubles iLow =
            __builtin_convertvector(__builtin_shufflevector(i, i, 0, 1, 2, 3), lanes::Doubles);
        const lanes::Doubles iHigh =
            __builtin_convertvector(__builtin_shufflevector(i, i, 4, 5, 6, 7), lanes::Doubles);
        using Half = float __attribute__((vector_size(16)));
        const Half magnitudeLow = __builtin_convertvector(lanes::squareRoot(rLow * rLow + iLow * iLow), Half);
        const Half magnitudeHigh =
            __builtin_convertvector(lanes::squareRoot(rHigh * rHigh + iHigh * iHigh), Half);
        const Floats magnitude = __builtin_shufflevector(magnitudeLow, magnitudeHigh, 0, 1, 2, 3, 4, 5, 6, 7);
        storeFloats(logs + static_cast<std::ptrdiff_t>(k) * width, log1pLanes(splat(100.0f) * magnitude, centres));
        if (k >= 1 && k <= pass.lowBandTop)
        {
            const lanes::Doubles mLow = __builtin_convertvector(magnitudeLow, lanes::Doubles);
            const lanes::Doubles mHigh = __builtin_convertvector(magnitudeHigh, lanes::Doubles);
            lowLow = lowLow + mLow * mLow;
            lowHigh = lowHigh + mHigh * mHigh;
        }
    }

    // Frame by frame: each lane's change against the lane before it, the first lane's against the last frame
    // of the batch before.
    float* previous = scratch.previousLogs.data();
    for (std::int32_t p = 0; p < count; ++p)
    {
        const std::int32_t frame = first + p;
        const double low = std::sqrt(p < 4 ? lowLow[p] : lowHigh[p - 4]);
        if (frame >= 1 && frame >= emitFrom)
        {
            double change = 0.0;
            for (std::int32_t k = 0; k < bins; ++k)
                change += std::max(0.0f, logs[static_cast<std::ptrdiff_t>(k) * width + p] - previous[k]);
            flux[static_cast<std::size_t>(frame - 1)] = change;
            rise[static_cast<std::size_t>(frame - 1)] = std::max(0.0, low - *previousLow);
        }
        for (std::int32_t k = 0; k < bins; ++k)
            previous[k] = logs[static_cast<std::ptrdiff_t>(k) * width + p];
        *previousLow = low;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void batchAvx2(const SpectralPass& pass, const Twiddles& twiddles,
                                               const float* samples, std::int32_t first, std::int32_t count,
                                               std::int32_t emitFrom, Scratch& scratch, double* previousLow,
                                               std::vector<double>& flux, std::vector<double>& rise)
{
    batchBody(pass, twiddles, samples, first, count, emitFrom, scratch, previousLow, flux, rise);
}
#endif

void batchBaseline(const SpectralPass& pass, const Twiddles& twiddles, const float* samples,
                   std::int32_t first, std::int32_t count, std::int32_t emitFrom, Scratch& scratch,
                   double* previousLow, std::vector<double>& flux, std::vector<double>& rise)
{
    batchBody(pass, twiddles, samples, first, count, emitFrom, scratch, previousLow, flux, rise);
}

} // namespace

int tempoThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 8);
}

float logOnePlus(float x)
{
    return log1pLanes(splat(x), lanes::logCentres())[0];
}

bool spectralEnvelopes(const SpectralPass& pass, const float* samples, std::int32_t frames,
                       const std::atomic<bool>* cancel, std::vector<double>& flux, std::vector<double>& rise,
                       int threads)
{
    const auto n = static_cast<std::int32_t>(pass.window.size());
    assert(n >= 8 && (n & (n - 1)) == 0 && frames >= 1);
    const Twiddles twiddles(n);
    const auto bins = static_cast<std::size_t>(n / 2 + 1);
    flux.assign(static_cast<std::size_t>(frames - 1), 0.0);
    rise.assign(static_cast<std::size_t>(frames - 1), 0.0);
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    const auto batch = [&](std::int32_t first, std::int32_t count, std::int32_t emitFrom, Scratch& scratch,
                           double* previousLow)
    {
#if defined(__x86_64__)
        if (avx2)
        {
            batchAvx2(pass, twiddles, samples, first, count, emitFrom, scratch, previousLow, flux, rise);
            return;
        }
#endif
        batchBaseline(pass, twiddles, samples, first, count, emitFrom, scratch, previousLow, flux, rise);
    };

    // The frames go in stretches, each led in by the frame before it, whose logs and low level its first
    // change is measured against: a frame's transform is the same in any batch. Stretches start at
    // multiples of 256 and batches at multiples of 8 from there, so every frame of index 256 k begins one.
    constexpr std::int32_t stretch = 512;
    const auto stretches = static_cast<std::size_t>((frames + stretch - 1) / stretch);
    const int workers = sharingThreads(stretches, threads);
    std::vector<Scratch> scratches;
    for (int w = 0; w < workers; ++w)
        scratches.push_back({std::vector<float>(static_cast<std::size_t>(n) * width),
                             std::vector<float>(static_cast<std::size_t>(n) * width),
                             std::vector<float>(bins * width), std::vector<float>(bins)});
    std::atomic<bool> stopped{false};
    shareWork(stretches, threads,
              [&](int worker, std::size_t item)
              {
                  Scratch& scratch = scratches[static_cast<std::size_t>(worker)];
                  const auto begin = static_cast<std::int32_t>(item) * stretch;
                  const std::int32_t end = std::min(frames, begin + stretch);
                  double previousLow = 0.0;
                  if (begin > 0)
                      batch(begin - 1, 1, begin, scratch, &previousLow);
                  for (std::int32_t first = begin; first < end; first += width)
                  {
                      if ((first & 0xFF) == 0 && cancel != nullptr && cancel->load())
                      {
                          stopped = true;
                          return;
                      }
                      if (stopped)
                          return;
                      batch(first, std::min(width, end - first), begin, scratch, &previousLow);
                  }
              });
    return !stopped;
}

} // namespace nurvo::tempo
