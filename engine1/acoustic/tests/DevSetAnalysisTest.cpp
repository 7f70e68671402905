// The acoustic analysis over the generated development Engine 1.0 set: tones in, their notes out of every
// map, with the deferred heads giving the maps that the inline heads give.
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/OpeningPass.h"
#include "engine1/acoustic/PassAhead.h"
#include "engine1/acoustic/TensorPool.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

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
    const std::uint64_t pooledBefore = tensorBlocks().figures().reused + tensorBlocks().figures().mapped;
    const Observation observation = acoustic.analyse(audio, true, true, {}, {});
    // The runtime's large tensors came from the shared pool.
    EXPECT_GT(tensorBlocks().figures().reused + tensorBlocks().figures().mapped, pooledBefore);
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

void expectSameObservation(const Observation& expected, const Observation& actual)
{
    ASSERT_EQ(actual.maps.size(), expected.maps.size());
    for (const auto& [name, maps] : expected.maps)
    {
        SCOPED_TRACE(name);
        const C11Maps& other = actual.maps.at(name);
        EXPECT_EQ(other.frames, maps.frames);
        for (const auto member : {&C11Maps::attack, &C11Maps::held, &C11Maps::end, &C11Maps::offset,
                                  &C11Maps::attackLogit})
            EXPECT_TRUE(sameBits(other.*member, maps.*member));
    }
    EXPECT_EQ(actual.onsets, expected.onsets);
    EXPECT_TRUE(sameBits(actual.onsetFeatures, expected.onsetFeatures));
    EXPECT_TRUE(sameBits(actual.guide, expected.guide));
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_TRUE(sameBits(actual.blocks[j], expected.blocks[j])) << j;
    EXPECT_EQ(actual.blockRows, expected.blockRows);
    ASSERT_EQ(actual.deferred.size(), expected.deferred.size());
    for (std::size_t i = 0; i < expected.deferred.size(); ++i)
    {
        EXPECT_TRUE(sameBits(actual.deferred[i].x8, expected.deferred[i].x8));
        EXPECT_TRUE(sameBits(actual.deferred[i].fine, expected.deferred[i].fine));
    }
}

TEST(DevSetAnalysis, ThreadsGiveTheMapsEvidenceAndProgressOfOneThread)
{
    // Three tiles on sessions of two threads in every engine. One after the other: the features on one
    // thread, or shared among eight; side by side: tiles on worker threads and the models of a tile beside
    // each other.
    const auto audio =
        fakes::toneWaveform(400000, {{69, 0.5, 1.5, 0.5}, {64, 6.0, 3.0, 0.5}, {72, 12.5, 4.0, 0.5}});
    ASSERT_EQ(tileCount(audio.size()), 3);
    const auto engine = [](int featureThreads, int tileWorkers)
    {
        auto acoustic = std::make_unique<Acoustic>(setFolder, 2, std::filesystem::path(), cpuProvider);
        acoustic->impl().featureThreads = featureThreads;
        acoustic->impl().tileWorkers = tileWorkers;
        return acoustic;
    };
    const auto sequential = engine(1, 1);
    struct Run
    {
        Observation observation;
        std::vector<float> progress;
    };
    // Every entry point: all maps with evidence, the deferred mode, evidence only, the plain pass.
    const auto runs = [&audio](Acoustic& acoustic)
    {
        std::vector<Run> out(4);
        const auto log = [](std::vector<float>& values)
        { return [&values](float p) { values.push_back(p); }; };
        out[0].observation = acoustic.analyse(audio, true, true, {}, log(out[0].progress));
        out[1].observation = acoustic.analyseDeferred(audio, {}, log(out[1].progress));
        out[2].observation = acoustic.analyse(audio, false, true, {}, log(out[2].progress));
        out[3].observation = acoustic.analyse(audio, false, false, {}, log(out[3].progress));
        return out;
    };
    const std::vector<Run> expected = runs(*sequential);
    ASSERT_EQ(expected[0].observation.maps.size(), 17u);
    EXPECT_FALSE(expected[0].observation.onsets.empty());
    EXPECT_FALSE(expected[3].progress.empty());
    for (const auto& [featureThreads, tileWorkers] : {std::pair{8, 1}, {1, 2}, {1, 8}})
    {
        SCOPED_TRACE(::testing::Message()
                     << featureThreads << " feature threads, " << tileWorkers << " workers");
        const auto other = engine(featureThreads, tileWorkers);
        const std::vector<Run> actual = runs(*other);
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(i);
            expectSameObservation(expected[i].observation, actual[i].observation);
            EXPECT_EQ(actual[i].progress, expected[i].progress);
        }
    }
}

