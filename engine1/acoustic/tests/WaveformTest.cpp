/*
 * Checks resampling, conversion to 16 bits and mixing to mono with synthetic signals whose right
 * output can be worked out by hand. The float, double and 16-bit resamplers run on the same input
 * and are compared by length, level or exact value. Piecewise, threaded results must equal one
 * resampling of the whole signal followed by a conversion. The 5.0 and 8.0 given to the resamplers
 * are the kernel parameter, and resampleWaveform treats an overshoot differently for the two: 8.0
 * scales the signal down, 5.0 clamps it.
 */
#include "engine1/acoustic/Waveform.h"

#include "engine/analysis/Errors.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace nurvo::engine1
{
namespace
{

// Gives a repeatable sawtooth within -1000 to 1000: -1000, -963 and so on, wrapping from 998 at
// index 54 to -966 at 55. As 37 and 2001 share no factor, the first 2001 samples all differ, so a
// shifted or swapped sample shows up.
std::vector<std::int16_t> ramp(std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 37 % 2001) - 1000);
    return samples;
}

TEST(WaveformResample, OutputLengthIsTheCeilingOfTheReducedRatio)
{
    struct Case
    {
        std::int32_t to, from;
        std::size_t input, output;
    };
    // The length is ceil(input * to / from): 5 samples at 3:2 give 7.5, so 8, and 5 at 1:2 give
    // 2.5, so 3. A single sample at 2797:3524 still yields one output, and empty input yields
    // none.
    for (const Case& c : {Case{2, 1, 7, 14}, Case{3, 2, 5, 8}, Case{1, 2, 5, 3}, Case{2, 4, 5, 3},
                          Case{2797, 3524, 3524, 2797}, Case{2797, 3524, 1, 1}, Case{3, 2, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.to << ":" << c.from << " on " << c.input);
        const auto input = ramp(c.input);
        EXPECT_EQ(resampleToFloat(input, c.to, c.from, 8.0).size(), c.output);
        EXPECT_EQ(resampleToDouble(input, c.to, c.from, 5.0).size(), c.output);
        EXPECT_EQ(resampleWaveform(input, c.to, c.from, 8.0).size(), c.output);
        EXPECT_EQ(resampleDouble(std::vector<double>(c.input, 0.5), c.to, c.from, 8.0).size(), c.output);
    }
}

TEST(WaveformResample, ReducedRatioOfOneIsAnExactCopy)
{
    const auto input = ramp(50);
    // Equal terms reduce to 1:1, where exact equality rules out any filtering. 768000 is the
    // largest term accepted; 768001 is refused in a later test.
    for (auto [to, from] : {std::pair{44100, 44100}, std::pair{1, 1}, std::pair{768000, 768000}})
    {
        const auto asFloat = resampleToFloat(input, to, from, 8.0);
        const auto asDouble = resampleToDouble(input, to, from, 5.0);
        ASSERT_EQ(asFloat.size(), input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            EXPECT_EQ(asFloat[i], static_cast<float>(input[i]));
            EXPECT_EQ(asDouble[i], static_cast<double>(input[i]));
        }
        EXPECT_EQ(resampleWaveform(input, to, from, 5.0), input);
    }
    const std::vector<double> values{0.1, -2.5, std::numbers::pi};
    EXPECT_EQ(resampleDouble(values, 3, 3, 8.0), values);
}

TEST(WaveformResample, ReducesTheRatioBeforeFiltering)
{
    const auto input = ramp(40);
    // Exact equality holds only if the kernel is built from the reduced terms, since other terms
    // would round differently.
    EXPECT_EQ(resampleToDouble(input, 2, 4, 8.0), resampleToDouble(input, 1, 2, 8.0));
    EXPECT_EQ(resampleToFloat(input, 44100, 22050, 5.0), resampleToFloat(input, 2, 1, 5.0));
}

TEST(WaveformResample, RefusesRatioTermsOutOfRange)
{
    const auto input = ramp(4);
    for (auto [to, from] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 2}, std::pair{768001, 1},
                            std::pair{1, 768001}})
    {
        SCOPED_TRACE(testing::Message() << to << ":" << from);
        // The unary plus turns the lambdas into plain function pointers, giving the braced list
        // the single type it needs.
        for (auto run : {+[](const std::vector<std::int16_t>& x, int a, int b) { (void)resampleToFloat(x, a, b, 8.0); },
                         +[](const std::vector<std::int16_t>& x, int a, int b) { (void)resampleToDouble(x, a, b, 8.0); },
                         +[](const std::vector<std::int16_t>& x, int a, int b) { (void)resampleWaveform(x, a, b, 8.0); }})
        {
            try
            {
                run(input, to, from);
                ADD_FAILURE() << "no error";
            }
            catch (const Error& error)
            {
                EXPECT_STREQ(error.what(), "resample ratio");
            }
        }
    }
}

