#include "engine1/acoustic/Evidence.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace nurvo::engine1
{
namespace
{

const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);

C11Maps emptyMaps(std::int64_t frames)
{
    C11Maps maps;
    maps.frames = static_cast<std::uint32_t>(frames);
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        map->assign(static_cast<std::size_t>(frames * 88), 0.0f);
    return maps;
}

void setAttack(C11Maps& maps, std::int64_t frame, std::int64_t pitch, float value)
{
    maps.attack[static_cast<std::size_t>(frame * 88 + pitch)] = value;
}

TEST(OnsetCandidates, PeaksFromTwoHundredthsUpTakeTheFirstOfEqualFrames)
{
    C11Maps maps = emptyMaps(10);
    setAttack(maps, 2, 0, 0.02f);   // exactly the floor
    setAttack(maps, 2, 1, 0.0199f); // below it
    setAttack(maps, 4, 2, 0.5f);    // a plateau of two frames
    setAttack(maps, 5, 2, 0.5f);
    setAttack(maps, 0, 3, 0.3f);    // the first frame
    setAttack(maps, 9, 4, 0.3f);    // the last frame, above the one before
    setAttack(maps, 8, 5, 0.3f);    // rising into the last frame
    setAttack(maps, 9, 5, 0.4f);
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (std::int64_t f = 0; f < 10; ++f)
        for (std::int64_t p = 0; p < 88; ++p)
            if (isOnsetCandidate(maps, f, p))
                found.emplace_back(f, p);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{0, 3}, {2, 0}, {4, 2}, {9, 4}, {9, 5}};
    EXPECT_EQ(found, expected);
}

TEST(OnsetFeatures, AverageTheHiddenVectorsByTheCrossFadeWeights)
{
    EXPECT_DOUBLE_EQ(tileWeight(0, 600, 2), 90.0 / 173.0);
    EXPECT_DOUBLE_EQ(tileWeight(1, 83, 2), 84.0 / 173.0);
    EXPECT_DOUBLE_EQ(tileWeight(0, 100, 1), 1.0);
    EXPECT_DOUBLE_EQ(tileWeight(1, 400, 3), 1.0);

    // Two tiles: every hidden value of tile 0 is 1, of tile 1 is 0.
    std::vector<float> first(static_cast<std::size_t>(tiles::fineValues), 1.0f);
    std::vector<float> second(static_cast<std::size_t>(tiles::fineValues), 0.0f);
    Observation observation;
    C11Maps& ema = observation.maps["ema"] = emptyMaps(1207);
    setAttack(ema, 100, 7, 0.9f);
    setAttack(ema, 600, 30, 0.9f);
    setAttack(ema, 800, 87, 0.05f);
    collectOnsets(observation, {first.data(), second.data()});
    ASSERT_EQ(observation.onsets, (std::vector<FramePitch>{{100, 7}, {600, 30}, {800, 87}}));
    ASSERT_EQ(observation.onsetFeatures.size(), 3u * 96u);
    EXPECT_EQ(observation.onsetFeatures[5], 1.0f);
    EXPECT_FLOAT_EQ(observation.onsetFeatures[96 + 95], static_cast<float>(90.0 / 174.0));
    EXPECT_EQ(observation.onsetFeatures[2 * 96], 0.0f);
}

TEST(BlockRows, LieAtAQuarterOfTheFrameRate)
{
    EXPECT_EQ(blockRowPosition(0), 0);
    EXPECT_EQ(blockRowPosition(1), 0);
    EXPECT_EQ(blockRowPosition(6), 1);
    EXPECT_EQ(blockRowPosition(689), 171);
}

TEST(RefinedOnsetFrame, MovesByTheOffsetAndRefusesMoreThanAFrame)
{
    EXPECT_EQ(refinedOnsetFrame(0.0f, 345, 1000), 345);
    EXPECT_EQ(refinedOnsetFrame(-0.9f, 345, 1000), 344);
    EXPECT_EQ(refinedOnsetFrame(1.0f, 345, 1000), 346);
    EXPECT_EQ(refinedOnsetFrame(-3.0f, 0, 1000), 0); // a time before the start counts as the start
    EXPECT_EQ(refinedOnsetFrame(2.0f, 998, 1000), 999); // clamped to the last frame
    for (float offset : {2.0f, -2.0f, std::nanf("")})
    {
        try
        {
            (void)refinedOnsetFrame(offset, 500, 1000);
            ADD_FAILURE() << offset;
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), "unexpected note offset");
        }
    }
}

// One tile's four evidence tensors, each filled with its tile and tensor number so a stored row shows
// where it came from.
std::vector<Ort::Value> tileTensors(std::vector<std::vector<float>>& storage, float tile)
{
    std::vector<Ort::Value> values;
    for (int j = 0; j < 4; ++j)
    {
        const auto count = static_cast<std::size_t>(j == 0 ? tiles::fineValues : tiles::coarseValues);
        auto& data = storage.emplace_back(count, tile * 10.0f + static_cast<float>(j));
        values.push_back(wrapTensor(memory, data.data(), data.size(),
                                    {static_cast<std::int64_t>(count)}));
    }
    return values;
}

