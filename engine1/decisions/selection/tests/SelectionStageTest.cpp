// The selection stage end to end on painted Observations with the development set and its forcing profiles.
#include "engine1/decisions/selection/SelectionStage.h"

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace nurvo::engine1
{
namespace
{

using fixtures::melody;
using fixtures::melodySamples;
using fixtures::paintedObservation;
using fixtures::pitchesOf;

const Waveform silence(melodySamples, 0);

Observation refuseReanalysis(const Waveform&)
{
    ADD_FAILURE() << "re-analysis not expected";
    throw std::runtime_error("no re-analysis");
}

TEST(SelectionStage, NeutralSetKeepsTheMelodyWhereItIs)
{
    const Observation observation = paintedObservation(melody(), melodySamples);
    const Selection selection = selectCandidates(silence, observation, fixtures::devSet, refuseReanalysis);

    const std::vector<Note> level0 = sorted(selection.stream[0]);
    EXPECT_EQ(pitchesOf(level0), (std::vector<std::int32_t>{60, 62, 64, 65, 67, 69, 71, 73}));
    EXPECT_EQ(selection.home, level0);
    EXPECT_EQ(selection.link, level0);
    EXPECT_EQ(selection.raw, level0);
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{0, 0, 0}));
    ASSERT_EQ(selection.featureRows.size(), 8u);
    for (const auto& row : selection.featureRows)
        EXPECT_EQ(row.size(), 25u);
    for (std::size_t i = 0; i < streamCount; ++i)
        EXPECT_EQ(selection.stream[i].size(), 8u) << "stream " << i;
    for (const auto& front : selection.front)
        EXPECT_TRUE(front.empty());
}

// The forcing profiles on the melody. The profiles that change an acoustic model (octave vote, rebalance,
// wide) get the maps those models would give painted in instead.
TEST(SelectionStage, ForcingProfilesSetTheirRegister)
{
    for (const auto& c : fixtures::profileCases)
    {
        SCOPED_TRACE(c.name());
        const Observation observation = paintedObservation(melody(c.quiet), melodySamples, c.paintedShifts);
        const Selection selection =
            selectCandidates(silence, observation, fixtures::devProfile(c.profile), refuseReanalysis);
        EXPECT_EQ(selection.registerValues, c.registerValues);
        const std::vector<Note> level0 = sorted(selection.stream[0]);
        ASSERT_EQ(level0.size(), 8u);
        EXPECT_EQ(selection.link, c.expectedLink(level0));
    }
}

// A register table that votes +12 unless the mean onset peak two octaves up (feature 3 of its row) is at or
// below -15, which happens when enough notes have no key two octaves up.
class OctaveCorrection : public ::testing::Test
{
protected:
    OctaveCorrection()
    {
        fixtures::writeTree(set.replace("frozen-reg.tree"), 220, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, 3, -15.0);
        // Two notes at 86 and 90, one in each half of the piece: the whole list and each half vote +12, the
        // higher half (67, 69, 86, 90) does not.
        const std::int32_t pitches[8] = {60, 62, 86, 64, 65, 67, 90, 69};
        for (int i = 0; i < 8; ++i)
            notes.push_back({{0.5 + 0.5 * i, 0.9 + 0.5 * i, pitches[i]}});
        for (std::size_t i = 0; i < waveform.size(); ++i)
            waveform[i] = static_cast<std::int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i)));
    }

    // What the re-analysis returns: onset peaks of `logit` everywhere, so the raised list's peaks two octaves
    // up average `logit` where the keys exist and -30 where they do not.
    static Observation reanalysed(float logit)
    {
        Observation observation;
        observation.maps["ema"] = fixtures::paintedMaps({}, melodySamples);
        auto& map = observation.maps["ema"].attackLogit;
        std::fill(map.begin(), map.end(), logit);
        return observation;
    }

    Selection run(float logit)
    {
        const Observation observation = paintedObservation(notes, melodySamples);
        return selectCandidates(waveform, observation, set.path(),
                                [&](const Waveform& resampled)
                                {
                                    calls.push_back(resampled);
                                    return reanalysed(logit);
                                });
    }

    fixtures::LinkedSet set;
    std::vector<fixtures::PaintedNote> notes;
    Waveform waveform = Waveform(melodySamples, 0);
    std::vector<Waveform> calls;
};

TEST_F(OctaveCorrection, ADoubtingReanalysisTakesTheOctaveBack)
{
    const Selection selection = run(-30.0f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], resampleWaveform(waveform, 3103, 3483, 8.0));
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{12, 12, -12}));
    // The raw list drops the two notes that left 84 and below; home is it moved back down.
    EXPECT_EQ(pitchesOf(selection.link), (std::vector<std::int32_t>{72, 74, 98, 76, 77, 79, 102, 81}));
    EXPECT_EQ(selection.home, transposed(selection.raw, -12));
    EXPECT_EQ(pitchesOf(selection.home), (std::vector<std::int32_t>{60, 62, 64, 65, 67, 69}));
}

