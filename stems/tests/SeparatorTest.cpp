/*
 * Runs the stem separator on synthetic tones with the real model, and on small fixture models that
 * keep or break the input and output contract. Helper functions build sine and harmonic signals
 * and measure RMS error, so expected stems are computed here instead of read from recordings. The
 * tests compare the returned stems with those signals, then check the order of sink and progress
 * calls, cancelling, and exact error messages. Separators are reused after a cancel on purpose,
 * because leftover state from the stopped run would show in the next one.
 */
#include "stems/Separator.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace zv::stems
{
namespace
{

// Both folder macros must come from the build as string literals; there is no fallback, so this
// does not compile without them.
const std::filesystem::path developmentModel = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "stems.onnx";
const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "stems";
// Must equal the rate the separator works at, or the test tones would reach the model at other
// pitches than the ones written in the tests.
constexpr double sampleRate = 44100.0;

// The phase is in radians. Time is computed from the index for each sample, not accumulated, so
// rounding does not build up over hundreds of thousands of samples: 441 Hz repeats every 100
// samples however large i gets.
std::vector<float> sine(double frequency, double amplitude, std::size_t count, double phase = 0.0)
{
    std::vector<float> out(count);
    const double pi = std::acos(-1.0);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude
                                    * std::sin(2.0 * pi * frequency * static_cast<double>(i) / sampleRate + phase));
    return out;
}

// The length comes from a alone, so b must be at least as long. Two empty vectors give 0/0, a NaN,
// and EXPECT_LT then fails instead of passing by accident.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

// A tone of `partials` harmonics at half the amplitude of the one below each.
std::vector<float> harmonicTone(double frequency, double amplitude, int partials, std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    for (int h = 1; h <= partials; ++h)
    {
        // For 98 Hz at 0.3 with four partials this adds 98, 196, 294 and 392 Hz at 0.3, 0.15,
        // 0.075 and 0.0375. The phase differs for each partial, so they do not all start from zero
        // together.
        const std::vector<float> partial = sine(frequency * h, amplitude / (1 << (h - 1)), count, 0.3 * h);
        for (std::size_t i = 0; i < count; ++i)
            out[i] += partial[i];
    }
    return out;
}

// The difference from silence is the level itself; a long sine of amplitude 0.2 gives about 0.2 /
// sqrt(2) = 0.141. The tests use it to state error limits relative to a tone's level.
double rms(const std::vector<float>& a)
{
    return rmsDifference(a, std::vector<float>(a.size(), 0.0f));
}

TEST(Separator, TonesLandInTheirStemsAndTheStemsSumToTheMix)
{
    // 300,000 samples: two chunks, the first with a reflected tail, the second with a zero tail. A bass and a
    // leading tone (opposite in the right channel) of four partials each, and a quieter pure tone that lies
    // between the partials of both.
    const std::size_t count = 300000;
    const std::vector<float> bassTone = harmonicTone(98.0, 0.3, 4, count);
    const std::vector<float> vocalTone = harmonicTone(880.0, 0.2, 4, count);
    const std::vector<float> otherTone = sine(4000.0, 0.15, count, 1.1);
    std::vector<float> left(count), right(count), negatedVocal(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        left[i] = bassTone[i] + vocalTone[i] + otherTone[i];
        right[i] = bassTone[i] - vocalTone[i] + otherTone[i];
        negatedVocal[i] = -vocalTone[i];
    }

    Separator separator(Options{developmentModel, 2});
    std::vector<float> progress;
    const Stems result
        = separator.separate(left.data(), right.data(), count, [&](float p) { progress.push_back(p); }, {});
    EXPECT_EQ(result.sampleRate, 44100);
    // Compared exactly, which is sound because 1/2 and 2/2 have exact float values.
    EXPECT_EQ(progress, (std::vector<float>{0.5f, 1.0f}));

    double worst = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (const Stem& stem : result.stems)
        {
            sumLeft += stem.left[i];
            sumRight += stem.right[i];
        }
        // Keeps the largest error of both channels over the whole length, so a single bad sample
        // at a chunk seam fails the test where an average would hide it.
        worst = std::max({worst, std::abs(static_cast<double>(sumLeft) - left[i]),
                          std::abs(static_cast<double>(sumRight) - right[i])});
    }
    EXPECT_LT(worst, 1e-4);

    // The two harmonic tones land in their stems to within a few percent; the pure tone, whose evidence is
    // its one partial, at least nine tenths of it, the rest in the drums.
    EXPECT_LT(rmsDifference(result.stems[bass].left, bassTone), 0.05 * rms(bassTone));
    EXPECT_LT(rmsDifference(result.stems[vocals].left, vocalTone), 0.05 * rms(vocalTone));
    // The right channel must keep its opposite sign. If the stem came out with the left channel's
    // sign, the difference would be twice the tone, far beyond the 5% limit.
    EXPECT_LT(rmsDifference(result.stems[vocals].right, negatedVocal), 0.05 * rms(vocalTone));
    EXPECT_LT(rmsDifference(result.stems[other].left, otherTone), 0.1 * rms(otherTone));
    EXPECT_LT(rms(result.stems[drums].left), 0.1 * rms(otherTone));
}