TEST(WaveformResample, ConstantInputKeepsItsLevelAwayFromTheEdges)
{
    for (auto [to, from] : {std::pair{2, 1}, std::pair{3, 2}, std::pair{1, 2}, std::pair{2797, 3524}})
    {
        SCOPED_TRACE(testing::Message() << to << ":" << from);
        const std::size_t count = 40 * static_cast<std::size_t>(std::max(to, from));
        const std::vector<std::int16_t> input(count, 10000);
        const auto asFloat = resampleToFloat(input, to, from, 8.0);
        const auto asDouble = resampleToDouble(input, to, from, 5.0);
        // A quarter is left out at both ends, where the kernel reaches past the signal. For 2:1,
        // 80 inputs give 160 outputs, and 40 to 119 are checked to within 0.1 percent.
        const std::size_t margin = asDouble.size() / 4;
        for (std::size_t j = margin; j + margin < asDouble.size(); ++j)
        {
            ASSERT_NEAR(asDouble[j], 10000.0, 10.0) << j;
            ASSERT_NEAR(asFloat[j], 10000.0f, 10.0f) << j;
        }
    }
}

TEST(WaveformResample, DoublingKeepsTheInputSamplesOfALowTone)
{
    // Every second output of 2:1 sits on an input instant; a tone far below the cut-off passes unchanged.
    std::vector<std::int16_t> input(4000);
    // One cycle takes 100 samples, far below the cut-off. The check further down leaves 500
    // samples out at both ends to stay clear of edge effects.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * i / 100.0)));
    const auto output = resampleToDouble(input, 2, 1, 5.0);
    for (std::size_t i = 500; i < 3500; ++i)
        ASSERT_NEAR(output[2 * i], input[i], 12.0) << i;
}

TEST(WaveformResample, PeakNormalisingOnlyWithBetaEight)
{
    // A full-scale square wave overshoots at every edge.
    std::vector<std::int16_t> square(2000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32768};

    const auto raw = resampleToFloat(square, 3, 2, 8.0);
    float peak = 0.0f;
    for (float value : raw)
        peak = std::max(peak, std::fabs(value));
    // Without an overshoot the comparisons below would prove nothing, as neither scaling nor
    // clamping would come into play.
    ASSERT_GT(peak, 32767.0f);

    const auto scaled = resampleWaveform(square, 3, 2, 8.0);
    int largest = 0;
    for (auto value : scaled)
        largest = std::max(largest, std::abs(static_cast<int>(value)));
    EXPECT_EQ(largest, 32767);
    // The gain 32767 / peak brings the largest sample exactly to full scale and shrinks the rest
    // in proportion.
    EXPECT_EQ(scaled, floatToInt16(raw, 32767.0f / peak));

    // With 5.0 the gain stays 1, so the overshoots are cut off at both 16-bit limits.
    const auto clamped = resampleWaveform(square, 3, 2, 5.0);
    EXPECT_NE(std::find(clamped.begin(), clamped.end(), std::int16_t{32767}), clamped.end());
    EXPECT_NE(std::find(clamped.begin(), clamped.end(), std::int16_t{-32768}), clamped.end());
    EXPECT_EQ(clamped, doubleToInt16(resampleToDouble(square, 3, 2, 5.0), 1.0));
}

TEST(WaveformResample, QuietInputIsNotAmplified)
{
    const auto input = ramp(300);
    const auto output = resampleWaveform(input, 2, 1, 8.0);
    // The ramp stays within 1000, far below full scale, and a gain of 1 shows that normalising
    // just lowers a signal.
    EXPECT_EQ(output, floatToInt16(resampleToFloat(input, 2, 1, 8.0), 1.0f));
}