TEST_F(OctaveCorrection, AConfirmingReanalysisTriesTheThirdAndKeepsTheOctave)
{
    const Selection selection = run(0.0f);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], resampleWaveform(waveform, 3103, 3483, 8.0));
    EXPECT_EQ(calls[1], resampleWaveform(waveform, 2797, 3524, 8.0));
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{12, 12, 0}));
    EXPECT_EQ(selection.home, selection.raw);
}

TEST_F(OctaveCorrection, AHalfThatDoubtsDecidesWithoutReanalysis)
{
    // Both high notes in the first half: that half votes against +12, the whole list still for it.
    notes[1].note.pitch = 88;
    notes[6].note.pitch = 70;
    const Selection selection = run(0.0f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{12, 12, -12}));
}

TEST(SelectionStage, RegisterVotesOfTheTreeTable)
{
    // A +12 vote of 0.5 beats a vote for no shift at or below -0.01 although (r + 0.01) / (r0 + 0.01) is
    // infinite or negative there; against 0.4 it falls short by the ratio. The melody 30 .. 43 cannot go
    // down by 12 or 24: those shifts do not compete, whatever the tree says for them, also where every
    // allowed vote lies below -1. With the drift heads forced to +12 (literal+12), a tree that shifts
    // nothing leaves the octave to them.
    struct Case
    {
        std::vector<double> votes;
        std::int32_t transpose;
        const char* profile;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{0.0, 0.5, 0, 0, 0}, 0, nullptr, 12},
        {{0.4, 0.5, 0, 0, 0}, 0, nullptr, 0},
        {{-0.01, 0.5, 0, 0, 0}, 0, nullptr, 12},
        {{-0.5, 0.5, 0, 0, 0}, 0, nullptr, 12},
        {{-1.2, -1.5, -1, -1.5, -1}, 0, nullptr, -12},
        {{-1.2, -1.5, -1, -1.5, -1}, -30, "literal+12", 12},
        {{-1.2, -1.1, -1, -1.5, -1}, -30, nullptr, 12},
        {{-1.2, -1.5, 3, -1.5, 3}, -30, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.votes) + " transposed by " + std::to_string(c.transpose) +
                     (c.profile != nullptr ? std::string(" with ") + c.profile : std::string()));
        fixtures::LinkedSet set(c.profile != nullptr ? fixtures::devProfile(c.profile) : fixtures::devSet);
        fixtures::writeTree(set.replace("frozen-reg.tree"), 220, c.votes);
        std::vector<fixtures::PaintedNote> notes = melody();
        for (auto& note : notes)
            note.note.pitch += c.transpose;
        const Selection selection =
            selectCandidates(silence, paintedObservation(notes, melodySamples), set.path(), refuseReanalysis);
        EXPECT_EQ(selection.registerValues[0], c.expected);
    }
}

TEST(SelectionStage, SilenceGivesEmptyListsAndNoRegister)
{
    const Selection selection =
        selectCandidates(silence, paintedObservation({}, melodySamples), fixtures::devProfile("register+12"),
                         refuseReanalysis);
    EXPECT_TRUE(selection.home.empty() && selection.link.empty() && selection.raw.empty());
    EXPECT_TRUE(selection.featureRows.empty());
    EXPECT_EQ(selection.registerValues, (std::array<std::int32_t, 3>{0, 0, 0}));
}

TEST(SelectionStage, FrontsAndDeferredStreams)
{
    Observation observation = paintedObservation(melody(), melodySamples);
    const auto run = [&] { return selectCandidates(silence, observation, fixtures::devSet, refuseReanalysis); };
    for (const char* name : {"sub", "even", "second"})
        observation.maps[name] = observation.maps.at("ema");
    EXPECT_THROW(run(), std::out_of_range); // "sub" without "odd"
    observation.maps["odd"] = observation.maps.at("ema");
    for (const auto& front : run().front)
        EXPECT_EQ(front, sorted(run().stream[0]));

    // While tiles are deferred their four maps are not there and their streams stay empty.
    for (const char* name : {"focus", "joint", "rl", "supervised"})
        observation.maps.erase(name);
    observation.deferred.resize(1);
    const Selection selection = run();
    for (std::size_t i = 0; i < streamCount; ++i)
        EXPECT_EQ(selection.stream[i].empty(), isDeferredStream(i)) << "stream " << i;
}

} // namespace
} // namespace nurvo::engine1