TEST(Separator, EveryThreadCountGivesTheStemsOfOneThread)
{
    // Seven chunks, the last shorter than a chunk: on two and eight threads several are in flight at once.
    const std::size_t count = 750000;
    const auto left = sine(220.0, 0.3, count);
    const auto right = sine(1760.0, 0.2, count, 0.5);
    std::vector<Stems> results;
    // One thread must come first: results[0] is the reference the later runs are compared with.
    for (const std::int32_t threads : {1, 2, 8})
    {
        Separator separator({developmentModel, threads});
        if (threads == 8)
        {
            // A cancel with chunks in flight hands nothing more on and leaves the separator usable.
            int progressed = 0;
            std::size_t handedOn = 0;
            EXPECT_THROW(separator.separate(
                             left.data(), right.data(), count,
                             [&](std::size_t, std::size_t frames, const std::array<const float*, 8>&)
                             { handedOn += frames; },
                             [&](float) { ++progressed; }, [&] { return progressed == 2; }),
                         Cancelled);
            // Other chunks may be under way when the cancel is noticed, but none of them may
            // report progress any more.
            EXPECT_EQ(progressed, 2);
            // Chunks advance by half their length, so the second one completes 4 s x 44,100 =
            // 176,400 frames.
            EXPECT_EQ(handedOn, 176400u); // the first chunk's final samples are all padding
        }
        // For eight threads this is the separator that was just cancelled, so samples left in its
        // buffers would show up as a difference from the first run.
        results.push_back(separator.separate(left.data(), right.data(), count, {}, {}));
    }
    for (std::size_t run = 1; run < results.size(); ++run)
        for (std::size_t stem = 0; stem < 4; ++stem)
        {
            SCOPED_TRACE(testing::Message() << "run " << run << ", stem " << stem);
            // Exact equality, with no tolerance: float addition depends on order, so adding chunks
            // as they finish instead of in chunk order could already fail here.
            EXPECT_EQ(results[run].stems[stem].left, results[0].stems[stem].left);
            EXPECT_EQ(results[run].stems[stem].right, results[0].stems[stem].right);
        }
}

TEST(Separator, OutputLengthsAndProgressForEdgeCounts)
{
    Separator separator(Options{developmentModel, 2});
    struct Case
    {
        std::size_t count;
        std::size_t chunks;
    };
    // A single sample, exactly half a chunk, and one sample more than a whole chunk (8 x 44,100 =
    // 352,800).
    for (const Case& c : {Case{1, 1}, Case{176400, 1}, Case{352801, 5}})
    {
        SCOPED_TRACE(c.count);
        const std::vector<float> audio = sine(440.0, 0.25, c.count);
        std::vector<float> progress;
        const Stems result = separator.separate(audio.data(), audio.data(), c.count,
                                                [&](float p) { progress.push_back(p); }, {});
        // An assertion that ends the test, since back() on an empty vector below would be
        // undefined.
        ASSERT_EQ(progress.size(), c.chunks);
        EXPECT_EQ(progress.back(), 1.0f);
        for (const Stem& stem : result.stems)
        {
            EXPECT_EQ(stem.left.size(), c.count);
            EXPECT_EQ(stem.right.size(), c.count);
        }
        double worst = 0.0;
        for (std::size_t i = 0; i < c.count; ++i)
        {
            double sum = 0.0;
            for (const Stem& stem : result.stems)
                sum += stem.left[i];
            worst = std::max(worst, std::abs(sum - audio[i]));
        }
        EXPECT_LT(worst, 1e-4);

        // Handed on instead: one stretch after the other from the first frame, each before its chunk's
        // progress, and together the whole length.
        std::size_t handedOn = 0, stretches = 0;
        // The same vector now counts the second run, so the callback can compare it with the
        // stretches seen so far.
        progress.clear();
        separator.separate(
            audio.data(), audio.data(), c.count,
            [&](std::size_t first, std::size_t frames, const std::array<const float*, 8>&)
            {
                // The total handed on so far is where the next stretch must begin, which rules out
                // gaps, overlaps and reordering at once.
                EXPECT_EQ(first, handedOn);
                EXPECT_GT(frames, 0u);
                // A bound and not an equality, because a chunk that completes only padding reports
                // progress without a stretch. Two stretches before the first progress would fail
                // as 1 <= 0.
                EXPECT_LE(stretches, progress.size());
                handedOn += frames;
                ++stretches;
            },
            [&](float p) { progress.push_back(p); }, {});
        EXPECT_EQ(handedOn, c.count);
        EXPECT_EQ(progress.size(), c.chunks);
    }
}