TEST(TileEvidence, KeepsTheRowsOfEachConfidentOnsetOnceAcrossTiles)
{
    std::vector<std::vector<float>> storage;
    storage.reserve(8);
    const std::int64_t T = 2;
    const std::int64_t F = 1207;
    C11Maps ema = emptyMaps(F);
    setAttack(ema, 100, 5, 0.9f);  // confident, tile 0 only
    setAttack(ema, 101, 17, 0.95f); // confident, same pitch class and rows: nothing new to store
    setAttack(ema, 300, 8, 0.3f);  // a candidate, not confident
    setAttack(ema, 600, 40, 0.7f); // in the overlap: finished only after tile 1
    Observation observation;
    observation.deferredMode = true;
    TileEvidenceState state;

    collectTileEvidence(state, observation, ema, tileTensors(storage, 0.0f), 0, T);
    EXPECT_EQ(state.nextFrame, 516);
    ASSERT_EQ(observation.onsets, (std::vector<FramePitch>{{100, 5}, {101, 17}, {300, 8}}));
    // Rows 24 and 25 of tile 0 for the pitches 5, 17, ..., 77 of pitch class 5; the offsets reach
    // blockRows after the last tile.
    EXPECT_EQ(state.storedRows.size(), 2u * 7u);
    EXPECT_TRUE(observation.blockRows.empty());
    EXPECT_EQ(observation.blocks[1].size(), 14u * 288u);
    EXPECT_EQ(observation.blocks[2][0], 3.0f);

    collectTileEvidence(state, observation, ema, tileTensors(storage, 1.0f), 1, T);
    EXPECT_EQ(state.nextFrame, F);
    EXPECT_TRUE(state.previous.empty());
    ASSERT_EQ(observation.onsets.size(), 4u);
    EXPECT_EQ(observation.onsets[3], (FramePitch{600, 40}));
    // The hidden vectors 0 and 10 mixed 90 : 84 by the weights of the two tiles.
    EXPECT_FLOAT_EQ(observation.onsetFeatures[3 * 96], static_cast<float>(840.0 / 174.0));
    // Frame 600 lies in both tiles: rows of tile 0 (local 600) and tile 1 (local 83), 7 pitches each.
    EXPECT_EQ(observation.blockRows.size(), 14u + 4u * 7u);
    for (std::int64_t row : {24, 25})
        for (std::int64_t pitch = 5; pitch < 88; pitch += 12)
            EXPECT_TRUE(observation.blockRows.contains(Observation::blockRowKey(0, row, pitch))) << row << " " << pitch;
    EXPECT_TRUE(state.storedRows.empty());
    const std::uint64_t rowOfTileOne = observation.blockRows.at(Observation::blockRowKey(1, 20, 4));
    EXPECT_EQ(observation.blocks[0][rowOfTileOne], 11.0f);
    EXPECT_EQ(observation.blocks[2][observation.blockRows.at(Observation::blockRowKey(0, 149, 76))], 3.0f);
}

TEST(TileEvidence, ARefinedOnsetTwoFramesAwayIsRefused)
{
    std::vector<std::vector<float>> storage;
    C11Maps ema = emptyMaps(300);
    setAttack(ema, 50, 10, 0.9f);
    ema.offset[50 * 88 + 10] = 2.0f;
    Observation observation;
    TileEvidenceState state;
    EXPECT_THROW(collectTileEvidence(state, observation, ema, tileTensors(storage, 0.0f), 0, 1), ModelError);
}

std::vector<std::int16_t> tones(std::size_t n, std::size_t chordsFrom)
{
    // A single tone throughout, and from `chordsFrom` on two more tones a fifth and an octave above.
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double time = static_cast<double>(i) / 22050.0;
        double value = std::sin(2.0 * std::numbers::pi * 220.0 * time);
        if (i >= chordsFrom)
            value += std::sin(2.0 * std::numbers::pi * 330.0 * time) + std::sin(2.0 * std::numbers::pi * 440.0 * time);
        samples[i] = static_cast<std::int16_t>(std::lround(8000.0 * value));
    }
    return samples;
}

TEST(LateChordTest, FindsChordsThatStartAfterTheFirstTile)
{
    EXPECT_FALSE(lateChordTest(std::vector<std::int16_t>(176400, 3000)));
    EXPECT_FALSE(lateChordTest(tones(176400, 0)));
    // One sample more: still no frame centred after the first tile, so no late rate to compare.
    EXPECT_FALSE(lateChordTest(std::vector<std::int16_t>(176401, 0)));
    EXPECT_FALSE(lateChordTest(tones(176401, 0)));
    EXPECT_TRUE(lateChordTest(tones(300000, 176400)));
    EXPECT_FALSE(lateChordTest(tones(300000, 0)));      // chords from the start: not late
    EXPECT_FALSE(lateChordTest(tones(300000, 300000))); // no chords at all
}

} // namespace
} // namespace nurvo::engine1
