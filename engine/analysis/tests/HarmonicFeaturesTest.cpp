/*
 * Checks the harmonic features computed from a tile of 16-bit samples, and the half-rate
 * conversion that turns float audio into such samples. Simple signals with known answers, such as
 * silence and sines, fix the layout and the scale. Then plainFeatures and plainInt16 restate the
 * calculations in slow, direct form, and the results must agree bit for bit. The same exactness is
 * asked of the features shared among threads and of the conversion fed in pieces, so a change that
 * alters the order of floating-point operations can fail here.
 */
#include "engine/analysis/HarmonicFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace nurvo
{
namespace
{

using namespace harmonic;

// The features lie flat, channel by channel, then frame by frame, then bin by bin. With 27
// channels, 690 frames and 264 bins that makes 4,918,320 values. Indices are not checked.
float feature(const std::vector<float>& features, std::int64_t channel, std::int64_t frame, std::int64_t bin)
{
    return features[static_cast<size_t>((channel * frames + frame) * bins + bin)];
}

// The strict comparison lets the lowest bin win a tie.
std::int64_t loudestBin(const std::vector<float>& features, std::int64_t channel, std::int64_t frame)
{
    std::int64_t best = 0;
    for (std::int64_t k = 1; k < bins; ++k)
        if (feature(features, channel, frame, k) > feature(features, channel, frame, best))
            best = k;
    return best;
}

// Amplitude 1 is full scale at 22,050 samples per second; anything above 1 would leave the range
// of the 16-bit cast.
std::vector<std::int16_t> sineTile(double frequency, double amplitude)
{
    std::vector<std::int16_t> tile(static_cast<size_t>(tileSamples));
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / 22050.0)));
    return tile;
}

TEST(HarmonicFeatures, SilentTileGivesTheFloorAndNoFlux)
{
    const std::vector<std::int16_t> tile(static_cast<size_t>(tileSamples), 0);
    const std::vector<float> features = harmonicFeatures(tile.data());
    ASSERT_EQ(features.size(), 4918320u);
    // With no energy only the 1e-4 inside the logarithm remains: (-9.2103 + 4.6) / 2.5 is about
    // -1.844. That term also keeps the logarithm finite.
    const float silence = static_cast<float>((std::log(1e-4) + 4.6) / 2.5);
    EXPECT_NEAR(silence, -1.8441361f, 1e-6f);
    // Channels 0 to 23 hold three resolutions of eight harmonics; 24 to 26 hold the flux. The
    // steps of 37 and 7 sample the grid to keep the number of checks down.
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t e = 0; e < frames; e += 37)
            for (std::int64_t k = 0; k < bins; k += 7)
                EXPECT_EQ(feature(features, c, e, k), c < 24 ? silence : 0.0f) << c << " " << e << " " << k;
}

TEST(HarmonicFeatures, SineLandsOnItsBinInEveryHarmonicChannel)
{
    // MIDI 57, 69 and 81: the fundamental channel peaks at bin 3p + 1, multiplier h at the bin of f / h.
    for (const int pitch : {57, 69, 81})
    {
        SCOPED_TRACE(pitch);
        const double frequency = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
        const std::vector<float> features = harmonicFeatures(sineTile(frequency, 0.5).data());
        // Three bins per semitone, counted from pitch 21: pitch 69 gives 3 * 48 + 1 = 145.
        const std::int64_t bin = 3 * (pitch - 21) + 1;
        for (std::int64_t r = 0; r < 3; ++r)
        {
            // Channel r * 8 + 1 is multiplier 1 at resolution r. The 4096-point transform must hit
            // the bin exactly; the shorter ones have coarser frequency steps, up to about 43 Hz at
            // 512 points, and may be off by 6 bins, two semitones. Frame 345 is the middle of the
            // tile, away from the edges.
            EXPECT_NEAR(static_cast<double>(loudestBin(features, r * 8 + 1, 345)), static_cast<double>(bin), r == 0 ? 0 : 6);
            EXPECT_GT(feature(features, r * 8 + 1, 345, bin), 1.0f); // amplitude 0.5: (ln 0.5 + 4.6) / 2.5
        }
        EXPECT_EQ(loudestBin(features, 0, 345), bin + 36); // multiplier 0.5 reads one octave up
        EXPECT_EQ(loudestBin(features, 2, 345), bin - 36); // multiplier 2 reads one octave down
        // The onset at sample 0 shows as flux in the first frames only.
        EXPECT_GT(feature(features, 24, 0, bin), 1.0f);
        EXPECT_EQ(feature(features, 24, 345, bin), 0.0f);
    }
}

