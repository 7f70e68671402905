#include "engine/analysis/HarmonicFeatures.h"

#include "engine/analysis/HarmonicBatch.h"
#include "engine/analysis/LaneMath.h"
#include "engine/analysis/RoundingMode.h"
#include "engine/analysis/SharedWork.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace nurvo
{
namespace
{

constexpr double sampleRate = 22050.0;
constexpr double pi = 3.14159265358979323846;
constexpr std::array<double, 8> harmonicMultipliers{0.5, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::int32_t, 3> fftSizes{4096, 1024, 512};

// Half of the symmetric decimation filter, by distance from its centre tap.
constexpr std::array<float, 21> decimationTaps{
    0.500258744f,     0.316700339f,     1.90692974e-17f,  -0.100930199f,    -1.78202067e-17f, 0.055288285f,
    1.58846008e-17f,  -0.0343401805f,   -1.34596778e-17f, 0.0220231209f,    1.07811321e-17f,  -0.0139899729f,
    -8.09101339e-18f, 0.00855655875f,   5.60645111e-18f,  -0.00489483448f,  -3.49414532e-18f, 0.00250896672f,
    1.85429988e-18f,  -0.00105145876f,  -7.1589711e-19f};

} // namespace

Resolution buildHarmonicFilterbank(std::int32_t fftSize)
{
    assert(fftSize >= 2 && (fftSize & (fftSize - 1)) == 0);
    Resolution resolution;
    resolution.fftSize = fftSize;
    const std::int32_t n = fftSize;
    const std::int32_t lastBin = n / 2;
    const double binWidth = sampleRate / n;
    const double widthFactor = std::pow(2.0, 1.0 / 36.0) - 1.0;

    resolution.bands.resize(static_cast<size_t>(harmonic::harmonics * harmonic::bins));
    for (std::int64_t h = 0; h < harmonic::harmonics; ++h)
        for (std::int64_t k = 0; k < harmonic::bins; ++k)
        {
            const double pitch = 21.0 + static_cast<double>(k / 3) + (static_cast<double>(k % 3) - 1.0) / 3.0;
            const double centre = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
            const double target = centre * harmonicMultipliers[static_cast<size_t>(h)];
            const double halfWidth = std::max(binWidth, target * widthFactor);
            // Bins outside this span have weight 0 and change neither the sum nor the band.
            const auto low = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor((target - halfWidth) / binWidth)));
            const auto high = std::min<std::int32_t>(lastBin, static_cast<std::int32_t>(std::ceil((target + halfWidth) / binWidth)));
            std::vector<double> weights;
            std::int32_t first = -1;
            std::int32_t last = -1;
            double sum = 0.0;
            for (std::int32_t j = low; j <= high; ++j)
            {
                const double weight = std::max(0.0, 1.0 - std::abs(j * binWidth - target) / halfWidth);
                sum += weight;
                if (weight > 0.0)
                {
                    if (first < 0)
                        first = j;
                    last = j;
                }
            }
            HarmonicBand& band = resolution.bands[static_cast<size_t>(h * harmonic::bins + k)];
            if (target < sampleRate / 2 - binWidth && sum > 0.0)
            {
                band.firstBin = first;
                const double divisor = std::max(sum, 1e-12);
                for (std::int32_t j = first; j <= last; ++j)
                {
                    const double weight = std::max(0.0, 1.0 - std::abs(j * binWidth - target) / halfWidth);
                    band.weights.push_back(static_cast<double>(static_cast<float>(weight / divisor)));
                }
            }
        }

    resolution.window.resize(static_cast<size_t>(n));
    double windowSum = 0.0;
    for (std::int32_t i = 0; i < n; ++i)
    {
        resolution.window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
        windowSum += resolution.window[static_cast<size_t>(i)];
    }
    resolution.scale = 2.0 / windowSum;

    resolution.twiddles.resize(static_cast<size_t>(n / 2));
    for (std::int32_t k = 0; k < n / 2; ++k)
        resolution.twiddles[static_cast<size_t>(k)] = {std::cos(-2.0 * pi * k / n), std::sin(-2.0 * pi * k / n)};

    std::int32_t bits = 0;
    while ((1 << bits) < n)
        ++bits;
    resolution.bitReverse.resize(static_cast<size_t>(n));
    for (std::int32_t j = 0; j < n; ++j)
    {
        std::int32_t reversed = 0;
        for (std::int32_t b = 0; b < bits; ++b)
            reversed |= ((j >> b) & 1) << (bits - 1 - b);
        resolution.bitReverse[static_cast<size_t>(j)] = reversed;
    }
    return resolution;
}

