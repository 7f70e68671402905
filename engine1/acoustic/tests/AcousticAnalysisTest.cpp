// The acoustic analysis over the contract fixtures: which maps and evidence each entry point makes, the
// deferred heads, progress and cancellation, and the broken outputs it refuses.
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/tests/support/AnalysisChecks.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace nurvo::engine1
{
namespace
{

using fakes::errorOf;
using fakes::namesOf;
using fakes::ProgressLog;

// Holds one folder of models per case: "plain" works, and the others each break one output.
const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-acoustic";

std::vector<std::int16_t> music(std::size_t samples)
{
    return fakes::toneWaveform(samples, {{69, 0.5, 1.5, 0.5}, {76, 2.5, 1.5, 0.5}, {72, 7.5, 2.0, 0.5}});
}

// Exactly what analyseDeferred must return at once; the other eleven of the seventeen full maps,
// such as "focus" and "joint", are absent until later.
const std::set<std::string> deferredNames{"ema", "lower", "upper", "raw", "wide", "risk4096"};
const std::set<std::string> resolvedNames{"ema",   "lower", "upper", "raw", "wide", "risk4096",
                                          "focus", "joint", "rl",    "supervised"};

// The first flag of analyse asks for the full set of maps and the second for the evidence (onsets,
// their features and the guide). The same audio goes through three flag settings and the deferred
// form, and what they have in common must be equal value for value, so leaving work out may not
// alter the rest.
TEST(AcousticAnalysis, EachEntryPointMakesItsMapsAndEvidence)
{
    Acoustic acoustic(fixtures / "plain", 2, {}, cpuProvider);
    const auto audio = music(220500); // 10 s: two tiles
    const std::int64_t F = frameCount(audio.size());

    const Observation all = acoustic.analyse(audio, true, true, {}, {});
    EXPECT_EQ(namesOf(all), (std::set<std::string>{"ema", "lower", "upper", "raw", "wide", "focus", "joint", "rl",
                                                   "supervised", "risk2048", "risk3072", "risk4096", "transfer",
                                                   "sub", "even", "second", "odd"}));
    for (const auto& [name, maps] : all.maps)
    {
        EXPECT_EQ(maps.frames, static_cast<std::uint32_t>(F)) << name;
        EXPECT_EQ(maps.samples, 220500) << name;
        // One value for each frame and each of 88 keys.
        EXPECT_EQ(maps.attack.size(), static_cast<std::size_t>(F * 88)) << name;
    }
    EXPECT_FALSE(all.deferredMode);
    EXPECT_TRUE(all.deferred.empty());
    EXPECT_EQ(all.tileCount(), 2u);
    EXPECT_EQ(all.guide.front(), 0.25f);
    // Both tiles' values lie in one vector per block, hence the factor 2.
    for (const auto& block : all.blocks)
        EXPECT_EQ(block.size(), 2u * 4384512u);
    EXPECT_TRUE(all.blockRows.empty());
    EXPECT_FALSE(all.onsets.empty());
    EXPECT_EQ(all.onsetFeatures.size(), all.onsets.size() * 96);
    // The maps of each model differ (each scales the level by a factor of its own).
    EXPECT_NE(all.maps.at("raw").attack, all.maps.at("ema").attack);
    EXPECT_EQ(all.maps.at("sub").held.size(), all.maps.at("ema").held.size());

    // Without the full maps only "ema" remains and the blocks stay empty, yet the evidence must
    // match the full run.
    const Observation evidence = acoustic.analyse(audio, false, true, {}, {});
    EXPECT_EQ(namesOf(evidence), (std::set<std::string>{"ema"}));
    EXPECT_EQ(evidence.maps.at("ema").attack, all.maps.at("ema").attack);
    EXPECT_EQ(evidence.onsets, all.onsets);
    EXPECT_EQ(evidence.onsetFeatures, all.onsetFeatures);
    EXPECT_EQ(evidence.guide, all.guide);
    for (const auto& block : evidence.blocks)
        EXPECT_TRUE(block.empty());

    const Observation plain = acoustic.analyse(audio, false, false, {}, {});
    EXPECT_EQ(namesOf(plain), (std::set<std::string>{"ema"}));
    EXPECT_TRUE(plain.onsets.empty());
    EXPECT_TRUE(plain.guide.empty());

    const Observation deferred = acoustic.analyseDeferred(audio, {}, {});
    EXPECT_EQ(namesOf(deferred), deferredNames);
    EXPECT_TRUE(deferred.deferredMode);
    // Two entries, as many as the audio has tiles.
    EXPECT_EQ(deferred.deferred.size(), 2u);
    EXPECT_EQ(deferred.onsets, all.onsets);
    EXPECT_EQ(deferred.onsetFeatures, all.onsetFeatures);
    EXPECT_EQ(deferred.maps.at("risk4096").attack, all.maps.at("risk4096").attack);
}

// Pins the lengths at which the tile count changes: 176,400 samples (8 s) still fit one tile and
// one more sample starts a second. Eight tiles reach 1,102,864 samples, which is 926,464 past the
// first tile, or 132,352 for each of the seven others.
TEST(AcousticAnalysis, GeometryOfTheShortestWaveforms)
{
    Acoustic acoustic(fixtures / "plain", 1, {}, cpuProvider);
    struct Case
    {
        std::size_t samples;
        std::int64_t tiles, frames;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{176400, 1, 690}, Case{176401, 2, 690}})
    {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(tileCount(c.samples), c.tiles);
        EXPECT_EQ(frameCount(c.samples), c.frames);
    }
    EXPECT_EQ(tileCount(1102864), 8);
    EXPECT_EQ(tileCount(1102865), 9);
    // The parentheses matter: this is one sample of value 5,000, where braces would make two
    // samples.
    const Observation one = acoustic.analyse(std::vector<std::int16_t>(1, 5000), false, true, {}, {});
    EXPECT_EQ(one.maps.at("ema").frames, 1u);
    EXPECT_EQ(one.tileCount(), 1u);
    EXPECT_EQ(errorOf([&] { (void)acoustic.analyse({}, true, true, {}, {}); }), "empty waveform");
}

// Each broken folder must give its own message, whether the tiles run one after another or side by
// side.
TEST(AcousticAnalysis, BrokenOutputsOfTheMainChainAreRefused)
{
    const auto audio = music(30000);
    struct Case
    {
        const char* folder;
        const char* message;
    };
    for (const Case& c : {Case{"short-keys", "unexpected acoustic tensor"}, Case{"nonfinite", "nonfinite acoustic map"},
                          Case{"far-offset", "unexpected note offset"}})
    {
        SCOPED_TRACE(c.folder);
        Acoustic acoustic(fixtures / c.folder, 1, {}, cpuProvider);
        EXPECT_EQ(errorOf([&] { (void)acoustic.analyseDeferred(audio, {}, {}); }), c.message);
        // Tiles worked on side by side end with the same error.
        Acoustic sideBySide(fixtures / c.folder, 4, {}, cpuProvider);
        // 300,000 samples exceed the 176,400 of a single tile, so four threads have more than one
        // tile to work on; the 30,000 above fit in one.
        EXPECT_EQ(errorOf([&] { (void)sideBySide.analyseDeferred(music(300000), {}, {}); }), c.message);
        // The comparison needs std::string, since two const char* would compare addresses. "no
        // error" is what errorOf gives when nothing is thrown.
        EXPECT_EQ(errorOf([&] { (void)sideBySide.analyse(music(300000), true, true, {}, {}); }),
                  c.message == std::string("unexpected note offset") ? "no error" : c.message);
    }
    // The offsets are checked only where the deferred mode keeps block rows for confident onsets.
    Acoustic farOffset(fixtures / "far-offset", 1, {}, cpuProvider);
    // Seventeen maps are the full set, so the bad offset did not cut the analysis short.
    EXPECT_EQ(farOffset.analyse(audio, true, true, {}, {}).maps.size(), 17u);
}

// Building the engine succeeds although a model is absent; the failure comes when that model is
// needed.
TEST(AcousticAnalysis, MissingModelFailsTheSessionButOnlyTheHeadsDecideTheDeferral)
{
    // Declared before the engine, so the folder is removed only after the engine is destroyed.
    nurvo::testing::ScratchFolder scratch{"nurvo-acoustic-"};
    // Links every model but "joint" from the working set, which leaves one gap and avoids copying.
    for (const auto& entry : std::filesystem::directory_iterator(fixtures / "plain"))
        if (entry.path().stem() != "joint")
            std::filesystem::create_symlink(entry.path(), scratch.path() / entry.path().filename());
    Acoustic acoustic(scratch.path(), 1, {}, cpuProvider);
    const auto audio = music(30000);
    // Without "joint" the heads cannot be put off, and running them inline fails on the missing model.
    const std::string message = errorOf([&] { (void)acoustic.analyseDeferred(audio, {}, {}); });
    EXPECT_NE(message.find("joint.onnx"), std::string::npos) << message;
    // Neither full maps nor evidence are asked for, so "joint" is never opened and "ema" still
    // comes out.
    EXPECT_EQ(acoustic.analyse(audio, false, false, {}, {}).maps.size(), 1u);
}

} // namespace
} // namespace nurvo::engine1
