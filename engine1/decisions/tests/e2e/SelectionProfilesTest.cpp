// The selection stage on the acoustic analysis of a synthesized melody, with the development set and each of
// its forcing profiles: the register each profile forces, through the models as they are generated.
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/MapDecoding.h"
#include <cstdio>
#include "engine1/decisions/NoteLists.h"
#include "engine1/decisions/SelectionStage.h"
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

// Renders a melody to 16-bit audio, analyses it with the acoustic models of a profile's folder on
// the CPU, and hands the observation to the selection stage. The tests check the register values
// and the link and home lists that come out. Analyses are kept for the whole run and reused when
// both the model bytes and the audio match, so profiles that differ only in their decision files
// do not repeat the work.
constexpr std::size_t melodySamples = 6 * 22050;

// 60, 62, 64, 65, 67, 69, 71, 73 at -6 dBFS, 0.4 s each from 0.5 s, 0.7 s apart; `quiet` at -20 dBFS. (With
// only 0.1 s between the tones the development models also find a two-frame note a semitone below each
// tone that follows closely on another.)
Waveform melodyWaveform(int quiet = -1)
{
    const std::int32_t pitches[8] = {60, 62, 64, 65, 67, 69, 71, 73};
    std::vector<nurvo::testing::Tone> tones;
    // The last tone starts at 5.4 s and ends at 5.8 s, so the melody fits in the 6 s rendered.
    for (int i = 0; i < 8; ++i)
        tones.push_back({pitches[i], 0.5 + 0.7 * i, 0.4, i == quiet ? 0.1 : 0.5});
    const auto audio = nurvo::testing::renderTones(tones, 6.0, 22050.0);
    // The length is fixed here whatever the renderer returns: shorter audio leaves zeros at the
    // end, longer audio is cut. The clamp stops at 32767/32768 because a sample of 1.0 would
    // otherwise scale to 32768, one more than int16 can hold; 0.5 becomes 16384.
    Waveform waveform(melodySamples, 0);
    for (std::size_t i = 0; i < waveform.size() && i < audio.size(); ++i)
        waveform[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(static_cast<double>(audio[i]), -1.0, 32767.0 / 32768.0) * 32768.0));
    return waveform;
}

std::vector<std::int32_t> pitchesOf(const std::vector<Note>& notes)
{
    std::vector<std::int32_t> pitches;
    for (const Note& note : notes)
        pitches.push_back(note.pitch);
    return pitches;
}

// The bytes of the folder's acoustic models: profiles that share them share the analysis.
std::string acousticModels(const std::filesystem::path& folder)
{
    std::string bytes;
    for (const char* name : {"start", "middle", "ema", "focus", "joint", "rl", "supervised", "risk2048", "risk3072",
                             "risk4096", "transfer", "raw", "wide"})
    {
        // A name with no readable file adds no bytes to the key.
        std::ifstream file(folder / (std::string(name) + ".onnx"), std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(file), {});
    }
    return bytes;
}

Selection select(const std::filesystem::path& folder, const Waveform& waveform)
{
    // Static, so it outlives each call and serves both tests. The waveform is part of the key
    // because the melody with a quiet note needs its own analysis under the same models.
    static std::map<std::pair<std::string, Waveform>, Observation> analysed;
    // Created even when the analysis is already cached, since the re-analysis callback below uses
    // it. The callback holds it by reference, which works because it is called within
    // selectCandidates while this object is alive.
    Acoustic acoustic(folder, 2, {}, cpuProvider);
    const auto key = std::make_pair(acousticModels(folder), waveform);
    auto found = analysed.find(key);
    // The analysis runs only on a miss; emplace then returns the iterator to the new entry.
    if (found == analysed.end())
        found = analysed.emplace(key, acoustic.analyse(waveform, true, true, {}, {})).first;
    // Re-analysis of resampled audio passes false for the first flag where the first analysis
    // passes true, and its result is not put in the cache.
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
    // Which change to level 0 gives the expected link list.
    enum class Link
    {
        level0,
        level0Up,
        withoutFirstTwo,
        withoutQuietNote,
    };
    struct Case
    {
        const char* profile;
        // Index of the tone rendered at the lower level, -1 for none; withoutQuietNote also erases
        // at this index.
        int quiet;
        std::array<std::int32_t, 3> registerValues;
        Link link;
    };
    // Profiles are best read in groups: octave-vote moves the register up, its drift form brings
    // it back to 0, and the veto form keeps it at 12. The second level-2 case has no quiet tone
    // and must leave the link whole.
    const std::vector<Case> cases{
        {"register+12", -1, {12, 12, 0}, Link::level0Up},
        {"register+12-drift", -1, {0, 0, 0}, Link::level0},
        {"literal+12", -1, {12, 12, 0}, Link::level0Up},
        {"octave-vote", -1, {12, 12, 0}, Link::level0Up},
        // The drift heads take the octave back; the octave audio check finds nothing on sines.
        {"octave-vote-drift", -1, {0, 0, 0}, Link::level0},
        {"octave-vote-drift-veto", -1, {12, 12, 0}, Link::level0Up},
        {"rebalance", -1, {12, 12, 0}, Link::level0Up},
        {"rebalance-control", -1, {0, 0, 0}, Link::level0},
        {"wide+12", -1, {0, 12, 0}, Link::level0},
        {"pulse", -1, {0, 0, 0}, Link::withoutFirstTwo},
        {"pulse-chords", -1, {0, 0, 0}, Link::level0},
        {"level-2", 3, {0, 0, 0}, Link::withoutQuietNote},
        {"level-2", -1, {0, 0, 0}, Link::level0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.profile) + (c.quiet >= 0 ? " with a quiet note" : ""));
        const Selection selection = select(fixtures::devProfile(c.profile), melodyWaveform(c.quiet));
        EXPECT_EQ(selection.registerValues, c.registerValues);
        const std::vector<Note> level0 = sorted(selection.stream[0]);
        // Level 0 must hold the plain melody under every profile, even those that raise the
        // register. The assertion also guarantees the eight notes that the erasures below rely on.
        ASSERT_EQ(pitchesOf(level0), (std::vector<std::int32_t>{60, 62, 64, 65, 67, 69, 71, 73}));
        // With quiet = 3 the erased note is 65; withoutFirstTwo drops 60 and 62; level0Up turns 60
        // into 72.
        std::vector<Note> link = level0;
        if (c.link == Link::level0Up)
            link = transposed(level0, 12);
        else if (c.link == Link::withoutFirstTwo)
            link.erase(link.begin(), link.begin() + 2);
        else if (c.link == Link::withoutQuietNote)
            link.erase(link.begin() + c.quiet);
        EXPECT_EQ(selection.link, link);
        // This profile sets only the second register value, so its link equals level 0 and the
        // link check cannot show the shift. It appears in home instead, where 60 becomes 72 and 73
        // becomes 85.
        if (std::string(c.profile) == "wide+12")
        {
            EXPECT_EQ(pitchesOf(selection.home), (std::vector<std::int32_t>{72, 74, 76, 77, 79, 81, 83, 85}));
        }
    }
}

} // namespace
} // namespace nurvo::engine1