const std::array<Resolution, 3>& harmonicFilterbank()
{
    static const std::array<Resolution, 3> filterbank{buildHarmonicFilterbank(fftSizes[0]),
                                                      buildHarmonicFilterbank(fftSizes[1]),
                                                      buildHarmonicFilterbank(fftSizes[2])};
    return filterbank;
}

void fftInPlace(std::complex<double>* x, const Resolution& resolution)
{
    const std::int32_t n = resolution.fftSize;
    for (std::int32_t j = 0; j < n; ++j)
    {
        const std::int32_t r = resolution.bitReverse[static_cast<size_t>(j)];
        if (j < r)
            std::swap(x[j], x[r]);
    }
    double* data = reinterpret_cast<double*>(x); // std::complex<double> is two doubles, real first
    const std::complex<double>* twiddles = resolution.twiddles.data();
    for (std::int32_t length = 2; length <= n; length *= 2)
    {
        const std::int32_t stride = n / length;
        const std::int32_t half = length / 2;
        // Same butterflies in either loop order; the twiddle stays in registers across the inner loop.
        for (std::int32_t i = 0; i < half; ++i)
        {
            const double tr = twiddles[stride * i].real();
            const double ti = twiddles[stride * i].imag();
            for (std::int32_t start = 0; start < n; start += length)
            {
                double* u = data + 2 * (start + i);
                double* w = data + 2 * (start + i + half);
                const double vr = w[0] * tr - w[1] * ti;
                const double vi = w[0] * ti + w[1] * tr;
                const double ur = u[0];
                const double ui = u[1];
                u[0] = ur + vr;
                u[1] = ui + vi;
                w[0] = ur - vr;
                w[1] = ui - vi;
            }
        }
    }
}

namespace
{

// Frames per piece of work: a multiple of the batch's four frame pairs, so that the frames are paired as in
// one pass over all of them.
constexpr std::int64_t framesPerPiece = 48;
constexpr std::int64_t piecesPerResolution = (harmonic::frames + framesPerPiece - 1) / framesPerPiece;

float* featureRow(float* features, std::int64_t channel, std::int64_t frame)
{
    return features + (channel * harmonic::frames + frame) * harmonic::bins;
}

void fluxChannels(float* features)
{
    using namespace harmonic;
    for (std::int64_t r = 0; r < 3; ++r)
        for (std::int64_t e = 0; e < frames; ++e)
        {
            const float* current = featureRow(features, r * harmonics + 1, e);
            const float* previous = e > 0 ? featureRow(features, r * harmonics + 1, e - 1) : nullptr;
            float* flux = featureRow(features, 24 + r, e);
            for (std::int64_t k = 0; k < bins; ++k)
                flux[k] = std::max(0.0f, current[k] - (previous ? previous[k] : 0.0f));
        }
}

} // namespace

std::vector<float> harmonicFeatures(const std::int16_t* tile)
{
    return harmonicFeatures(tile, 1);
}

std::vector<float> harmonicFeatures(const std::int16_t* tile, int threads)
{
    std::vector<float> features;
    harmonicFeaturesInto(features, tile, threads);
    return features;
}

void harmonicFeaturesInto(std::vector<float>& features, const std::int16_t* tile, int threads)
{
    features.resize(static_cast<size_t>(harmonic::tileFeatures));
    harmonicFeaturesInto(features.data(), tile, threads);
}

void harmonicFeaturesInto(float* features, const std::int16_t* tile, int threads)
{
    using namespace harmonic;
    harmonicFilterbank(); // built before any helper thread reads it
    // No clearing first: the batches write every harmonic channel of every frame and bin, the flux every
    // flux channel, and a cleared 20 MB buffer would be written twice on every tile.
    const std::vector<double> scaled = scaledTile(tile);
    constexpr auto pieces = static_cast<std::size_t>(3 * piecesPerResolution);
    // Every scratch is allocated here, so that a helper thread has nothing left that could throw.
    std::vector<BatchScratch> scratches(static_cast<size_t>(sharingThreads(pieces, threads)));
    // Pieces in order of resolution: the 4,096-point ones, the dearest, are taken first.
    shareWork(pieces, threads,
              [&](int worker, std::size_t item)
              {
                  const auto piece = static_cast<std::int64_t>(item);
                  const std::int64_t first = (piece % piecesPerResolution) * framesPerPiece;
                  harmonicBatchFrames(features, scaled.data(), piece / piecesPerResolution, first,
                                      std::min(frames, first + framesPerPiece),
                                      scratches[static_cast<size_t>(worker)]);
              });
    fluxChannels(features);
}

