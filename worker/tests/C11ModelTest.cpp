#include "worker/C11Model.h"

#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/Errors.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "testing/ScopedEnvironment.h"
#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace nurvo
{
namespace
{

const std::filesystem::path developmentFolder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "note";
const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "c11";

// Part audio as the pipeline hands it over: 44,100 Hz floats decimated to 22,050 Hz 16-bit samples.
std::vector<std::int16_t> partAudio(const std::vector<testing::Tone>& tones, double seconds)
{
    const std::vector<float> audio = testing::renderTones(tones, seconds, 44100.0);
    return toInt16(audio.data(), audio.size());
}

float at(const std::vector<float>& map, std::int64_t frame, int pitch)
{
    return map[static_cast<size_t>(frame * 88 + (pitch - 21))];
}

void checkTones(const std::vector<testing::Tone>& tones, double seconds)
{
    std::unique_ptr<C11Model> model = C11Model::create(developmentFolder, 2, C11Provider::cpu, 4);
    const std::vector<std::int16_t> samples = partAudio(tones, seconds);
    const C11Maps maps = model->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {});
    ASSERT_EQ(maps.frames, static_cast<std::uint32_t>((samples.size() + 127) / 256 + 1));

    for (const testing::Tone& tone : tones)
    {
        SCOPED_TRACE("tone " + std::to_string(tone.pitch) + " at " + std::to_string(tone.start));
        const auto middle = static_cast<std::int64_t>((tone.start + tone.length / 2) * 22050.0 / 256.0);
        for (int pitch = 21; pitch <= 108; ++pitch)
        {
            bool sounding = false;
            for (const testing::Tone& other : tones)
                sounding = sounding || (other.pitch == pitch && other.start < tone.start + tone.length / 2
                                        && other.start + other.length > tone.start + tone.length / 2);
            EXPECT_EQ(at(maps.held, middle, pitch) > 0.5f, sounding) << "pitch " << pitch;
        }
    }

    // Decoded at the default settings, the notes are the tones (compared in pitch order, then by start).
    std::vector<NoteEvent> notes = decodeC11Part(maps, 0.6f, 0.5f, 50.0f);
    std::sort(notes.begin(), notes.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.pitch < b.pitch || (a.pitch == b.pitch && a.start < b.start);
    });
    std::vector<testing::Tone> sorted = tones;
    std::sort(sorted.begin(), sorted.end(), [](const testing::Tone& a, const testing::Tone& b) {
        return a.pitch < b.pitch || (a.pitch == b.pitch && a.start < b.start);
    });
    ASSERT_EQ(notes.size(), sorted.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].pitch, sorted[i].pitch) << "note " << i;
        EXPECT_NEAR(notes[i].start, sorted[i].start, 0.035) << "note " << i;
        EXPECT_NEAR(notes[i].end, sorted[i].start + sorted[i].length, 0.05) << "note " << i;
    }
}

constexpr std::array<std::pair<const char*, std::vector<float> C11Maps::*>, 5> everyMap{
    {{"attack", &C11Maps::attack},
     {"held", &C11Maps::held},
     {"end", &C11Maps::end},
     {"offset", &C11Maps::offset},
     {"attack logit", &C11Maps::attackLogit}}};

void expectSameBits(const C11Maps& other, const C11Maps& one)
{
    ASSERT_EQ(other.frames, one.frames);
    for (const auto& [name, map] : everyMap)
    {
        ASSERT_EQ((other.*map).size(), (one.*map).size()) << name;
        EXPECT_EQ(std::memcmp((other.*map).data(), (one.*map).data(), (one.*map).size() * sizeof(float)), 0)
            << name;
    }
}

