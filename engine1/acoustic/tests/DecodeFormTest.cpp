#include "engine1/acoustic/DecodeForm.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>

namespace nurvo::engine1
{
namespace
{

const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
const DecodeLevels levels{{0.6, 0.99, 0.25}, {0.5, 0.8, 0.5}};

// Tile outputs like a model's: notes as attack bumps over a sustained held logit with an end bump, near
// misses of every level, dense chatter on some pitches, sub-frame offsets; and octave shadows: pitches whose
// attack follows the note an octave below, a little weaker, beside notes of their own, so that the decoder's
// octave step has notes to move.
std::vector<std::vector<float>> tileOutputs(std::mt19937& random)
{
    std::vector<std::vector<float>> data(4, std::vector<float>(static_cast<std::size_t>(tiles::mapValues)));
    std::normal_distribution<float> noise(0.0f, 1.5f);
    std::uniform_real_distribution<float> offset(-1.4f, 1.4f), weaker(0.0f, 1.6f);
    for (std::int64_t k = 0; k < tiles::frames; ++k)
        for (std::int64_t p = 0; p < tiles::pitches; ++p)
        {
            const auto cell = static_cast<std::size_t>(k * tiles::pitches + p);
            const bool chatter = p % 29 == 3;
            const std::int64_t phase = (k + 7 * p) % 60;
            data[0][cell] = (phase < 3 ? 2.5f - static_cast<float>(phase) : -4.0f) + (chatter ? 4.0f : 0.0f) +
                            0.3f * noise(random);
            const float held = std::clamp(0.65f + 0.1f * noise(random), 0.02f, 0.98f);
            data[1][cell] = std::log(held / (1.0f - held)) + (phase < 35 ? 0.0f : -3.0f);
            // Ends at the note's end, and on some pitches an early end peak: the decoder's stutter test.
            data[2][cell] = (phase == 35 || (p % 3 == 0 && phase == 4) ? 1.0f : -3.0f) + 0.5f * noise(random);
            data[3][cell] = offset(random);
        }
    for (std::int64_t k = 0; k < tiles::frames; ++k)
        for (std::int64_t p = 12; p < tiles::pitches; p += 5)
        {
            const auto cell = static_cast<std::size_t>(k * tiles::pitches + p);
            const float below = data[0][cell - 12];
            const std::int64_t own = (k + 23) % 40;
            data[0][cell] =
                std::max(below - weaker(random), own < 2 ? 3.5f - static_cast<float>(own) : -4.0f);
        }
    return data;
}

std::vector<Ort::Value> wrap(std::vector<std::vector<float>>& data)
{
    std::vector<Ort::Value> values;
    for (auto& map : data)
        values.push_back(wrapTensor(memory, map.data(), map.size(), {1, 690, 88}));
    return values;
}

TEST(DecodeForm, DecodesToTheNotesOfTheWholeMapsAtItsLevels)
{
    const unsigned seed = std::random_device{}();
    std::printf("maps seed %u\n", seed);
    std::mt19937 random(seed);
    // The usual levels, whose held codes take two bits a cell, and more hold levels than two bits can tell
    // apart. One tile, two, and seven with a short last one.
    const DecodeLevels finer{{0.6, 0.25, 0.99}, {0.3, 0.5, 0.9}};
    for (const auto& [label, entryLevels, samples] :
         {std::tuple{"usual levels", levels, std::int64_t{150000}},
          std::tuple{"usual levels", levels, std::int64_t{300000}},
          std::tuple{"usual levels", levels, std::int64_t{900000}},
          std::tuple{"finer levels", finer, std::int64_t{300000}}})
    {
        SCOPED_TRACE(std::string(label) + ", " + std::to_string(samples) + " samples");
        std::vector<float> holdLevels{0.65f};
        for (const double hold : entryLevels.hold)
            holdLevels.push_back(static_cast<float>(hold));
        const std::int64_t T = tileCount(static_cast<std::size_t>(samples));
        const std::int64_t F = frameCount(static_cast<std::size_t>(samples));
        C11Maps whole;
        DecodeFormBuilder builder(T, F, entryLevels);
        for (std::int64_t t = 0; t < T; ++t)
        {
            auto data = tileOutputs(random);
            const auto outputs = wrap(data);
            blendTile(whole, outputs, t, T, F);
            builder.blend(outputs, t);
        }
        whole.samples = samples;
        const C11Maps expanded = builder.finish(samples).expand();
        EXPECT_EQ(expanded.frames, whole.frames);
        EXPECT_EQ(expanded.samples, whole.samples);
        // What the decoder reads, cell by cell: the levels' verdicts on the held map, the end peaks, and at
        // every attack cell of the lowest level its values and, around the start its offset gives, the
        // attack and the logit an octave either side.
        std::size_t differing = 0;
        for (std::int64_t f = 0; f < F; ++f)
            for (std::int64_t p = 0; p < 88; ++p)
            {
                const auto cell = static_cast<std::size_t>(f * 88 + p);
                for (const float level : holdLevels)
                    differing += (whole.held[cell] < level) != (expanded.held[cell] < level);
                differing += whole.end[cell] >= 0.5f && whole.end[cell] != expanded.end[cell];
                if (!(whole.attack[cell] >= 0.25f))
                    continue;
                differing += whole.attack[cell] != expanded.attack[cell] ||
                             whole.offset[cell] != expanded.offset[cell];
                const double start =
                    std::max((f + static_cast<double>(whole.offset[cell])) * 256.0, 0.0) / 22050.0;
                const auto r = std::clamp<std::int64_t>(std::lround(start * 22050.0 / 256.0), 0, F - 1);
                for (std::int64_t g = std::max<std::int64_t>(r - 1, 0); g <= std::min(r + 1, F - 1); ++g)
                    for (const std::int64_t q : {p - 12, p, p + 12})
                        if (q >= 0 && q < 88)
                        {
                            const auto near = static_cast<std::size_t>(g * 88 + q);
                            differing += whole.attackLogit[near] != expanded.attackLogit[near];
                            differing += q == p && whole.attack[near] != expanded.attack[near];
                        }
            }
        EXPECT_EQ(differing, 0u);
        for (std::size_t i = 0; i < entryLevels.attack.size(); ++i)
        {
            SCOPED_TRACE(entryLevels.attack[i]);
            const auto expected = decodeMaps(whole, entryLevels.attack[i], entryLevels.hold[i], true);
            EXPECT_GT(expected.size(), 10u);
            EXPECT_EQ(decodeMaps(expanded, entryLevels.attack[i], entryLevels.hold[i], true), expected);
        }
    }
}

TEST(DecodeForm, RefusesWhatTheWholeMapsCouldNotHold)
{
    std::mt19937 random(3);
    auto data = tileOutputs(random);
    const auto cases = {std::pair{1, "nonfinite acoustic map"}, std::pair{3, "unexpected note offset"}};
    for (const auto& [map, message] : cases)
    {
        SCOPED_TRACE(message);
        auto broken = data;
        // A peak of the attack at frame 100, pitch 40: its offset puts the start 20 frames away.
        broken[0][100 * 88 + 40] = 6.0f;
        broken[static_cast<std::size_t>(map)][100 * 88 + 40] = map == 1 ? std::nanf("") : 20.0f;
        DecodeFormBuilder builder(1, 690, levels);
        std::string error;
        try
        {
            builder.blend(wrap(broken), 0);
            (void)builder.finish(176400);
        }
        catch (const ModelError& caught)
        {
            error = caught.what();
        }
        EXPECT_EQ(error, message);
    }
}

TEST(DecodeForm, TheDeferredPassKeepsTheDecodedEntriesAsFormsWithTheirNotes)
{
    const auto folder = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";
    // Nine tiles: the heads run inline.
    const auto audio =
        fakes::toneWaveform(1200000, {{69, 0.5, 1.5, 0.5}, {64, 16.0, 3.0, 0.5}, {72, 40.0, 4.0, 0.5}});
    Acoustic whole(folder, 2, {}, cpuProvider);
    Acoustic forms(folder, 2, {}, cpuProvider);
    forms.impl().decodeForms = {{"upper", {{0.6}, {0.5}}}, {"focus", {{0.6}, {0.5}}}, {"wide", levels}};
    const Observation expected = whole.analyseDeferred(audio, {}, {});
    const Observation actual = forms.analyseDeferred(audio, {}, {});
    EXPECT_EQ(actual.decodeForms.size(), 3u);
    EXPECT_FALSE(actual.maps.contains("focus"));
    EXPECT_TRUE(actual.maps.contains("joint"));
    for (const auto& [name, entry] : forms.impl().decodeForms)
        for (std::size_t i = 0; i < entry.attack.size(); ++i)
        {
            SCOPED_TRACE(name);
            const auto notes = decodeEntry(expected, name, entry.attack[i], entry.hold[i]);
            EXPECT_FALSE(notes.empty());
            EXPECT_EQ(decodeEntry(actual, name, entry.attack[i], entry.hold[i]), notes);
        }
    EXPECT_EQ(actual.maps.at("ema").attack, expected.maps.at("ema").attack);
    EXPECT_EQ(actual.onsets, expected.onsets);
}

} // namespace
} // namespace nurvo::engine1