namespace
{

constexpr std::int64_t decimationReach = HalfRateInt16::reach;
static_assert(decimationTaps.size() == decimationReach + 1);

// A sum of the filter's products as a 16-bit sample: rounded to the nearest, NaN as 0, clamped.
std::int16_t toSample(float y)
{
    float value = std::nearbyint(y * 32768.0f);
    if (std::isnan(value))
        value = 0.0f;
    value = std::clamp(value, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(value);
}

// Output sample j of the half-rate signal from x[2j - 20] .. x[2j + 20], centre pointing at x[2j]; samples
// beyond the signal's ends are read as zeros, which add nothing to the sum.
std::int16_t decimated(const float* centre)
{
    float y = 0.0f;
    for (std::int64_t k = -decimationReach; k <= decimationReach; ++k)
        y += decimationTaps[static_cast<std::size_t>(std::abs(k))] * centre[k];
    return toSample(y);
}

// Outputs decimated a block at a time: each lane of four-wide float arithmetic sums one output's products in
// the order decimated() does, with the same single-precision steps, so the samples are the same bits; the
// block's outputs are independent, so their sums no longer wait for each other one tap at a time.
constexpr int floatLanes = lanes::width;
constexpr int blockVectors = 8;
constexpr std::int64_t blockOutputs = floatLanes * blockVectors;

// Outputs j .. j + blockOutputs - 1 from centre = &x[2j] on: x[2j - 20] .. x[2j + 2 blockOutputs + 18].
void decimatedBlock(const float* centre, std::int16_t* target)
{
    // Output j + l reads x[2(j + l) + k]: for even k the evens below from (k + 20) / 2 + l on, for odd k the
    // odds from (k + 19) / 2 + l on.
    constexpr std::int64_t evenCount = blockOutputs + decimationReach;
    float evens[evenCount];
    float odds[evenCount - 1];
    const float* first = centre - decimationReach;
    for (std::int64_t m = 0; m < evenCount; ++m)
        evens[m] = first[2 * m];
    for (std::int64_t m = 0; m + 1 < evenCount; ++m)
        odds[m] = first[2 * m + 1];
    lanes::Floats sums[blockVectors] = {};
    for (std::int64_t k = -decimationReach; k <= decimationReach; ++k)
    {
        const float tap = decimationTaps[static_cast<std::size_t>(std::abs(k))];
        const lanes::Floats taps = {tap, tap, tap, tap};
        const float* source = (k + decimationReach) % 2 == 0 ? evens + (k + decimationReach) / 2
                                                              : odds + (k + decimationReach - 1) / 2;
        for (int v = 0; v < blockVectors; ++v)
        {
            lanes::Floats samples;
            std::memcpy(&samples, source + v * floatLanes, sizeof samples);
            sums[v] = sums[v] + taps * samples;
        }
    }
    for (int v = 0; v < blockVectors; ++v)
        for (int l = 0; l < floatLanes; ++l)
            target[v * floatLanes + l] = toSample(sums[v][l]);
}

} // namespace

std::vector<std::int16_t> toInt16(const float* samples, std::size_t count)
{
    HalfRateInt16 converter;
    converter.reserve(count);
    // In blocks, so that the converter never holds a copy of the whole signal.
    constexpr std::size_t block = 65536;
    for (std::size_t first = 0; first < count; first += block)
        converter.add(samples + first, std::min(block, count - first));
    return std::move(converter).finish();
}

void HalfRateInt16::reserve(std::size_t count) { out.reserve((count + 1) / 2); }

void HalfRateInt16::add(const float* samples, std::size_t count)
{
    held.insert(held.end(), samples, samples + count);
    received += static_cast<std::int64_t>(count);
    emit(received);
}

std::vector<std::int16_t> HalfRateInt16::finish() &&
{
    const std::int64_t length = (received + 1) / 2;
    held.insert(held.end(), static_cast<std::size_t>(2 * decimationReach + 1), 0.0f);
    emit(2 * length - 1 + decimationReach + 1);
    return std::move(out);
}

void HalfRateInt16::emit(std::int64_t readable)
{
    const RoundToNearest rounding;
    std::int64_t j = static_cast<std::int64_t>(out.size());
    // Every output j with 2j + reach below `readable`.
    const std::int64_t end = std::max(j, (readable - decimationReach + 1) / 2);
    out.resize(static_cast<std::size_t>(end));
    for (; j + blockOutputs <= end; j += blockOutputs)
        decimatedBlock(held.data() + (2 * j - heldFirst), out.data() + j);
    for (; j < end; ++j)
        out[static_cast<std::size_t>(j)] = decimated(held.data() + (2 * j - heldFirst));
    // What the next output reads first stays; the rest goes.
    const std::int64_t keepFrom = 2 * j - decimationReach;
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(keepFrom - heldFirst));
    heldFirst = keepFrom;
}

} // namespace nurvo