// Every value of every map of `other` within `tolerance` of the same value of `one` (a NaN is not).
void expectWithin(const C11Maps& other, const C11Maps& one, float tolerance)
{
    ASSERT_EQ(other.frames, one.frames);
    for (const auto& [name, map] : everyMap)
    {
        ASSERT_EQ((other.*map).size(), (one.*map).size()) << name;
        std::size_t outside = 0;
        float largest = 0.0f;
        for (std::size_t i = 0; i < (one.*map).size(); ++i)
        {
            const float difference = std::abs((other.*map)[i] - (one.*map)[i]);
            outside += !(difference <= tolerance);
            largest = std::isnan(difference) ? difference : std::max(largest, difference);
        }
        EXPECT_EQ(outside, 0u) << name << ": largest difference " << largest;
    }
}

TEST(C11Model, DevelopmentModelFindsSineTonesAtTheirPitchAndStart)
{
    // The low register (below MIDI 48) has bins wider than a semitone and is placed by another path.
    checkTones({{23, 0.20, 0.6}, {28, 1.00, 0.5}, {35, 1.70, 0.5, 0.05}, {45, 2.40, 0.6}, {57, 3.20, 0.5},
                {64, 3.90, 0.5}, {69, 4.60, 0.4}, {76, 5.20, 0.5}, {88, 5.90, 0.4}, {100, 6.50, 0.5}},
               7.2);
}

TEST(C11Model, DevelopmentModelFindsAChordAcrossATileJoin)
{
    // Tile 1 starts at 6.0 s (sample 132,352); the chord is held across the join.
    checkTones({{60, 5.0, 2.0}, {64, 5.0, 2.0}, {67, 5.0, 2.0}, {72, 7.5, 0.5}}, 8.5);
}

TEST(C11Model, FeaturesSharedAmongThreadsGiveTheMapsOfOneThreadBitForBit)
{
    // Two tiles of tones and a chord across the join. The session keeps one thread count: the runtime does not
    // promise equal sums across intra-op thread counts.
    const std::vector<std::int16_t> samples
        = partAudio({{45, 0.3, 1.0}, {60, 5.0, 2.0}, {64, 5.0, 2.0}, {67, 5.2, 1.5}, {88, 7.5, 0.6}}, 8.5);
    std::unique_ptr<C11Model> model = C11Model::create(developmentFolder, 2, C11Provider::cpu, 4);
    model->setFeatureThreads(1);
    const C11Maps one = model->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {});
    ASSERT_GT(one.frames, 0u);
    for (const std::int32_t threads : {3, 8})
    {
        SCOPED_TRACE(threads);
        model->setFeatureThreads(threads);
        expectSameBits(model->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {}), one);
    }
}

TEST(C11Model, EveryThreadCountGivesTheMapsOfOneThreadBitForBit)
{
    // Eleven tiles, three batches of four: on the CPU the batches run side by side, one intra-op thread each.
    std::vector<testing::Tone> tones;
    for (int i = 0; i < 30; ++i)
        tones.push_back({48 + (7 * i) % 24, 0.4 + 2.1 * i, 1.6});
    const std::vector<std::int16_t> samples = partAudio(tones, 66.0);
    const auto mapsOn = [&samples](std::int32_t threads)
    {
        return C11Model::create(developmentFolder, threads, C11Provider::cpu, 4)
            ->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {});
    };
    const C11Maps one = mapsOn(1);
    ASSERT_GT(one.frames, 5000u);
    for (const std::int32_t threads : {2, 8})
    {
        SCOPED_TRACE(threads);
        expectSameBits(mapsOn(threads), one);
    }
}

TEST(C11Model, EveryBatchSizeGivesTheMapsOfOneTileARun)
{
    // Eleven tiles: batches of 2, 4 and 7 end on a part batch, 16 takes them all at once. A tile's features
    // out of their place in the batch would move its maps by tenths; the runtime's own sums may change in the
    // last bits with the batch's shape (seen at 7).
    std::vector<testing::Tone> tones;
    for (int i = 0; i < 40; ++i)
        tones.push_back({36 + (11 * i) % 60, 0.3 + 1.6 * i, 0.4 + 0.1 * (i % 9)});
    const std::vector<std::int16_t> samples = partAudio(tones, 66.0);
    const auto mapsAt = [&samples](std::int32_t batch)
    {
        return C11Model::create(developmentFolder, 2, C11Provider::cpu, batch)
            ->run(samples.data(), static_cast<std::int64_t>(samples.size()), {}, {});
    };
    const C11Maps one = mapsAt(1);
    ASSERT_GT(one.frames, 5000u);
    for (const std::int32_t batch : {2, 4, 7, 16})
    {
        SCOPED_TRACE(batch);
        expectWithin(mapsAt(batch), one, 1e-4f);
    }
}