TEST(DevSetAnalysis, DecodeFormsAndEvidenceMapsGiveTheNotesAndValuesOfWholeMaps)
{
    const auto audio =
        fakes::toneWaveform(400000, {{69, 0.5, 1.5, 0.5}, {64, 6.0, 3.0, 0.5}, {72, 12.5, 4.0, 0.2}});
    Acoustic acoustic(setFolder, 2, {}, cpuProvider);
    const std::vector<double> levels{0.6, 0.2, 0.02};

    // A plain pass kept as the decode form of its levels.
    const Observation whole = acoustic.analyse(audio, false, false, {}, {});
    const Observation form = acoustic.analyseForDecodes(audio, {levels, {0.5, 0.5, 0.5}}, {}, {});
    EXPECT_TRUE(form.maps.empty());
    for (const double level : levels)
    {
        SCOPED_TRACE(level);
        const std::vector<Note> expected = decodeMaps(whole.maps.at("ema"), level, 0.5);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(decodeEntry(form, "ema", level, 0.5), expected);
    }

    // Entries of the deferred mode decoded from forms whose held, end and attack logit maps are read too.
    const Observation deferred = acoustic.analyseDeferred(audio, {}, {});
    acoustic.impl().decodeForms = {{"raw", {{0.6}, {0.5}}}, {"lower", {{0.6}, {0.5}}}};
    acoustic.impl().evidenceMaps = {"raw", "lower"};
    const Observation kept = acoustic.analyseDeferred(audio, {}, {});
    for (const char* name : {"raw", "lower"})
    {
        SCOPED_TRACE(name);
        const C11Maps& expected = deferred.maps.at(name);
        const C11Maps& actual = kept.maps.at(name);
        EXPECT_EQ(actual.frames, expected.frames);
        EXPECT_TRUE(sameBits(actual.held, expected.held));
        EXPECT_TRUE(sameBits(actual.end, expected.end));
        EXPECT_TRUE(sameBits(actual.attackLogit, expected.attackLogit));
        EXPECT_TRUE(actual.attack.empty());
        EXPECT_TRUE(actual.offset.empty());
        EXPECT_EQ(decodeEntry(kept, name, 0.6, 0.5), decodeMaps(expected, 0.6, 0.5));
    }
    EXPECT_TRUE(sameBits(kept.maps.at("ema").attack, deferred.maps.at("ema").attack));
}

TEST(DevSetAnalysis, TilesSideBySideStopAtTheCancelOfOneAfterTheOther)
{
    const auto audio = fakes::toneWaveform(400000, {{69, 0.5, 1.5, 0.5}});
    for (const int tileWorkers : {1, 4})
    {
        SCOPED_TRACE(tileWorkers);
        Acoustic acoustic(setFolder, 2, {}, cpuProvider);
        acoustic.impl().tileWorkers = tileWorkers;
        // Cancelled once the first tile has reported its three ticks: the second tile reports none.
        std::vector<float> progress;
        const auto cancelled = [&progress] { return progress.size() >= 3; };
        std::string message;
        try
        {
            (void)acoustic.analyse(audio, false, false, cancelled,
                                   [&progress](float p) { progress.push_back(p); });
        }
        catch (const Error& error)
        {
            message = error.what();
        }
        EXPECT_EQ(message, "analysis cancelled");
        EXPECT_EQ(progress.size(), 3u);
    }
}

