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
using Words = std::int32_t __attribute__((vector_size(32)));
constexpr int width = 8;

float floatOf(std::int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The library's constants, bit for bit.
const float ln2High = floatOf(0x3f317180);
const float ln2Low = floatOf(0x3717f7d1);
const float series[7] = {floatOf(0x3f2aaaab), floatOf(0x3ecccccd), floatOf(0x3e924925), floatOf(0x3e638e29),
                         floatOf(0x3e3a3325), floatOf(0x3e1cd04f), floatOf(0x3e178897)};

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

NURVO_LANE_INLINE Words wordsOf(Floats value)
{
    Words words;
    std::memcpy(&words, &value, sizeof words);
    return words;
}

NURVO_LANE_INLINE Floats floatsOf(Words words)
{
    Floats value;
    std::memcpy(&value, &words, sizeof value);
    return value;
}

NURVO_LANE_INLINE Floats pick(Words mask, Floats ifTrue, Floats ifFalse)
{
    return floatsOf((wordsOf(ifTrue) & mask) | (wordsOf(ifFalse) & ~mask));
}

// libraryLog1p on eight lanes: every branch computed, each lane taking its own.
NURVO_LANE_INLINE Floats log1pLanes(Floats x)
{
    const Words hx = wordsOf(x);
    const Words tiny = hx <= 0x30ffffff;  // below 2^-29
    const Words small = hx <= 0x3ed413d6; // below 0.41422: k = 0, f = x
    const Words huge = hx > 0x59ffffff;   // 1 + x rounds to x

    // Otherwise u = 1 + x with its rounding error c, its mantissa taken to [sqrt(2)/2, sqrt(2)).
    const Floats onePlus = x + splat(1.0f);
    const Words onePlusExponent = (wordsOf(onePlus) >> 23) - 127;
    const Floats onePlusError =
        pick(onePlusExponent <= 0, x - (onePlus - splat(1.0f)), splat(1.0f) - (onePlus - x)) / onePlus;
    Words hu = (huge & hx) | (~huge & wordsOf(onePlus));
    Words k = (hu >> 23) - 127;
    const Floats c = pick(huge, splat(0.0f), onePlusError);
    hu &= 0x7fffff;
    const Words high = hu > 0x3504f6;
    k -= high; // a true mask is -1
    const Floats u = pick(high, floatsOf(hu | 0x3f000000), floatsOf(hu | 0x3f800000));
    hu = (high & ((0x800000 - hu) >> 2)) | (~high & hu);
    k &= ~small;

    const Floats f = pick(small, x, u - splat(1.0f));
    const Floats halfSquare = (splat(0.5f) * f) * f;
    const Floats kf = __builtin_convertvector(k, Floats);
    const Floats offset = (kf * splat(ln2Low)) + c;

    const Floats s = f / (splat(2.0f) + f);
    const Floats z = s * s;
    Floats r = splat(series[6]) * z;
    for (int i = 5; i >= 0; --i)
        r = (r + splat(series[i])) * z;
    const Floats t = (r + halfSquare) * s;
    const Words kZero = k == 0;
    Floats result =
        pick(kZero, f - (halfSquare - t), (splat(ln2High) * kf) - ((halfSquare - (offset + t)) - f));

    // A reduced mantissa of exactly one (|f| below 2^-20).
    const Floats near = (splat(1.0f) - splat(series[0]) * f) * halfSquare;
    const Floats exactPower = ((splat(ln2Low) * kf) + c) + (kf * splat(ln2High));
    const Floats atOne = pick(f == splat(0.0f), pick(kZero, splat(0.0f), exactPower),
                              pick(kZero, f - near, (splat(ln2High) * kf) - ((near - offset) - f)));
    result = pick(~small & (hu == 0), atOne, result);
    const Floats tinyResult = pick((hx & 0x7fffffff) > 0x247fffff, x - (x * x) * splat(0.5f), x);
    return pick(tiny, tinyResult, result);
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
    lanes::Doubles lowLow = lanes::broadcast(0.0), lowHigh = lanes::broadcast(0.0);
    for (std::int32_t k = 0; k < bins; ++k)
    {
        const Floats r = loadFloats(re + static_cast<std::ptrdiff_t>(k) * width);
        const Floats i = loadFloats(im + static_cast<std::ptrdiff_t>(k) * width);
        // hypotf: the root of the double sum of the double squares, rounded to float.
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
        storeFloats(logs + static_cast<std::ptrdiff_t>(k) * width, log1pLanes(splat(100.0f) * magnitude));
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

float libraryLog1p(float x)
{
    return log1pLanes(splat(x))[0];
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