TEST(C11Model, OutputLengthsTilesAndProgressForEdgeCounts)
{
    std::unique_ptr<C11Model> model = C11Model::create(fixtures / "good", 1, C11Provider::cpu, 4);
    struct Case
    {
        std::int64_t count;
        std::uint32_t frames;
        std::vector<float> progress;
    };
    // 573,457 samples: five tiles, run as a batch of 4 and a batch of 1.
    for (const Case& c : {Case{0, 0, {1.0f}}, Case{1, 1, {1.0f}}, Case{176400, 690, {1.0f}},
                          Case{176401, 690, {1.0f}}, Case{573457, 2241, {0.5f, 1.0f}}})
    {
        SCOPED_TRACE(c.count);
        const std::vector<std::int16_t> samples(static_cast<size_t>(c.count), 0);
        std::vector<float> progress;
        const C11Maps maps = model->run(samples.data(), c.count, [&](float p) { progress.push_back(p); }, {});
        EXPECT_EQ(maps.frames, c.frames);
        EXPECT_EQ(maps.samples, c.count);
        for (const std::vector<float>* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
            EXPECT_EQ(map->size(), static_cast<size_t>(c.frames) * 88);
        EXPECT_EQ(progress, c.progress);
        EXPECT_FALSE(maps.single);
        // The fixture gives logits of 0: sigmoid 0.5 whatever the blend weights, on every frame, also where
        // the tiles of two batches overlap.
        EXPECT_EQ(std::count(maps.held.begin(), maps.held.end(), 0.5f),
                  static_cast<std::ptrdiff_t>(maps.held.size()));
    }
}

TEST(C11Model, FixedBatchDimensionReplacesTheRequestedBatch)
{
    std::unique_ptr<C11Model> fixed = C11Model::create(fixtures / "fixed-batch-8", 1, C11Provider::cpu, 4);
    EXPECT_EQ(fixed->tilesPerRun(), 8);
    EXPECT_EQ(fixed->fixedBatchSize(), 8);
    // Three tiles (352,801 samples, 1,379 frames) run once with five zero slots.
    const std::vector<std::int16_t> samples(352801, 0);
    std::vector<float> progress;
    const C11Maps maps = fixed->run(samples.data(), 352801, [&](float p) { progress.push_back(p); }, {});
    EXPECT_EQ(progress, std::vector<float>{1.0f});
    EXPECT_EQ(maps.frames, 1379u);

    EXPECT_EQ(C11Model::create(fixtures / "good", 1, C11Provider::cpu, 40)->tilesPerRun(), 16);
    EXPECT_EQ(C11Model::create(fixtures / "good", 1, C11Provider::cpu, 0)->tilesPerRun(), 1);
    EXPECT_EQ(C11Model::create(fixtures / "good", 1, C11Provider::cpu, 4)->fixedBatchSize(), 0);
}

TEST(C11Model, CancelBeforeTheFirstBatchRunsNothing)
{
    // One tile a batch, so that on four threads later batches are in flight when the cancel comes.
    for (const std::int32_t threads : {1, 4})
    {
        SCOPED_TRACE(threads);
        std::unique_ptr<C11Model> model = C11Model::create(developmentFolder, threads, C11Provider::cpu, 1);
        const std::vector<std::int16_t> samples(700000, 0);
        int progressCalls = 0;
        EXPECT_THROW(model->run(
                         samples.data(), 700000, [&](float) { ++progressCalls; }, [] { return true; }),
                     Cancelled);
        EXPECT_EQ(progressCalls, 0);
        // Cancelled once the first batch is blended: no later batch reaches the maps or the progress.
        EXPECT_THROW(
            model->run(
                samples.data(), 700000, [&](float) { ++progressCalls; }, [&] { return progressCalls >= 1; }),
            Cancelled);
        EXPECT_EQ(progressCalls, 1);
    }
}

std::string creationError(const std::filesystem::path& folder, C11Provider provider = C11Provider::cpu)
{
    try
    {
        std::unique_ptr<C11Model> model = C11Model::create(folder, 1, provider, 4);
        const std::vector<std::int16_t> samples(1000, 0);
        model->run(samples.data(), 1000, {}, {});
    }
    catch (const ModelError& error)
    {
        return error.what();
    }
    return "no error";
}

TEST(C11Model, RefusesEveryContractViolationWithItsMessage)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"good", "no error"},
        {"reordered", "no error"},
        {"rank-3", "nurvo: c11.onnx must take float32 [B, 27, 690, 264]"},
        {"dynamic-frames", "nurvo: c11.onnx must take float32 [B, 27, 690, 264]"},
        {"three-outputs", "nurvo: c11.onnx must take one input and give four outputs"},
        {"unknown-output", "nurvo: c11.onnx has an unexpected output onset"},
        {"wrong-output-shape", "nurvo: c11.onnx gave an unexpected output shape"},
    };
    for (const auto& [folder, message] : cases)
        EXPECT_EQ(creationError(fixtures / folder), message) << folder;
    EXPECT_EQ(creationError(fixtures / "missing"),
              "nurvo: missing model file " + (fixtures / "missing" / "c11.onnx").string());
}