TEST(DevSetAnalysis, AnOpeningPassWorkedOnAheadGivesTheMapsAndProgressOfItsOwnAnalysis)
{
    // A tone from the very first sample: the opening pass over three tiles.
    const auto audio = fakes::toneWaveform(400000, {{69, 0.0, 1.5, 0.5}, {64, 6.0, 3.0, 0.5}});
    const Waveform opening = openingWaveform(audio);
    ASSERT_EQ(tileCount(opening.size()), 3);
    std::vector<float> expectedProgress;
    Acoustic sequential(setFolder, 2, {}, cpuProvider);
    sequential.impl().tileWorkers = 1;
    sequential.analyseOpeningAhead(audio);
    EXPECT_EQ(sequential.impl().ahead, nullptr);
    const Observation expected =
        sequential.analyse(opening, false, false, {}, [&](float p) { expectedProgress.push_back(p); });

    // Taken over before any tile began (the analysis holds every slot until its first pass), once the
    // deferred pass and the decisions after it have left it every tile, and while tiles may be under way.
    enum class Before
    {
        nothing,
        everyTileAhead,
        deferredPass
    };
    for (const Before before : {Before::nothing, Before::everyTileAhead, Before::deferredPass})
    {
        SCOPED_TRACE(static_cast<int>(before));
        Acoustic acoustic(setFolder, 2, {}, cpuProvider);
        acoustic.impl().tileWorkers = 4;
        acoustic.analyseOpeningAhead(audio);
        ASSERT_NE(acoustic.impl().ahead, nullptr);
        if (before != Before::nothing)
        {
            // Another plain pass is not the one ahead and leaves it be.
            (void)acoustic.analyse(audio, false, false, {}, {});
            (void)acoustic.analyseDeferred(audio, {}, {});
            ASSERT_NE(acoustic.impl().ahead, nullptr);
        }
        if (before == Before::everyTileAhead)
            acoustic.impl().ahead->waitForTiles();
        std::vector<float> progress;
        const Observation actual =
            acoustic.analyse(opening, false, false, {}, [&](float p) { progress.push_back(p); });
        EXPECT_EQ(acoustic.impl().ahead, nullptr);
        expectSameObservation(expected, actual);
        EXPECT_EQ(progress, expectedProgress);
    }

    // Nothing is worked on ahead for a quiet start, or for a waveform beyond 32 tiles.
    Acoustic acoustic(setFolder, 2, {}, cpuProvider);
    acoustic.impl().tileWorkers = 4;
    acoustic.analyseOpeningAhead(fakes::toneWaveform(400000, {{69, 0.5, 1.5, 0.5}}));
    EXPECT_EQ(acoustic.impl().ahead, nullptr);
    Waveform loud(static_cast<std::size_t>(tiles::hop) * 33, 0);
    loud[0] = 1000;
    acoustic.analyseOpeningAhead(loud);
    EXPECT_EQ(acoustic.impl().ahead, nullptr);
    loud.resize(static_cast<std::size_t>(tiles::hop) * 31);
    acoustic.analyseOpeningAhead(loud);
    EXPECT_NE(acoustic.impl().ahead, nullptr);
}

TEST(DevSetAnalysis, TilesAheadUnderWayStopWithTheCancelledAnalysis)
{
    // The cancelled deferred pass stops the pass ahead while tiles of it may be under way; the engine that
    // goes joins them.
    const auto audio = fakes::toneWaveform(400000, {{69, 0.0, 1.5, 0.5}});
    for (int round = 0; round < 3; ++round)
    {
        Acoustic acoustic(setFolder, 2, {}, cpuProvider);
        acoustic.impl().tileWorkers = 4;
        acoustic.analyseOpeningAhead(audio);
        int asked = 0;
        EXPECT_THROW(
            (void)acoustic.analyseDeferred(audio, [&asked, round] { return ++asked > 2 + round; }, {}),
            Error);
    }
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