TEST(WaveformConversion, RoundsToEvenAndClamps)
{
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2 and -0.5 gives 0. 32767.5 would
    // round to 32768, which does not fit, and ends at 32767.
    const std::vector<float> input{1.5f, 2.5f, -2.5f, 40000.0f, -40000.0f, 0.49f, -0.5f, 32767.5f};
    const std::vector<std::int16_t> expected{2, 2, -2, 32767, -32768, 0, 0, 32767};
    EXPECT_EQ(floatToInt16(input, 1.0f), expected);
    EXPECT_EQ(doubleToInt16(std::vector<double>(input.begin(), input.end()), 1.0), expected);
    // The gain comes before rounding: 0.25 * 4 is 1, whereas rounding first would give 0.
    EXPECT_EQ(doubleToInt16({0.25, -0.75, 1.0}, 4.0), (std::vector<std::int16_t>{1, -3, 4}));
}

TEST(WaveformConversion, RoundsToEvenWhateverModeTheCallerLeft)
{
    // Rounding upward would turn 2.5 into 3, so the first sample shows whether the caller's mode
    // leaks in.
    std::fesetround(FE_UPWARD);
    const auto result = floatToInt16({2.5f, -2.5f}, 1.0f);
    // The mode belongs to the thread, so it is put back before the check and before later tests
    // run.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(result, (std::vector<std::int16_t>{2, -2}));
}

TEST(WaveformConversion, RefusesNonFiniteSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (float bad : {nan, infinity, -infinity})
    {
        // The bad value comes second, so looking at the first sample alone is not enough.
        EXPECT_THROW((void)floatToInt16({0.0f, bad}, 1.0f), Error);
        EXPECT_THROW((void)doubleToInt16({0.0, static_cast<double>(bad)}, 1.0), Error);
    }
    try
    {
        (void)doubleToInt16({std::numeric_limits<double>::quiet_NaN()}, 1.0);
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "nonfinite audio");
    }
    // A NaN gain would otherwise reach an undefined conversion.
    EXPECT_THROW((void)floatToInt16({1.0f}, nan), Error);
}

TEST(WaveformMake, MixesToMonoAtFullScale)
{
    const std::vector<float> plus(64, 1.0f), minus(64, -1.0f), half(64, 0.5f);
    // At 22050 no resampling takes place and just the mix and the scale of 32768 count. 1.0
    // becomes 32768 and is clamped to 32767, -1.0 fits exactly, and (0.5 + 1.0) / 2 * 32768 is
    // 24576.
    EXPECT_EQ(makeWaveform({plus.data(), minus.data()}, plus.size(), 22050), Waveform(64, 0));
    EXPECT_EQ(makeWaveform({plus.data()}, plus.size(), 22050), Waveform(64, 32767));
    EXPECT_EQ(makeWaveform({minus.data()}, minus.size(), 22050), Waveform(64, -32768));
    EXPECT_EQ(makeWaveform({half.data(), plus.data()}, half.size(), 22050), Waveform(64, 24576));
}

