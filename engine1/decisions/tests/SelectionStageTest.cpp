// The selection stage end to end on painted Observations with the development set and its forcing profiles.
#include "engine1/decisions/SelectionStage.h"

#include "engine1/decisions/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

using fixtures::melody;
using fixtures::melodySamples;
using fixtures::paintedObservation;

// Feeds selectCandidates observations painted straight from a known melody, so the result depends
// on the decision files and not on acoustic models. The audio is silence of the same length, and
// the re-analysis callback fails the test if the stage calls it. One test pins the output of the
// neutral set. The other walks a table of profiles and builds the expected link list from the
// sorted stream[0] of the same run.
const Waveform silence(melodySamples, 0);

Observation refuseReanalysis(const Waveform&)
{
    ADD_FAILURE() << "re-analysis not expected";
    // ADD_FAILURE only records the failure and lets execution go on; the throw is what leaves the
    // function, as there is no Observation to return.
    throw std::runtime_error("no re-analysis");
}

std::vector<std::int32_t> pitchesOf(const std::vector<Note>& notes)
{
    std::vector<std::int32_t> pitches;
    for (const Note& note : notes)
        pitches.push_back(note.pitch);
    return pitches;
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
    // One row of 25 values for each of the eight notes. The count is asserted first because the
    // loop below would pass on an empty list.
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
    // How the expected link list is derived from level 0, the sorted stream[0].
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
        std::map<std::string, std::int32_t> shiftedMaps;
        // Index of the quiet note in the melody, -1 for none. It also serves as the erase position
        // below, so a withoutQuietNote case needs it at 0 or above.
        int quiet;
        std::array<std::int32_t, 3> registerValues;
        Link link;
    };
    // In these cases the link moves exactly when the first register value is 12: wide+12 sets only
    // the second, and its link stays at level 0. The level-2 profile appears twice to show that a
    // note is dropped when it is quiet, not merely because the profile is active.
    const std::vector<Case> cases{
        {"register+12", {}, -1, {12, 12, 0}, Link::level0Up},
        {"register+12-drift", {}, -1, {0, 0, 0}, Link::level0},
        {"literal+12", {}, -1, {12, 12, 0}, Link::level0Up},
        {"octave-vote", {{"upper", 12}}, -1, {12, 12, 0}, Link::level0Up},
        {"octave-vote-drift", {{"upper", 12}}, -1, {0, 0, 0}, Link::level0},
        {"octave-vote-drift-veto", {{"upper", 12}}, -1, {12, 12, 0}, Link::level0Up},
        {"rebalance", {{"lower", 12}, {"upper", -12}}, -1, {12, 12, 0}, Link::level0Up},
        {"rebalance-control", {{"lower", 12}, {"upper", -12}}, -1, {0, 0, 0}, Link::level0},
        {"wide+12", {{"wide", 12}}, -1, {0, 12, 0}, Link::level0},
        {"pulse", {}, -1, {0, 0, 0}, Link::withoutFirstTwo},
        {"pulse-chords", {}, -1, {0, 0, 0}, Link::level0},
        {"level-2", {}, 3, {0, 0, 0}, Link::withoutQuietNote},
        {"level-2", {}, -1, {0, 0, 0}, Link::level0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.profile) + (c.quiet >= 0 ? " with a quiet note" : ""));
        const Observation observation = paintedObservation(melody(c.quiet), melodySamples, c.shiftedMaps);
        const Selection selection =
            selectCandidates(silence, observation, fixtures::devProfile(c.profile), refuseReanalysis);
        EXPECT_EQ(selection.registerValues, c.registerValues);
        const std::vector<Note> level0 = sorted(selection.stream[0]);
        // Stops here on a wrong count, since the erasures below index into the list and would run
        // past the end of a shorter one.
        ASSERT_EQ(level0.size(), 8u);
        // For 60, 62, 64, 65, 67, 69, 71, 73 the shifted list starts at 72, dropping the first two
        // leaves 64 in front, and quiet = 3 removes 65.
        std::vector<Note> link = level0;
        if (c.link == Link::level0Up)
            link = transposed(level0, 12);
        else if (c.link == Link::withoutFirstTwo)
            link.erase(link.begin(), link.begin() + 2);
        else if (c.link == Link::withoutQuietNote)
            link.erase(link.begin() + c.quiet);
        EXPECT_EQ(selection.link, link);
    }
}

} // namespace
} // namespace nurvo::engine1