TEST(Separator, EmptyInputCancelAndNullBuffers)
{
    Separator separator(Options{developmentModel, 1});
    std::vector<float> progress;
    // Null channels are accepted when the count is zero; the same null with samples to read is an
    // error, as checked below.
    const Stems empty = separator.separate(nullptr, nullptr, 0, [&](float p) { progress.push_back(p); }, {});
    EXPECT_EQ(progress, std::vector<float>{1.0f});
    EXPECT_EQ(empty.sampleRate, 44100);
    for (const Stem& stem : empty.stems)
        EXPECT_TRUE(stem.left.empty() && stem.right.empty());

    const std::vector<float> audio(1000, 0.1f);
    try
    {
        separator.separate(audio.data(), nullptr, audio.size(), {}, {});
        // FAIL records the failure and returns, so the checks after it are skipped.
        FAIL() << "no error";
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "zv::stems: null input buffer");
    }

    progress.clear();
    try
    {
        separator.separate(audio.data(), audio.data(), audio.size(), [&](float p) { progress.push_back(p); },
                           [] { return true; });
        FAIL() << "no error";
    }
    catch (const Cancelled& error)
    {
        EXPECT_STREQ(error.what(), "zv::stems: separation cancelled");
    }
    // The cancel is asked before the first chunk, so no fraction may have been reported.
    EXPECT_TRUE(progress.empty());

    // Still usable after the cancel.
    const Stems after = separator.separate(audio.data(), audio.data(), audio.size(), {}, {});
    EXPECT_EQ(after.stems[vocals].left.size(), audio.size());
}

// The prefix records which catch clause was reached, so one string comparison checks the error's
// type along with its message. Exceptions of other types pass through and fail the calling test.
std::string constructionError(const Options& options)
{
    try
    {
        Separator separator(options);
    }
    catch (const ModelError& error)
    {
        return std::string("ModelError ") + error.what();
    }
    catch (const Error& error)
    {
        return std::string("Error ") + error.what();
    }
    return "no error";
}

TEST(Separator, RefusesEveryContractViolationWithItsMessage)
{
    const std::filesystem::path missing = fixtures / "missing.onnx";
    // The pair of a missing file with -1 threads fixes the order of the checks: the file is looked
    // for first, and the thread count is reported only once the model exists. A folder counts as
    // not found. Shapes left open, or masks under another output name or position, are accepted.
    const std::vector<std::pair<Options, std::string>> cases{
        {Options{"", 0}, "ModelError zv::stems: model file not found: "},
        {Options{missing, 0}, "ModelError zv::stems: model file not found: " + missing.string()},
        {Options{fixtures, 0}, "ModelError zv::stems: model file not found: " + fixtures.string()},
        {Options{missing, -1}, "ModelError zv::stems: model file not found: " + missing.string()},
        {Options{developmentModel, -1}, "Error zv::stems: threads must be >= 0"},
        {Options{fixtures / "wrong-bins.onnx", 0},
         "ModelError zv::stems: input 'spec' has shape [1, 4, 2049, 348], expected [1, 4, 2048, 348]"},
        {Options{fixtures / "rank-3.onnx", 0},
         "ModelError zv::stems: input 'spec' has shape [1, 4, 2048], expected [1, 4, 2048, 348]"},
        {Options{fixtures / "double-input.onnx", 0}, "ModelError zv::stems: input 'spec' must be float32"},
        {Options{fixtures / "wrong-output-shape.onnx", 0},
         "ModelError zv::stems: output 'masks' has shape [1, 4, 4, 2048, 347], expected [1, 4, 4, 2048, 348]"},
        {Options{fixtures / "dynamic-frames.onnx", 0}, "no error"},
        {Options{fixtures / "second-output-masks.onnx", 0}, "no error"},
        {Options{fixtures / "other-output-name.onnx", 0}, "no error"},
    };
    for (const auto& [options, message] : cases)
        EXPECT_EQ(constructionError(options), message) << options.model;
}

TEST(Separator, MasksOfAnotherShapeThanTheContractsFailTheRunAndHandNothingOn)
{
    // Declared with open frames, as the contract allows, but a run gives one fewer than it was given.
    Separator separator(Options{fixtures / "one-frame-short.onnx", 2});
    // Longer than one chunk of 352,800 samples, so the run needs several chunks and has later ones
    // that could wrongly be handed on after the failure.
    const std::vector<float> silence(400000, 0.0f);
    std::size_t handedOn = 0;
    try
    {
        separator.separate(
            silence.data(), silence.data(), silence.size(),
            [&](std::size_t, std::size_t frames, const std::array<const float*, 8>&) { handedOn += frames; }, {}, {});
        // Unlike FAIL, this does not return, so the check on handedOn still runs.
        ADD_FAILURE() << "no error";
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "zv::stems: inference failed: output 'masks' has shape [1, 4, 4, 2048, 347], "
                                   "expected float32 [1, 4, 4, 2048, 348]");
    }
    EXPECT_EQ(handedOn, 0u);
}

TEST(Separator, UnloadableModelIsAModelError)
{
    const nurvo::testing::ScratchFolder folder("zv-stems-garbage-");
    const std::filesystem::path path = folder / "garbage.onnx";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the model is loaded.
    std::ofstream(path) << "not a model";
    const std::string error = constructionError(Options{path, 0});
    // rfind with position 0 tests for a prefix. What follows the last colon is left unchecked and
    // only printed on failure.
    EXPECT_EQ(error.rfind("ModelError zv::stems: cannot load model " + path.string() + ": ", 0), 0u) << error;
}

} // namespace
} // namespace zv::stems
