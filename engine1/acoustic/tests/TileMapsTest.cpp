/*
 * These tests follow a tile's outputs on their way to finished maps: the tensor is checked, tiles
 * are blended into shared maps in order, and the result is refused if a value is not finite. The
 * masking of input features for variants is tested as well. Tiles are built by hand with simple
 * values per frame, so each expected number can be worked out from the tile start and the overlap.
 */
#include "engine1/acoustic/TileMaps.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/TileGeometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace nurvo::engine1
{
namespace
{

const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);

// One tile's four map outputs made by hand: the attack logit and the offset given per frame.
struct TileOutputs
{
    // The tensors in values point into these vectors, so data is declared first and must not be
    // resized once they are wrapped.
    std::array<std::vector<float>, 4> data;
    std::vector<Ort::Value> values;

    // Plain function pointers are enough here, so the lambdas passed in cannot capture anything.
    TileOutputs(float (*attack)(std::int64_t frame), float (*offset)(std::int64_t frame))
    {
        for (auto& map : data)
            map.assign(static_cast<std::size_t>(tiles::mapValues), 0.0f);
        for (std::int64_t k = 0; k < tiles::frames; ++k)
            for (std::int64_t p = 0; p < 88; ++p)
            {
                data[0][static_cast<std::size_t>(k * 88 + p)] = attack(k);
                // The second map gets the negated logit, so that a mix-up with the first would
                // show. The third stays at zero and becomes 0.5 after the sigmoid.
                data[1][static_cast<std::size_t>(k * 88 + p)] = -attack(k);
                data[3][static_cast<std::size_t>(k * 88 + p)] = offset(k);
            }
        for (auto& map : data)
            values.push_back(wrapTensor(memory, map.data(), map.size(), {1, 690, 88}));
    }
};

float at(const std::vector<float>& map, std::int64_t frame, std::int64_t pitch = 40)
{
    return map[static_cast<std::size_t>(frame * 88 + pitch)];
}

TEST(BlendTile, CrossFadesTheOverlapByTheTileWeights)
{
    const TileOutputs first([](std::int64_t) { return 2.0f; }, [](std::int64_t) { return 1.0f; });
    const TileOutputs second([](std::int64_t) { return -1.0f; }, [](std::int64_t) { return 0.0f; });
    C11Maps maps;
    // With 1,207 frames the first tile covers 0 to 689 and the second 517 to 1206, which leaves
    // 173 frames of overlap.
    blendTile(maps, first.values, 0, 2, 1207);
    ASSERT_EQ(maps.frames, 1207u);
    EXPECT_EQ(maps.offset.size(), 1207u * 88u);
    // The first three maps go through the sigmoid, while attackLogit keeps the raw value and
    // offset is taken as it is.
    EXPECT_FLOAT_EQ(at(maps.attack, 0), 1.0f / (1.0f + std::exp(-2.0f)));
    EXPECT_FLOAT_EQ(at(maps.held, 100), 1.0f / (1.0f + std::exp(2.0f)));
    EXPECT_FLOAT_EQ(at(maps.end, 5), 0.5f);
    EXPECT_EQ(at(maps.attackLogit, 689), 2.0f);
    EXPECT_EQ(at(maps.offset, 690), 0.0f); // not reached by the first tile

    blendTile(maps, second.values, 1, 2, 1207);
    EXPECT_EQ(at(maps.offset, 516), 1.0f);
    // At frame 517 + i the second tile weighs (i + 1) / 174 and the first the rest. The second
    // tile's offset is 0, so the value seen is the first tile's weight: 173/174 at i = 0, one half
    // at i = 86 and 1/174 at i = 172.
    EXPECT_FLOAT_EQ(at(maps.offset, 517), 173.0f / 174.0f);
    EXPECT_FLOAT_EQ(at(maps.offset, 517 + 86), 87.0f / 174.0f);
    EXPECT_FLOAT_EQ(at(maps.offset, 689), 1.0f / 174.0f);
    // The logits 2 and -1 are blended with weights 1/174 and 173/174, which gives -171/174.
    EXPECT_FLOAT_EQ(at(maps.attackLogit, 689, 87), (2.0f * 1.0f - 173.0f) / 174.0f);
    // Past the overlap only the second tile counts, up to the last frame.
    for (std::int64_t frame : {690, 900, 1206})
        EXPECT_EQ(at(maps.offset, frame, 0), 0.0f) << frame;
}

TEST(BlendTile, ALastTileKeepsOnlyTheFramesThatExist)
{
    // F = 1,000: the second tile covers frames 517..999, its model frames 483 onwards are left out.
    const TileOutputs first([](std::int64_t) { return 0.0f; }, [](std::int64_t) { return 0.0f; });
    const TileOutputs second([](std::int64_t) { return 0.0f; }, [](std::int64_t k) { return static_cast<float>(k); });
    C11Maps maps;
    blendTile(maps, first.values, 0, 2, 1000);
    blendTile(maps, second.values, 1, 2, 1000);
    ASSERT_EQ(maps.offset.size(), 1000u * 88u);
    // The offset equals the tile's own frame number, so frame 999 must show 999 - 517 = 482.
    EXPECT_EQ(at(maps.offset, 999, 87), 482.0f);
    EXPECT_EQ(at(maps.offset, 700), 183.0f);

    // A single tile of fewer frames than a tile is that tile's own values.
    C11Maps short_;
    blendTile(short_, second.values, 0, 1, 87);
    EXPECT_EQ(short_.frames, 87u);
    EXPECT_EQ(at(short_.offset, 86), 86.0f);
}

TEST(TensorData, RefusesTheWrongTypeOrCount)
{
    // 690 * 87 = 60,030 floats have the right type but fall short of the 60,720 asked for; the
    // integer tensor below has the right count and shape but the wrong type.
    std::vector<float> floats(690 * 87);
    const Ort::Value shortMap = wrapTensor(memory, floats.data(), floats.size(), {1, 690, 87});
    std::vector<std::int64_t> integers(60720);
    const std::array<std::int64_t, 3> shape{1, 690, 88};
    const Ort::Value integerMap = Ort::Value::CreateTensor<std::int64_t>(memory, integers.data(), integers.size(),
                                                                         shape.data(), shape.size());
    for (const Ort::Value* tensor : {&shortMap, &integerMap})
    {
        try
        {
            (void)tensorData(*tensor, 60720);
            ADD_FAILURE() << "accepted";
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), "unexpected acoustic tensor");
        }
    }
    // Asked for its true count, the same tensor is accepted, and the pointer is that of the
    // wrapped buffer, not of a copy.
    EXPECT_EQ(tensorData(shortMap, 690 * 87), floats.data());
}

