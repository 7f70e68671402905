/*
 * Computes harmonic features for up to eight frames at once by packing two real frames into one
 * complex FFT and four such FFTs into the lanes of each vector. A tile goes through scaledTile
 * once, then harmonicBatchFrames picks an instruction-set variant that runs load, transform,
 * magnitudes and band sums for each batch. The steps pass data only through the caller's
 * BatchScratch, each reading what the one before it left, so their order is fixed and two
 * concurrent calls need separate scratches. The tables are shared, built once and read-only
 * afterwards.
 */
#include "engine/analysis/HarmonicBatch.h"

#include "engine/analysis/HarmonicFeatures.h"
#include "engine/analysis/LaneMath.h"

#include <algorithm>
#include <array>
#include <cassert>

// As in LaneMath.h: the four-wide helpers below are always inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace nurvo
{
namespace
{

using lanes::broadcast;
using lanes::Doubles;
using lanes::load;
using lanes::store;
constexpr int width = lanes::width;
// Upper bound on fftSize for every resolution used here: BatchScratch is sized from it, and
// batchLead in the header is half of it.
constexpr std::int64_t largestFft = 4096;

// One resolution's tables in the form the batches read them: each stage's twiddles side by side, and the
// bands as flat spans of one weight array.
struct BatchPlan
{
    // Points at the caller's Resolution, which must outlive the plan; window, bitReverse and scale
    // are still read through it.
    const Resolution* resolution = nullptr;
    std::vector<double> stageReal, stageImaginary; // stage of length 2^s at offset 2^(s-1) - 1
    // One entry per band, indexed h * bins + k, so the filterbank's bands have to be ordered
    // harmonic by harmonic.
    std::vector<std::int32_t> bandFirst, bandCount, bandOffset;
    std::vector<double> weights;

    explicit BatchPlan(const Resolution& r) : resolution(&r)
    {
        const std::int32_t n = r.fftSize;
        for (std::int32_t length = 2; length <= n; length *= 2)
            for (std::int32_t i = 0; i < length / 2; ++i)
            {
                // A stage of a given length uses every (n / length)-th entry of the full table.
                // With n = 1024 and length = 8 the step is 128, so entries 0, 128, 256 and 384
                // land at offsets 3 to 6, right after the 1 + 2 entries of the shorter stages. The
                // transform can then read its twiddles with stride one.
                stageReal.push_back(r.twiddles[static_cast<std::size_t>(n / length * i)].real());
                stageImaginary.push_back(r.twiddles[static_cast<std::size_t>(n / length * i)].imag());
            }
        for (const HarmonicBand& band : r.bands)
        {
            bandFirst.push_back(band.firstBin);
            bandCount.push_back(static_cast<std::int32_t>(band.weights.size()));
            // Taken before the insert below, so it is where this band's weights start. An empty
            // band gets the same offset as the band after it, which is harmless because its count
            // of 0 keeps it from being read.
            bandOffset.push_back(static_cast<std::int32_t>(weights.size()));
            weights.insert(weights.end(), band.weights.begin(), band.weights.end());
        }
    }
};

// Indexed by resolution r. The function-local static makes the first call build the plans exactly
// once, even when several threads arrive together.
const std::array<BatchPlan, 3>& batchPlans()
{
    static const std::array<BatchPlan, 3> plans{BatchPlan(harmonicFilterbank()[0]),
                                                BatchPlan(harmonicFilterbank()[1]),
                                                BatchPlan(harmonicFilterbank()[2])};
    return plans;
}

// Second half of a 4 x 4 transpose: row 0 joins the lower halves of the two inputs, row 1 the
// upper halves. From (a0 b0 a2 b2) and (c0 d0 c2 d2), row 0 gives a0 b0 c0 d0 and row 1 gives a2
// b2 c2 d2.
NURVO_LANE_INLINE Doubles transposeRow(Doubles low, Doubles high, int row)
{
    return row == 0 ? __builtin_shufflevector(low, high, 0, 1, 4, 5)
                    : __builtin_shufflevector(low, high, 2, 3, 6, 7);
}

// Windowed frames in bit-reversed order: lane p holds pair p as real (first frame) and imaginary (second).
// Four samples of each lane at a time, turned into four rows of lanes.
NURVO_LANE_INLINE void loadLanes(const double* const sources[width], const double* window,
                                 const std::int32_t* bitReverse, std::int64_t n, double* out)
{
    // Takes four samples per step, so n must be a multiple of four.
    for (std::int64_t i = 0; i < n; i += width)
    {
        const Doubles w = load(window + i);
        Doubles columns[width];
        // A null source marks an idle lane. It is filled with zeros, so a batch of fewer than four
        // pairs runs through the same arithmetic without reading samples that don't exist.
        for (int p = 0; p < width; ++p)
            columns[p] = sources[p] ? load(sources[p] + i) * w : broadcast(0.0);
        // Interleaves lanes 0 and 1: samples 0 and 2 go to the evens, samples 1 and 3 to the odds.
        // That is why transposeRow's row 1 yields samples i + 2 and i + 3 below.
        const Doubles evens01 = __builtin_shufflevector(columns[0], columns[1], 0, 4, 2, 6);
        const Doubles odds01 = __builtin_shufflevector(columns[0], columns[1], 1, 5, 3, 7);
        const Doubles evens23 = __builtin_shufflevector(columns[2], columns[3], 0, 4, 2, 6);
        const Doubles odds23 = __builtin_shufflevector(columns[2], columns[3], 1, 5, 3, 7);
        // Each row goes straight to its bit-reversed place, so the transform needs no separate
        // swapping pass. Since bitReverse is a permutation, all n rows are overwritten and nothing
        // from an earlier batch survives.
        store(out + bitReverse[i] * width, transposeRow(evens01, evens23, 0));
        store(out + bitReverse[i + 1] * width, transposeRow(odds01, odds23, 0));
        store(out + bitReverse[i + 2] * width, transposeRow(evens01, evens23, 1));
        store(out + bitReverse[i + 3] * width, transposeRow(odds01, odds23, 1));
    }
}

NURVO_LANE_INLINE void loadPairs(const BatchPlan& plan, const double* scaled, std::int64_t firstFrame,
                                 int pairs, BatchScratch& scratch)
{
    const Resolution& resolution = *plan.resolution;
    const std::int64_t n = resolution.fftSize;
    // Entries from pairs onwards stay null, which loadLanes reads as idle lanes.
    const double* firsts[width] = {};
    const double* seconds[width] = {};
    for (int p = 0; p < pairs; ++p)
    {
        // Centres the window on sample frame * frameHop. For frame 0 and n = 4096 the start is
        // index 2048 - 2048 = 0, the very beginning of the scaled buffer; for n = 512 it is 1792.
        firsts[p] = scaled + batchLead + (firstFrame + 2 * p) * harmonic::frameHop - n / 2;
        seconds[p] = firsts[p] + harmonic::frameHop;
    }
    loadLanes(firsts, resolution.window.data(), resolution.bitReverse.data(), n, scratch.real.data());
    loadLanes(seconds, resolution.window.data(), resolution.bitReverse.data(), n, scratch.imaginary.data());
}

// Four independent complex numbers, one per lane.
struct Complex
{
    Doubles re, im;
};

// The position counts rows of four lanes, not doubles; the multiplication by width happens here.
NURVO_LANE_INLINE Complex loadComplex(const double* re, const double* im, std::int64_t at)
{
    return {load(re + at * width), load(im + at * width)};
}

NURVO_LANE_INLINE void storeComplex(double* re, double* im, std::int64_t at, Complex value)
{
    store(re + at * width, value.re);
    store(im + at * width, value.im);
}

// One radix-2 butterfly of the transform: u + v x t and u - v x t with t = (tr, ti).
NURVO_LANE_INLINE void butterfly(Complex& u, Complex& v, Doubles tr, Doubles ti)
{
    const Doubles vr = v.re * tr - v.im * ti;
    const Doubles vi = v.re * ti + v.im * tr;
    // v has to be written first: both results need the old u, which the next line overwrites.
    v = {u.re - vr, u.im - vi};
    u = {u.re + vr, u.im + vi};
}

// The stages of fftInPlace with the same butterflies and twiddles, two stages per sweep through the data
// where they pair up: a butterfly of the second stage reads only outputs of the first stage's butterflies on
// the same four values, which stay in registers between the two.
NURVO_LANE_INLINE void transform(const BatchPlan& plan, BatchScratch& scratch)
{
    const std::int64_t n = plan.resolution->fftSize;
    double* re = scratch.real.data();
    double* im = scratch.imaginary.data();
    const double* stageReal = plan.stageReal.data();
    const double* stageImaginary = plan.stageImaginary.data();
    std::int64_t length = 2;
    std::int64_t stages = 0;
    while ((std::int64_t{1} << stages) < n)
        ++stages;
    // The main loop consumes stages in twos, so an odd count needs one stage done alone first. n =
    // 512 has nine: length 2 here, then 4+8, 16+32, 64+128 and 256+512. n = 4096 has twelve and
    // skips this. Without it the last sweep would run a stage longer than n and go past the data.
    if (stages % 2 == 1)
    {
        const Doubles tr = broadcast(stageReal[0]);
        const Doubles ti = broadcast(stageImaginary[0]);
        for (std::int64_t start = 0; start < n; start += 2)
        {
            Complex u = loadComplex(re, im, start);
            Complex v = loadComplex(re, im, start + 1);
            butterfly(u, v, tr, ti);
            storeComplex(re, im, start, u);
            storeComplex(re, im, start + 1, v);
        }
        length = 4;
    }
    for (; length <= n; length *= 4)
    {
        const std::int64_t half = length / 2;
        // The stage of this length starts at half - 1 in the twiddle arrays, and the next one,
        // twice as long, at length - 1.
        const double* firstReal = stageReal + half - 1;
        const double* firstImaginary = stageImaginary + half - 1;
        const double* secondReal = stageReal + length - 1;
        const double* secondImaginary = stageImaginary + length - 1;
        // A block covers one butterfly group of the second stage, which is two groups of the first
        // stage side by side.
        for (std::int64_t start = 0; start < n; start += 2 * length)
            for (std::int64_t i = 0; i < half; ++i)
            {
                const std::int64_t a = start + i;
                Complex x0 = loadComplex(re, im, a);
                Complex x1 = loadComplex(re, im, a + half);
                Complex x2 = loadComplex(re, im, a + length);
                Complex x3 = loadComplex(re, im, a + length + half);
                const Doubles tr = broadcast(firstReal[i]);
                const Doubles ti = broadcast(firstImaginary[i]);
                // Both first-stage butterflies sit at position i of their own group and so share a
                // twiddle. In the second stage x0 and x2 are at position i, but x1 and x3 are at i
                // + half and need the twiddle from there.
                butterfly(x0, x1, tr, ti);
                butterfly(x2, x3, tr, ti);
                butterfly(x0, x2, broadcast(secondReal[i]), broadcast(secondImaginary[i]));
                butterfly(x1, x3, broadcast(secondReal[i + half]), broadcast(secondImaginary[i + half]));
                storeComplex(re, im, a, x0);
                storeComplex(re, im, a + half, x1);
                storeComplex(re, im, a + length, x2);
                storeComplex(re, im, a + length + half, x3);
            }
    }
}

// Each pair's two magnitude spectra, separated by the symmetry of real signals' spectra.
NURVO_LANE_INLINE void magnitudes(const BatchPlan& plan, BatchScratch& scratch)
{
    const std::int64_t n = plan.resolution->fftSize;
    const Doubles scale = broadcast(plan.resolution->scale);
    const Doubles half = broadcast(0.5);
    const double* re = scratch.real.data();
    const double* im = scratch.imaginary.data();
    // Bins 0 to n / 2 suffice, because a real signal's remaining bins mirror them.
    for (std::int64_t j = 0; j <= n / 2; ++j)
    {
        // For j = 0 a plain n - j would read one row past the transform. Otherwise, with n = 512,
        // bin 1 pairs with 511 and bin 256 with itself.
        const std::int64_t mirror = j == 0 ? 0 : n - j; // (n - j) mod n, without a division
        const Doubles xr = load(re + j * width);
        const Doubles xi = load(im + j * width);
        const Doubles yr = load(re + mirror * width);
        // Negated so that (yr, yi) is the conjugate of the mirrored bin.
        const Doubles yi = -load(im + mirror * width);
        // With Z the packed spectrum and Y its mirrored conjugate, the first frame is (Z + Y) / 2
        // and the second (Z - Y) / 2i. Dividing by i only swaps the parts and flips a sign, which
        // the magnitude ignores, hence the swapped arguments on the next line.
        store(scratch.first.data() + j * width, lanes::hypot(half * (xr + yr), half * (xi + yi)) * scale);
        store(scratch.second.data() + j * width, lanes::hypot(half * (xi - yi), half * (xr - yr)) * scale);
    }
}

// Adds the band's weighted magnitudes to the two sums, in the band's order.
NURVO_LANE_INLINE void addBand(const double* a, const double* b, const double* weights, std::int32_t from,
                               std::int32_t to, Doubles& energyA, Doubles& energyB)
{
    for (std::int32_t l = from; l < to; ++l)
    {
        const Doubles weight = broadcast(weights[l]);
        energyA = energyA + load(a + l * width) * weight;
        energyB = energyB + load(b + l * width) * weight;
    }
}

// Turns the magnitudes into log features, one harmonic at a time, and writes them out frame by
// frame. energies and values are reused for each harmonic, so its rows must be copied out before
// the next one starts.
NURVO_LANE_INLINE void bandEnergies(const BatchPlan& plan, BatchScratch& scratch, float* features,
                                    std::int64_t r, std::int64_t firstFrame, int pairs)
{
    using namespace harmonic;
    const double* first = scratch.first.data();
    const double* second = scratch.second.data();
    double* energies = scratch.energies.data(); // one harmonic's bins: first frames, then second frames
    float* values = scratch.values.data();
    const lanes::LogCentre* centres = lanes::logCentres();
    const Doubles floor = broadcast(1e-4);
    // The feature of a band whose energy is just the floor: (ln 0.0001 + 4.6) / 2.5, about -1.844.
    static const float emptyBand = static_cast<float>((std::log(1e-4) + 4.6) / 2.5);
    for (std::int64_t h = 0; h < harmonics; ++h)
    {
        // Bands are taken in pairs, so bins must be even for counts[k + 1] to stay within this
        // harmonic.
        const std::int32_t* counts = plan.bandCount.data() + h * bins;
        // Two bands at a time: four independent sums keep the adder busy.
        for (std::int64_t k = 0; k < bins; k += 2)
        {
            Doubles sums[2][2];
            const double* a[2];
            const double* b[2];
            const double* weights[2];
            for (int q = 0; q < 2; ++q)
            {
                const auto band = static_cast<std::size_t>(h * bins + k + q);
                weights[q] = plan.weights.data() + plan.bandOffset[band];
                a[q] = first + static_cast<std::int64_t>(plan.bandFirst[band]) * width;
                b[q] = second + static_cast<std::int64_t>(plan.bandFirst[band]) * width;
                sums[q][0] = broadcast(0.0);
                sums[q][1] = broadcast(0.0);
            }
            // The shared loop stops at the shorter band and addBand finishes the longer one. With
            // 5 and 8 weights, the loop covers 0 to 4, the first addBand does nothing and the
            // second adds 5 to 7. Each sum still adds its terms in ascending order, which matters
            // because reordering floating-point additions can change the last bits.
            const std::int32_t common = std::min(counts[k], counts[k + 1]);
            for (std::int32_t l = 0; l < common; ++l)
            {
                const Doubles w0 = broadcast(weights[0][l]);
                const Doubles w1 = broadcast(weights[1][l]);
                sums[0][0] = sums[0][0] + load(a[0] + l * width) * w0;
                sums[0][1] = sums[0][1] + load(b[0] + l * width) * w0;
                sums[1][0] = sums[1][0] + load(a[1] + l * width) * w1;
                sums[1][1] = sums[1][1] + load(b[1] + l * width) * w1;
            }
            for (int q = 0; q < 2; ++q)
            {
                addBand(a[q], b[q], weights[q], common, counts[k + q], sums[q][0], sums[q][1]);
                // The floor keeps the logarithm's argument above zero for silent input.
                store(energies + (k + q) * width, sums[q][0] + floor);
                store(energies + (bins + k + q) * width, sums[q][1] + floor);
            }
        }
        // The logs apart from the sums, so that independent ones overlap; an empty band is the floor.
        for (std::int64_t i = 0; i < 2 * bins; ++i)
            if (counts[i % bins] == 0)
                std::fill_n(values + i * width, width, emptyBand);
            else
                lanes::logFeature(load(energies + i * width), values + i * width, centres);
        // features is laid out by channel (r * harmonics + h), then frame, then bin, so row is the
        // batch's first frame in this channel.
        float* row = features + ((r * harmonics + h) * frames + firstFrame) * bins;
        for (int p = 0; p < pairs; ++p)
            for (std::int64_t k = 0; k < bins; ++k)
            {
                // Undoes the interleaving: lane p becomes frames 2p and 2p + 1 of the batch. Lanes
                // from pairs onwards are dropped, so idle ones never reach the output.
                row[(2 * p) * bins + k] = values[k * width + p];
                row[(2 * p + 1) * bins + k] = values[(bins + k) * width + p];
            }
    }
}

// Shared body of both variants. It is inlined into each of them, and so is compiled for the
// instruction set of the function that calls it.
NURVO_LANE_INLINE void framesBody(float* features, const double* scaled, std::int64_t r,
                                  std::int64_t firstFrame, std::int64_t endFrame, BatchScratch& scratch)
{
    const BatchPlan& plan = batchPlans()[static_cast<std::size_t>(r)];
    for (std::int64_t e = firstFrame; e < endFrame; e += 2 * width)
    {
        // Rounds up to whole pairs. For frames 0 to 13 (end excluded) the second batch starts at 8
        // and has (13 - 8 + 1) / 2 = 3 pairs, so it also writes frame 13. Work split between
        // threads must therefore be cut at even frames, or two pieces would write the same frame.
        const int pairs = static_cast<int>(std::min<std::int64_t>(width, (endFrame - e + 1) / 2));
        loadPairs(plan, scaled, e, pairs, scratch);
        transform(plan, scratch);
        magnitudes(plan, scratch);
        bandEnergies(plan, scratch, features, r, e, pairs);
    }
}

#if defined(__x86_64__)
// Enables AVX2 but not FMA: a fused multiply-add rounds once instead of twice and could make the
// features differ from the baseline's. Must run only after the CPU check in harmonicBatchFrames.
__attribute__((target("avx2"))) void framesAvx2(float* features, const double* scaled, std::int64_t r,
                                                std::int64_t firstFrame, std::int64_t endFrame,
                                                BatchScratch& scratch)
{
    framesBody(features, scaled, r, firstFrame, endFrame, scratch);
}
#endif

void framesBaseline(float* features, const double* scaled, std::int64_t r, std::int64_t firstFrame,
                    std::int64_t endFrame, BatchScratch& scratch)
{
    framesBody(features, scaled, r, firstFrame, endFrame, scratch);
}

} // namespace

// Sized for the largest transform, so one scratch serves every resolution; smaller ones use just
// the front of each buffer. The magnitudes need n / 2 + 1 rows, and the band buffers hold bins
// rows for first frames followed by bins for second frames.
BatchScratch::BatchScratch()
    : real(static_cast<std::size_t>(largestFft * width)),
      imaginary(static_cast<std::size_t>(largestFft * width)),
      first(static_cast<std::size_t>((largestFft / 2 + 1) * width)),
      second(static_cast<std::size_t>((largestFft / 2 + 1) * width)),
      energies(static_cast<std::size_t>(2 * harmonic::bins * width)),
      values(static_cast<std::size_t>(2 * harmonic::bins * width))
{
}

// Reads exactly tileSamples values from tile. The zeros on both sides let windows that overhang
// the tile's ends be read without bounds checks.
std::vector<double> scaledTile(const std::int16_t* tile)
{
    // Room for the widest window around the first and last frames, and the second frame of the last pair.
    std::vector<double> scaled(
        static_cast<std::size_t>(harmonic::tileSamples + 2 * batchLead + harmonic::frameHop), 0.0);
    // Dividing by a power of two is exact in double: -32768 becomes -1.0 and 16384 becomes 0.5.
    for (std::int64_t s = 0; s < harmonic::tileSamples; ++s)
        scaled[static_cast<std::size_t>(s + batchLead)] = tile[s] / 32768.0;
    return scaled;
}

// An empty range writes nothing. The scratch needs no clearing between calls, whatever resolution
// it served before.
void harmonicBatchFrames(float* features, const double* scaled, std::int64_t r, std::int64_t firstFrame,
                         std::int64_t endFrame, BatchScratch& scratch)
{
    assert(firstFrame % 2 == 0 && r >= 0 && r < 3);
    // Builds the tables before a variant is entered, so that framesBody's own call merely fetches
    // them.
    batchPlans();
#if defined(__x86_64__)
    // The CPU is queried once per process, and later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
    {
        framesAvx2(features, scaled, r, firstFrame, endFrame, scratch);
        return;
    }
#endif
    framesBaseline(features, scaled, r, firstFrame, endFrame, scratch);
}

} // namespace nurvo