TEST(HarmonicFeatures, FftMatchesTheDirectTransform)
{
    const Resolution resolution = buildHarmonicFilterbank(512);
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::complex<double>> x(512);
    for (auto& v : x)
        v = {value(random), value(random)};
    // The transform overwrites its input, so x is kept for the direct sum.
    std::vector<std::complex<double>> y = x;
    fftInPlace(y.data(), resolution);
    for (int k : {0, 1, 37, 255, 256, 511})
    {
        std::complex<double> direct = 0.0;
        // Fixes the convention: a negative exponent and no scaling by the length.
        for (int n = 0; n < 512; ++n)
            direct += x[static_cast<size_t>(n)] * std::polar(1.0, -2.0 * M_PI * k * n / 512.0);
        EXPECT_NEAR(std::abs(y[static_cast<size_t>(k)] - direct), 0.0, 1e-9) << k;
    }
}

TEST(HarmonicFeatures, FilterbankBandsAndTables)
{
    const std::array<Resolution, 3>& filterbank = harmonicFilterbank();
    EXPECT_EQ(filterbank[0].fftSize, 4096);
    EXPECT_EQ(filterbank[1].fftSize, 1024);
    EXPECT_EQ(filterbank[2].fftSize, 512);
    for (const Resolution& r : filterbank)
    {
        // Eight multipliers times 264 bins, stored multiplier by multiplier.
        ASSERT_EQ(r.bands.size(), 2112u);
        // Reversing the bits moves the lowest to the top: for 512 points, index 1 goes to 256.
        EXPECT_EQ(r.bitReverse[1], r.fftSize / 2);
        EXPECT_NEAR(r.scale, 2.0 / (r.fftSize / 2.0), 1e-12);
        // The highest fundamental (4,267 Hz): multipliers 3 and above lie beyond the band limit.
        EXPECT_FALSE(r.bands[1 * 264 + 263].weights.empty());
        for (int h = 3; h < 8; ++h)
            EXPECT_TRUE(r.bands[static_cast<size_t>(h * 264 + 263)].weights.empty()) << h;
        // The weights of a band add up to 1, so its energy is a weighted mean of the magnitudes
        // and does not grow with the band's width.
        double sum = 0.0;
        for (double w : r.bands[1 * 264 + 100].weights)
            sum += w;
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // 13.49 Hz at n = 512: a half-width of one bin, weights on bins 0 and 1.
    const HarmonicBand& lowest = filterbank[2].bands[0];
    // Bins are 22050 / 512, about 43.07 Hz, apart, so the centre is at 0.31 bins. One bin either
    // way spans -0.69 to 1.31, which contains just 0 and 1.
    EXPECT_EQ(lowest.firstBin, 0);
    EXPECT_EQ(lowest.weights.size(), 2u);

    // Built once, whichever thread asks first.
    const Resolution* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so no lock is needed, and the slots are read after the
    // joins.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = harmonicFilterbank().data(); });
    for (std::thread& t : threads)
        t.join();
    for (const Resolution* s : seen)
        EXPECT_EQ(s, filterbank.data());
}

// The features as the maths states them, one frame at a time: the transform of fftInPlace, the magnitudes
// as the roots of the sums of the squares, the band sums and std::log.
std::vector<float> plainFeatures(const std::int16_t* tile)
{
    std::vector<float> features(static_cast<size_t>(tileFeatures), 0.0f);
    for (std::int64_t r = 0; r < 3; ++r)
    {
        const Resolution& resolution = harmonicFilterbank()[static_cast<size_t>(r)];
        const std::int64_t n = resolution.fftSize;
        std::vector<std::complex<double>> buffer(static_cast<size_t>(n));
        std::vector<double> magnitude(static_cast<size_t>(n / 2 + 1));
        // Two neighbouring frames go through one complex transform, the even one as the real part
        // and the odd one as the imaginary part. This needs an even number of frames, or e + half
        // would run past the last.
        for (std::int64_t e = 0; e < frames; e += 2)
        {
            for (std::int64_t i = 0; i < n; ++i)
            {
                // Frame e is centred on sample e * frameHop, so the first and last frames reach
                // over the tile's edges; samples out there count as zero.
                const std::int64_t s = e * frameHop + i - n / 2;
                const std::int64_t t = s + frameHop;
                const double w = resolution.window[static_cast<size_t>(i)];
                const double first = s >= 0 && s < tileSamples ? tile[s] / 32768.0 : 0.0;
                const double second = t >= 0 && t < tileSamples ? tile[t] / 32768.0 : 0.0;
                buffer[static_cast<size_t>(i)] = {first * w, second * w};
            }
            fftInPlace(buffer.data(), resolution);
            for (int half = 0; half < 2; ++half)
            {
                for (std::int64_t j = 0; j <= n / 2; ++j)
                {
                    const std::complex<double> x = buffer[static_cast<size_t>(j)];
                    // Unpacks the two spectra: a real signal's spectrum is conjugate symmetric, so
                    // the sum of the bin and its mirrored conjugate belongs to the first frame and
                    // the difference to the second. The sign of the second's imaginary part does
                    // not matter, as it is squared. The remainder maps j = 0 to itself; without it
                    // the index would be n, one past the end.
                    const std::complex<double> y = std::conj(buffer[static_cast<size_t>((n - j) % n)]);
                    const double re = half == 0 ? 0.5 * (x.real() + y.real()) : 0.5 * (x.imag() - y.imag());
                    const double im = half == 0 ? 0.5 * (x.imag() + y.imag()) : 0.5 * (x.real() - y.real());
                    magnitude[static_cast<size_t>(j)] = std::sqrt(re * re + im * im) * resolution.scale;
                }
                for (std::int64_t h = 0; h < harmonics; ++h)
                    for (std::int64_t k = 0; k < bins; ++k)
                    {
                        const HarmonicBand& band = resolution.bands[static_cast<size_t>(h * bins + k)];
                        // A band without weights keeps an energy of 0 and so gets the floor value.
                        double energy = 0.0;
                        for (size_t l = 0; l < band.weights.size(); ++l)
                            energy += magnitude[band.firstBin + l] * band.weights[l];
                        features[static_cast<size_t>(((r * harmonics + h) * frames + e + half) * bins + k)] =
                            static_cast<float>((std::log(energy + 1e-4) + 4.6) / 2.5);
                    }
            }
        }
    }
    // A separate pass, because the flux of a frame needs the finished level of the frame before
    // it. Frame 0 is compared with 0, not with the silent floor, so silence gives max(0, -1.84),
    // which is 0.
    for (std::int64_t r = 0; r < 3; ++r)
        for (std::int64_t e = 0; e < frames; ++e)
            for (std::int64_t k = 0; k < bins; ++k)
            {
                const float current = feature(features, r * harmonics + 1, e, k);
                const float previous = e > 0 ? feature(features, r * harmonics + 1, e - 1, k) : 0.0f;
                features[static_cast<size_t>(((24 + r) * frames + e) * bins + k)] =
                    std::max(0.0f, current - previous);
            }
    return features;
}

TEST(HarmonicFeatures, TheFeaturesAreThoseOfThePlainPerFrameMathsBitForBit)
{
    // A new seed per run varies the tiles, and printing it lets a failing run be repeated.
    const unsigned seed = std::random_device{}();
    std::printf("tile seed %u\n", seed);
    std::mt19937 random(seed);
    // Decaying harmonic chords over a little noise, as piano gives; full-scale noise; a faint hiss of a few
    // steps; a click in silence, so that most bands sum exact zeros.
    std::vector<std::vector<std::int16_t>> tiles(
        4, std::vector<std::int16_t>(static_cast<size_t>(tileSamples), 0));
    std::normal_distribution<double> hiss(0.0, 2.0);
    for (size_t i = 0; i < tiles[0].size(); ++i)
    {
        const double t = static_cast<double>(i) / 22050.0;
        const double onset = std::fmod(t, 0.5);
        double value = 0.0;
        for (const double f0 : {130.8, 164.8, 196.0, 523.3})
            for (int h = 1; h <= 8; ++h)
                value += std::sin(2.0 * M_PI * f0 * h * t) * std::exp(-6.0 * onset) / (h * h);
        // The cast stays in range: four notes of eight harmonics weighted 1 / h² reach at most 4 *
        // 1.53, about 6.11, which times 5000 is roughly 30,550, and the hiss adds only a few
        // steps.
        tiles[0][i] = static_cast<std::int16_t>(std::lround(5000.0 * value + hiss(random)));
        tiles[1][i] = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
        tiles[2][i] = static_cast<std::int16_t>(std::lround(hiss(random)));
    }
    tiles[3][90000] = 20000;
    for (size_t t = 0; t < tiles.size(); ++t)
    {
        const std::vector<float> expected = plainFeatures(tiles[t].data());
        const std::vector<float> features = harmonicFeatures(tiles[t].data());
        // Counting the differences gives one message per tile where a check per value could print
        // millions. Comparing bytes also tells 0.0 from -0.0.
        std::size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += std::memcmp(&expected[i], &features[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u) << "tile " << t;
    }
}

TEST(HarmonicFeatures, SharedAmongThreadsTheFeaturesAreTheSequentialOnesBitForBit)
{
    // Noise over two tones, so that every band of every frame carries its own value.
    const unsigned seed = std::random_device{}();
    std::printf("tile noise seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<std::int16_t> tile = sineTile(261.6, 0.3);
    const std::vector<std::int16_t> second = sineTile(1318.5, 0.2);
    // The peaks add up to at most 9,830 + 6,553 + 3,000 = 19,383, so the sum fits 16 bits.
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = static_cast<std::int16_t>(tile[i] + second[i] + noise(random));
    const std::vector<float> sequential = harmonicFeatures(tile.data());
    // 0 and 1: the caller alone; 45 and more: one thread per piece of frames at most.
    for (const int threads : {0, 1, 2, 3, 8, 45, 200})
    {
        const std::vector<float> shared = harmonicFeatures(tile.data(), threads);
        ASSERT_EQ(shared.size(), sequential.size());
        EXPECT_EQ(std::memcmp(shared.data(), sequential.data(), sequential.size() * sizeof(float)), 0) << threads;
    }
    // Into a buffer that held other values, and one of another size: the same features.
    for (const std::size_t held : {static_cast<std::size_t>(tileFeatures), std::size_t{1000},
                                   static_cast<std::size_t>(tileFeatures) + 1000})
    {
        // Filled with NaN so that an element left unwritten shows up in the comparison. The three
        // sizes make the call keep, grow and shrink the buffer.
        std::vector<float> reused(held, std::nanf(""));
        harmonicFeaturesInto(reused, tile.data(), 2);
        ASSERT_EQ(reused.size(), sequential.size());
        EXPECT_EQ(std::memcmp(reused.data(), sequential.data(), sequential.size() * sizeof(float)), 0) << held;
    }
}

TEST(HarmonicFeatures, ToInt16EdgesRoundingAndClamping)
{
    const float one[] = {0.25f};
    // A lone sample meets only the filter's centre tap: 0.25 * 0.500258744 * 32768 is about
    // 4098.1, which rounds to 4098.
    EXPECT_EQ(toInt16(one, 1), std::vector<std::int16_t>{static_cast<std::int16_t>(std::nearbyint(0.25f * 0.500258744f * 32768.0f))});
    const float two[] = {0.25f, 0.5f};
    // The output length is the input length halved and rounded up: 1 for two samples, 501 for
    // 1001. No samples at all, even with a null pointer, give an empty result.
    EXPECT_EQ(toInt16(two, 2).size(), 1u);
    EXPECT_TRUE(toInt16(nullptr, 0).empty());

    const std::vector<float> ones(1001, 1.0f);
    std::vector<std::int16_t> out = toInt16(ones.data(), ones.size());
    ASSERT_EQ(out.size(), 501u);
    // Output 250 is centred on input 500, where the whole filter sees ones. The taps add up to
    // about 1, so the value 32768 has to be clamped.
    EXPECT_EQ(out[250], 32767);
    // At the start half of the filter hangs over the edge: the centre tap plus one side is about
    // 0.75013, and times 32768 that is 24,580.
    EXPECT_NEAR(out[0], 24580, 5);
    const std::vector<float> minusOnes(1000, -1.0f);
    EXPECT_EQ(toInt16(minusOnes.data(), minusOnes.size())[250], -32768);
    std::vector<float> withNan(100, 0.0f);
    withNan[50] = std::nanf("");
    // Input 50 lies under the centre tap of output 25; a NaN sum becomes 0.
    EXPECT_EQ(toInt16(withNan.data(), withNan.size())[25], 0);

    // Ties go to even whatever the caller's rounding mode, and the mode is restored.
    const float half[] = {static_cast<float>(2.5 / 32768.0 / 0.500258744)};
    // The sample is sized so that the centre tap and the scale bring it to about 2.5, between 2
    // and 3, where the rounding mode can matter.
    const std::int16_t nearest = toInt16(half, 1)[0];
    std::fesetround(FE_UPWARD);
    const std::int16_t underUpward = toInt16(half, 1)[0];
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // Put back before the comparison, so that the remaining code runs with the default mode again.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(underUpward, nearest);
}

// toInt16 as the filter states it: each output's products summed in single precision in tap order, indices
// outside the signal skipped.
std::vector<std::int16_t> plainInt16(const std::vector<float>& x)
{
    // One half of a symmetric 41-tap filter, indexed by distance from the centre. The tiny values
    // at even distances are summed as well, since leaving them out could change the last bit.
    static constexpr float taps[21] = {
        0.500258744f,     0.316700339f,     1.90692974e-17f,  -0.100930199f,    -1.78202067e-17f, 0.055288285f,
        1.58846008e-17f,  -0.0343401805f,   -1.34596778e-17f, 0.0220231209f,    1.07811321e-17f,  -0.0139899729f,
        -8.09101339e-18f, 0.00855655875f,   5.60645111e-18f,  -0.00489483448f,  -3.49414532e-18f, 0.00250896672f,
        1.85429988e-18f,  -0.00105145876f,  -7.1589711e-19f};
    const auto count = static_cast<std::int64_t>(x.size());
    std::vector<std::int16_t> out;
    for (std::int64_t j = 0; j < (count + 1) / 2; ++j)
    {
        float y = 0.0f;
        // Output j is centred on input 2 * j and reaches 20 samples to either side; j = 0
        // therefore uses just k = 20 to 40.
        for (std::int64_t k = 0; k <= 40; ++k)
            if (const std::int64_t i = 2 * j + k - 20; i >= 0 && i < count)
                y += taps[std::abs(k - 20)] * x[static_cast<std::size_t>(i)];
        float value = std::nearbyint(y * 32768.0f);
        // Has to come before the clamp, which passes NaN through; converting NaN to an integer is
        // undefined.
        if (std::isnan(value))
            value = 0.0f;
        out.push_back(static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f)));
    }
    return out;
}

TEST(HarmonicFeatures, ToInt16IsThePlainFilterBitForBit)
{
    const unsigned seed = std::random_device{}();
    std::printf("signal seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-1.5f, 1.5f);
    // Lengths around the converter's blocks of outputs (a signal of n samples gives (n - 19) / 2 outputs
    // before its end: 82, 83 and 85 one short of a block, one block and one more); full-scale and clipping
    // levels, quiet stretches of subnormal values, NaN and infinite samples.
    for (const std::size_t count : {std::size_t{82}, std::size_t{83}, std::size_t{85}, std::size_t{105},
                                    std::size_t{106}, std::size_t{100003}})
    {
        SCOPED_TRACE(count);
        std::vector<float> signal(count);
        // The first 100 of each 997 samples are scaled by 1e-40, below the smallest normal float
        // of about 1.18e-38.
        for (std::size_t i = 0; i < count; ++i)
            signal[i] = i % 997 < 100 ? level(random) * 1e-40f : level(random);
        // A window holding one infinity sums to an infinity and is clamped to the end of the
        // range. If it also holds the NaN or an opposing infinity, the sum is NaN and gives 0.
        signal[count / 2] = std::nanf("");
        signal[count / 3] = std::numeric_limits<float>::infinity();
        signal[count - 1] = -std::numeric_limits<float>::infinity();
        EXPECT_EQ(toInt16(signal.data(), count), plainInt16(signal));
    }
}

} // namespace

TEST(HarmonicFeatures, HalfRateInStretchesGivesTheSamplesOfTheWholeSignal)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    // Lengths shorter than the 41-tap filter, around its full width, zero, and far longer, so that
    // windows straddle the joins in different ways.
    const std::size_t stretches[] = {1, 2, 19, 40, 41, 0, 4410, 3, 65536};
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{21},
                                    std::size_t{41}, std::size_t{100003}})
    {
        SCOPED_TRACE(count);
        std::vector<float> signal(count);
        for (float& sample : signal)
            sample = level(random);
        // A new converter per signal, because finish is called on an rvalue and uses it up.
        HalfRateInt16 converter;
        std::size_t first = 0;
        for (std::size_t i = 0; first < count; ++i)
        {
            // The list repeats until the signal runs out and the last stretch is cut to fit. One
            // round covers 70,052 samples, so the signal of 100,003 goes into a second round and
            // ends with 25,435 of the 65,536. With no samples, finish runs without an add before
            // it.
            const std::size_t length = std::min(stretches[i % std::size(stretches)], count - first);
            converter.add(signal.data() + first, length);
            first += length;
        }
        EXPECT_EQ(std::move(converter).finish(), toInt16(signal.data(), count));
    }
}

} // namespace nurvo