TEST(VariantMask, WeakensTheChosenHarmonicsToAQuarterOfTheirEnergy)
{
    const auto plane = static_cast<std::size_t>(harmonic::frames * harmonic::bins);
    std::vector<float> features(static_cast<std::size_t>(harmonic::tileFeatures));
    // A feature stores energy e as (ln(e + 1e-4) + 4.6) / 2.5, so energy 1 is about 1.84. Every
    // third value gets this, and the others vary so that a change can be noticed.
    const float unitEnergy = static_cast<float>((std::log(1.0 + 1e-4) + 4.6) / 2.5);
    for (std::size_t i = 0; i < features.size(); ++i)
        features[i] = i % 3 == 0 ? unitEnergy : static_cast<float>(i % 1000) * 0.003f - 1.8f;

    std::vector<float> unchanged = features;
    applyVariantMask(unchanged, 0);
    EXPECT_EQ(unchanged, features);

    std::vector<float> second = features;
    // The mask has one bit per harmonic, and 4 sets bit 2.
    applyVariantMask(second, 4); // harmonic 2: channels 2, 10 and 18
    std::vector<float> all = features;
    applyVariantMask(all, 255);
    // Weakening has to work on the energy and not on the stored feature: a quarter of energy 1 is
    // about 1.286, not 1.84 / 4.
    const float quarterEnergy = static_cast<float>((std::log(0.25 + 1e-4) + 4.6) / 2.5);
    for (std::size_t channel = 0; channel < 27; ++channel)
    {
        SCOPED_TRACE(channel);
        const std::size_t first = channel * plane;
        const bool inSecond = channel == 2 || channel == 10 || channel == 18;
        EXPECT_EQ(second[first + 7] != features[first + 7], inSecond);
        // With all eight bits set, channels 0 to 23 change and the last three are left alone.
        EXPECT_EQ(all[first + 7] != features[first + 7], channel < 24);
        if (channel < 24)
        {
            EXPECT_NEAR(all[first + 3], quarterEnergy, 1e-5f); // index 3 holds the feature of energy 1
        }
    }
}

TEST(FinishMaps, RefusesANonFiniteValueInAnyMap)
{
    C11Maps good;
    good.frames = 2;
    // Two frames of 88 keys make 176 values per map; the broken value goes into the last one, 175,
    // so a check that stops early would miss it.
    for (auto* map : {&good.attack, &good.held, &good.end, &good.offset, &good.attackLogit})
        map->assign(176, 0.25f);
    for (std::size_t m = 0; m < 5; ++m)
        for (float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()})
        {
            // A fresh copy for each of the 15 combinations keeps good intact for the next one and
            // for the accepted case at the end.
            C11Maps maps = good;
            std::vector<float>* all[5] = {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit};
            (*all[m])[175] = broken;
            C11Maps out;
            try
            {
                finishMaps(maps, out, 300);
                ADD_FAILURE() << "accepted map " << m;
            }
            catch (const ModelError& error)
            {
                EXPECT_STREQ(error.what(), "nonfinite acoustic map");
            }
        }
    C11Maps maps = good;
    C11Maps out;
    finishMaps(maps, out, 300);
    // The sample count comes from the third argument, as good never sets one.
    EXPECT_EQ(out.samples, 300);
    EXPECT_EQ(out.held, good.held);
}

} // namespace
} // namespace nurvo::engine1