TEST(C11Model, OtherProvidersFailHereAndLeaveTheCpuPathWorking)
{
    EXPECT_EQ(creationError(developmentFolder, C11Provider::coreMl), "nurvo: Core ML exists on macOS only");
    const testing::ScopedEnvironment noLibrary("NURVO_C11_WEBGPU_DLL", nullptr);
    EXPECT_EQ(creationError(developmentFolder, C11Provider::webGpu),
              "nurvo: no WebGPU execution provider library");
    {
        const testing::ScopedEnvironment missing("NURVO_C11_WEBGPU_DLL",
                                                 (fixtures / "no-such-library.dll").c_str());
        EXPECT_EQ(creationError(developmentFolder, C11Provider::webGpu),
                  "nurvo: no WebGPU execution provider library");
    }
    {
        // A library file in place: this machine has no GPU adapter, so appending the provider fails.
        const testing::ScopedEnvironment library("NURVO_C11_WEBGPU_DLL",
                                                 (developmentFolder / "c11.onnx").c_str());
        const std::string noAdapter = creationError(developmentFolder, C11Provider::webGpu);
        EXPECT_EQ(noAdapter.rfind("nurvo: WebGPU: ", 0), 0u) << noAdapter;
    }
    EXPECT_EQ(creationError(developmentFolder, static_cast<C11Provider>(7)), "no error"); // unknown: the CPU
    EXPECT_EQ(creationError(developmentFolder, C11Provider::cpu), "no error");
}

TEST(C11Model, WebGpuOptionText)
{
    const auto pairs = parseWebGpuOptions("a=1;;b;c=2=3;a=4;");
    EXPECT_EQ(pairs, (std::unordered_map<std::string, std::string>{{"a", "4"}, {"c", "2=3"}}));
    EXPECT_TRUE(parseWebGpuOptions("").empty());
}

TEST(C11Model, AvailabilityFollowsTheModelFile)
{
    EXPECT_TRUE(hasC11Model(developmentFolder));
    EXPECT_FALSE(hasC11Model(std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "classic" / "note"));
    EXPECT_FALSE(hasC11Model(fixtures / "missing"));
    EXPECT_FALSE(hasC11Model(fixtures)); // "c11.onnx" there would be a folder of fixtures, not a model
}

} // namespace
} // namespace nurvo