TEST(WaveformMake, ResamplesToTheEngineRate)
{
    const std::size_t count = 44100;
    std::vector<float> tone(count);
    for (std::size_t i = 0; i < count; ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
    const auto waveform = makeWaveform({tone.data(), tone.data()}, count, 44100);
    ASSERT_EQ(waveform.size(), 22050u);
    // Output j lies at j / 22050 seconds, and 0.5 * 32768 gives the amplitude 16384. The ends are
    // skipped, and steps of 7 keep the loop short while still meeting different phases.
    for (std::size_t j = 1000; j < 21000; j += 7)
        ASSERT_NEAR(waveform[j], 16384.0 * std::sin(2.0 * std::numbers::pi * 440.0 * j / 22050.0), 40.0) << j;
    EXPECT_EQ(makeWaveform({tone.data()}, 5, 48000).size(), 3u); // ceil(5 * 147 / 320)
}

TEST(WaveformMake, PiecesOnAnyThreadCountGiveTheWholeSignalsResult)
{
    // Several pieces of 65,536 outputs and a part piece, a loud stereo input that clamps, and the ratios
    // the engine uses: the input's rate to 22,050 Hz and the passes' 2:1 and 3:2 stretches.
    const std::size_t count = 300007;
    std::vector<float> left(count), right(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        left[i] = static_cast<float>(1.3 * std::sin(0.0021 * i) * std::sin(0.37 * i));
        right[i] = static_cast<float>(0.4 * std::cos(0.011 * i) + 1e-3 * static_cast<double>(i % 17));
    }
    // The 300,007 inputs become 150,004 outputs at 44100, 137,816 at 48000 and 300,007 at 22050,
    // so there are at least two full pieces and a part piece to join.
    for (const std::int32_t rate : {44100, 48000, 22050})
    {
        SCOPED_TRACE(rate);
        std::vector<double> mono(count);
        // The reference mix is done in double, because the comparison is exact and rounding to
        // float first could change a sample.
        for (std::size_t i = 0; i < count; ++i)
            mono[i] = (0.0 + static_cast<double>(left[i]) + static_cast<double>(right[i])) / 2.0;
        const Waveform whole = doubleToInt16(resampleDouble(mono, 22050, rate, 8.0), 32768.0);
        for (const int threads : {1, 3, 8})
            EXPECT_EQ(makeWaveform({left.data(), right.data()}, count, rate, threads), whole) << threads;
    }
    const Waveform input = makeWaveform({left.data(), right.data()}, count, 44100);
    for (const auto& [to, from] : {std::pair{2, 1}, {3, 2}, {1, 1}})
    {
        const Waveform whole = doubleToInt16(resampleToDouble(input, to, from, 5.0), 1.0);
        for (const int threads : {1, 8})
            EXPECT_EQ(resampleWaveform(input, to, from, 5.0, threads), whole)
                << to << ":" << from << ", " << threads;
    }
}

TEST(WaveformMake, RefusesBadDimensions)
{
    const std::vector<float> samples(8, 0.1f);
    struct Case
    {
        std::vector<const float*> channels;
        std::size_t count;
        std::int32_t rate;
        const char* message;
    };
    // The message shows which check fired: 768001 passes the dimension checks and is refused as a
    // ratio, and a null second channel has its own message.
    const std::vector<Case> cases{
        {{}, 8, 22050, "invalid audio dimensions"},
        {{samples.data()}, 0, 22050, "invalid audio dimensions"},
        {{samples.data()}, 8, 0, "invalid audio dimensions"},
        {{samples.data()}, 8, -44100, "invalid audio dimensions"},
        {{samples.data(), nullptr}, 8, 22050, "invalid audio channel"},
        {{samples.data()}, 8, 768001, "resample ratio"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        try
        {
            (void)makeWaveform(c.channels, c.count, c.rate);
            ADD_FAILURE() << "no error";
        }
        catch (const Error& error)
        {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    const std::vector<float> broken{0.0f, std::numeric_limits<float>::infinity()};
    // At 22050 there is no filtering to spread the infinity, and it must still be refused.
    EXPECT_THROW((void)makeWaveform({broken.data()}, broken.size(), 22050), Error);
}

TEST(WaveformBessel, MatchesKnownValues)
{
    EXPECT_EQ(besselI0(0.0), 1.0);
    EXPECT_NEAR(besselI0(1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR(besselI0(5.0), 27.239871823604442, 1e-12);
    // Compared as a quotient, so the tolerance is relative to a value of about 428.
    EXPECT_NEAR(besselI0(8.0) / 427.56411572180474, 1.0, 1e-14);
    EXPECT_EQ(besselI0(-3.0), besselI0(3.0));
    EXPECT_GT(besselI0(700.0), 1e300);
}

TEST(WaveformBessel, RefusesKernelParametersWhoseSeriesWouldNotEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Waveform waveform(100, 1000);
    // 700 is accepted in the test above, so 700.5 lies just past the limit. The negative values
    // show that the magnitude is what counts, as -3 is accepted.
    for (double beta : {nan, infinity, -infinity, 700.5, -1e12, 1e300})
    {
        SCOPED_TRACE(beta);
        // The 1:1 entry has no kernel to build, yet must refuse too, so the parameter is checked
        // before the plain copy.
        for (const auto& resample : std::vector<std::function<void()>>{
                 [&] { (void)besselI0(beta); },
                 [&] { (void)resampleWaveform(waveform, 3, 2, beta); },
                 [&] { (void)resampleWaveform(waveform, 1, 1, beta); },
                 [&] { (void)resampleToFloat(waveform, 2, 1, beta); },
                 [&] { (void)resampleDouble(std::vector<double>(10, 0.5), 2, 1, beta); },
             })
        {
            try
            {
                resample();
                ADD_FAILURE() << "no error";
            }
            catch (const Error& error)
            {
                EXPECT_STREQ(error.what(), "resample kernel parameter");
            }
        }
    }
}

} // namespace
} // namespace nurvo::engine1
