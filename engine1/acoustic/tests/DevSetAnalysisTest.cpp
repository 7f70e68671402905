// The acoustic analysis over the generated development Engine 1.0 set: tones in, their notes out of every
// map, with the deferred heads giving the maps that the inline heads give.
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace nurvo::engine1
{
namespace
{

const std::filesystem::path setFolder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";

// 10 s, two tiles; the last tone lies in the overlap of the two.
const std::vector<nurvo::testing::Tone> tones{{69, 0.5, 1.5, 0.5}, {76, 2.5, 1.5, 0.5}, {72, 7.5, 2.0, 0.5}};

TEST(DevSetAnalysis, ThreeTonesComeOutOfEveryMapOfATwoTileAnalysis)
{
    Acoustic acoustic(setFolder, 2, {}, cpuProvider);
    const auto audio = fakes::toneWaveform(220500, tones);
    const Observation observation = acoustic.analyse(audio, true, true, {}, {});
    const std::vector<std::string> names{"ema",        "lower",    "upper",    "raw",      "wide", "focus",
                                         "joint",      "rl",       "supervised", "risk2048", "risk3072",
                                         "risk4096",   "transfer", "sub",      "even",     "second", "odd"};
    ASSERT_EQ(observation.maps.size(), names.size());
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const C11Maps& maps = observation.maps.at(name);
        EXPECT_EQ(maps.frames, static_cast<std::uint32_t>(frameCount(audio.size())));
        EXPECT_EQ(maps.samples, 220500);
        const std::vector<Note> notes = decodeMaps(maps, 0.6, 0.5);
        ASSERT_EQ(notes.size(), tones.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ(notes[i].pitch, tones[i].pitch);
            EXPECT_NEAR(notes[i].start, tones[i].start, 0.020);
            EXPECT_GT(notes[i].end, tones[i].start + tones[i].length - 0.1);
        }
    }
    EXPECT_EQ(observation.tileCount(), 2u);
    EXPECT_FALSE(observation.onsets.empty());

    // Deferred and resolved later, the four heads and the evidence are those of the inline analysis.
    Observation deferred = acoustic.analyseDeferred(audio, {}, {});
    ASSERT_EQ(deferred.deferred.size(), 2u);
    acoustic.resolveDeferred(deferred, audio.size(), {}, {});
    deferred.clearDeferred();
    for (const char* name : {"ema", "raw", "risk4096", "focus", "joint", "rl", "supervised"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(deferred.maps.at(name).attack, observation.maps.at(name).attack);
        EXPECT_EQ(deferred.maps.at(name).held, observation.maps.at(name).held);
        EXPECT_EQ(deferred.maps.at(name).offset, observation.maps.at(name).offset);
    }
    EXPECT_EQ(deferred.onsets, observation.onsets);
    EXPECT_EQ(deferred.onsetFeatures, observation.onsetFeatures);
    EXPECT_EQ(deferred.guide, observation.guide);
    // Every stored block row is the row of the whole tensors at its key.
    ASSERT_FALSE(deferred.blockRows.empty());
    for (const auto& [key, offset] : deferred.blockRows)
        for (std::size_t j = 0; j < 3; ++j)
            ASSERT_TRUE(std::equal(deferred.blocks[j].begin() + static_cast<std::ptrdiff_t>(offset),
                                   deferred.blocks[j].begin() + static_cast<std::ptrdiff_t>(offset + 288),
                                   observation.blocks[j].begin() + static_cast<std::ptrdiff_t>(key)));
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(DevSetAnalysis, FeaturesSharedAmongThreadsGiveTheMapsAndEvidenceOfOneThread)
{
    // Three tiles; the sessions run on two threads in both engines, only the features' threads differ.
    const auto audio = fakes::toneWaveform(400000, {{69, 0.5, 1.5, 0.5}, {64, 6.0, 3.0, 0.5}, {72, 12.5, 4.0, 0.5}});
    ASSERT_EQ(tileCount(audio.size()), 3);
    Acoustic sequential(setFolder, 2, {}, cpuProvider);
    sequential.impl().featureThreads = 1;
    Acoustic shared(setFolder, 2, {}, cpuProvider);
    shared.impl().featureThreads = 8;
    const Observation one = sequential.analyse(audio, true, true, {}, {});
    const Observation eight = shared.analyse(audio, true, true, {}, {});

    ASSERT_EQ(eight.maps.size(), 17u);
    ASSERT_EQ(one.maps.size(), eight.maps.size());
    for (const auto& [name, maps] : one.maps)
    {
        SCOPED_TRACE(name);
        const C11Maps& other = eight.maps.at(name);
        EXPECT_EQ(other.frames, maps.frames);
        for (const auto member : {&C11Maps::attack, &C11Maps::held, &C11Maps::end, &C11Maps::offset,
                                  &C11Maps::attackLogit})
            EXPECT_TRUE(sameBits(other.*member, maps.*member));
    }
    EXPECT_FALSE(one.onsets.empty());
    EXPECT_EQ(eight.onsets, one.onsets);
    EXPECT_TRUE(sameBits(eight.onsetFeatures, one.onsetFeatures));
    EXPECT_TRUE(sameBits(eight.guide, one.guide));
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_TRUE(sameBits(eight.blocks[j], one.blocks[j])) << j;
}

TEST(DevSetAnalysis, VariantPassesFindTheToneOfTheFundamental)
{
    Acoustic acoustic(setFolder, 1, {}, cpuProvider);
    const auto audio = fakes::toneWaveform(100000, {{69, 0.5, 2.5, 0.5}});
    for (std::size_t index = 0; index < 4; ++index)
    {
        const std::vector<Note> notes = variantPass(acoustic, audio, index, {}, {});
        ASSERT_EQ(notes.size(), 1u) << index;
        EXPECT_EQ(notes[0].pitch, 69);
    }
    EXPECT_THROW((void)variantPass(acoustic, audio, 4, {}, {}), std::out_of_range);
}

} // namespace
} // namespace nurvo::engine1
