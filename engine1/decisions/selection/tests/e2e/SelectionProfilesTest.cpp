// The selection stage on the acoustic analysis of a synthesized melody, with the development set and each of
// its forcing profiles: the register each profile forces, through the models as they are generated.
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/MapDecoding.h"
#include <cstdio>
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/selection/SelectionStage.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"
#include "testing/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace nurvo::engine1
{
namespace
{

using fixtures::pitchesOf;

constexpr std::size_t melodySamples = 6 * 22050;

// 60, 62, 64, 65, 67, 69, 71, 73 at -6 dBFS, 0.4 s each from 0.5 s, 0.7 s apart; `quiet` at -20 dBFS. (With
// only 0.1 s between the tones the development models also find a two-frame note a semitone below each
// tone that follows closely on another.)
Waveform melodyWaveform(int quiet = -1)
{
    const std::int32_t pitches[8] = {60, 62, 64, 65, 67, 69, 71, 73};
    std::vector<nurvo::testing::Tone> tones;
    for (int i = 0; i < 8; ++i)
        tones.push_back({pitches[i], 0.5 + 0.7 * i, 0.4, i == quiet ? 0.1 : 0.5});
    const auto audio = nurvo::testing::renderTones(tones, 6.0, 22050.0);
    Waveform waveform(melodySamples, 0);
    for (std::size_t i = 0; i < waveform.size() && i < audio.size(); ++i)
        waveform[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(static_cast<double>(audio[i]), -1.0, 32767.0 / 32768.0) * 32768.0));
    return waveform;
}

// The bytes of the folder's acoustic models: profiles that share them share the analysis.
std::string acousticModels(const std::filesystem::path& folder)
{
    std::string bytes;
    for (const char* name : {"start", "middle", "ema", "focus", "joint", "rl", "supervised", "risk2048", "risk3072",
                             "risk4096", "transfer", "raw", "wide"})
    {
        std::ifstream file(folder / (std::string(name) + ".onnx"), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(file), {});
    }
    return bytes;
}

Selection select(const std::filesystem::path& folder, const Waveform& waveform)
{
    static std::map<std::pair<std::string, Waveform>, Observation> analysed;
    Acoustic acoustic(folder, 2, {}, cpuProvider);
    const auto key = std::make_pair(acousticModels(folder), waveform);
    auto found = analysed.find(key);
    if (found == analysed.end())
        found = analysed.emplace(key, acoustic.analyse(waveform, true, true, {}, {})).first;
    return selectCandidates(waveform, found->second, folder,
                            [&](const Waveform& resampled) { return acoustic.analyse(resampled, false, true, {}, {}); });
}

TEST(SelectionProfiles, NeutralSetGivesTheMelodyAsItSounds)
{
    const Selection selection = select(fixtures::devSet, melodyWaveform());
    EXPECT_EQ(pitchesOf(selection.home), (std::vector<std::int32_t>{60, 62, 64, 65, 67, 69, 71, 73}));
    EXPECT_EQ(selection.home, sorted(selection.stream[0]));
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{0, 0, 0}));
}

TEST(SelectionProfiles, EachProfileForcesItsRegister)
{
    for (const auto& c : fixtures::profileCases)
    {
        SCOPED_TRACE(c.name());
        const Selection selection = select(fixtures::devProfile(c.profile), melodyWaveform(c.quiet));
        EXPECT_EQ(selection.registerValues, c.registerValues);
        const std::vector<Note> level0 = sorted(selection.stream[0]);
        ASSERT_EQ(pitchesOf(level0), (std::vector<std::int32_t>{60, 62, 64, 65, 67, 69, 71, 73}));
        EXPECT_EQ(selection.link, c.expectedLink(level0));
        if (std::string(c.profile) == "wide+12")
        {
            EXPECT_EQ(pitchesOf(selection.home), (std::vector<std::int32_t>{72, 74, 76, 77, 79, 81, 83, 85}));
        }
    }
}

} // namespace
} // namespace nurvo::engine1
