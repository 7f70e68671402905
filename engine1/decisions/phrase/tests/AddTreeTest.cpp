// The add-tree step: octave doublings judged by "add.tree" from the rounded evidence.
#include "engine1/decisions/phrase/AddTree.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "engine1/decisions/tests/support/FeatureFixtures.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

std::int32_t frameOf(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 22050.0 / 256.0));
}

class AddTreeStep : public ::testing::Test
{
  protected:
    void SetUp() override { fixtures::writeLeafTree(scratch / "add.tree", fixtures::sumTree, 46, 5.0); }

    // Evidence of a note at the upper octave of `note`: its attack peak and its held value after the onset.
    void upperEvidence(const Note& note, float attack, float held = 0.0f)
    {
        const std::int32_t frame = frameOf(note.start);
        const std::int32_t key = note.pitch + 12 - 21;
        fixtures::cell(maps.attack, frame, key) = attack;
        fixtures::cell(maps.held, frame + 1, key) = held;
    }

    nurvo::testing::ScratchFolder scratch{"nurvo-add-tree-"};
    C11Maps maps = fixtures::blankMaps(500);
    std::vector<double> scores;
};

TEST_F(AddTreeStep, DoublesTheKeptStreamNotesWithEvidenceAnOctaveHigher)
{
    const Note doubled{1.0, 1.5, 60};
    const Note removedEarlier{2.0, 2.5, 62}; // in stream 0 but not in the step's input
    const Note tooHigh{2.5, 3.0, 97};
    const Note tooShort{3.0, 3.03, 64};
    const Note tooEarly{0.05, 0.5, 65};
    const Note alreadyAbove{3.5, 4.0, 67};
    const Note faint{4.0, 4.5, 69};
    const std::vector<Note> stream0{doubled,  removedEarlier, tooHigh,        tooShort,
                                    tooEarly, alreadyAbove,   {3.6, 4.0, 79}, faint};
    // Every note but the 79 (nothing above it) shows its upper octave; the faint one barely.
    for (const auto& note : {doubled, removedEarlier, tooShort, tooEarly, alreadyAbove})
        upperEvidence(note, 0.5f);
    upperEvidence(faint, 0.001f, 0.04f);
    auto notes = stream0;
    notes.erase(notes.begin() + 1);

    const auto result = addTree(notes, stream0, maps, scratch.path(), scores);
    EXPECT_EQ(scores, std::vector<double>{5.0}); // only the first one is scored
    EXPECT_EQ(result, sorted(joined(notes, {{1.0, 1.5, 72}})));

    // An onset peak of 0.003 at the upper octave is enough to be scored.
    scores.clear();
    upperEvidence(faint, 0.003f, 0.04f);
    EXPECT_EQ(addTree(notes, stream0, maps, scratch.path(), scores).size(), notes.size() + 2);
    EXPECT_EQ(scores.size(), 2u);
}

TEST_F(AddTreeStep, AddsOnlyAboveFourAndTheBestOfTwoClashingDoublings)
{
    // Longer notes (feature 1, the duration) score 6, shorter ones 4.
    fixtures::writeStumpTree(scratch / "add.tree", fixtures::sumTree, 46, 1, 0.45, 4.0, 6.0);
    const std::vector<Note> stream0{{1.0, 1.4, 60}, {1.1, 1.6, 60}, {3.0, 3.2, 64}};
    for (const auto& note : stream0)
        upperEvidence(note, 0.5f);
    const auto result = addTree(stream0, stream0, maps, scratch.path(), scores);
    EXPECT_EQ(scores, (std::vector<double>{4.0, 6.0, 4.0}));
    // 100 ms apart, the two doublings of 60 clash: the higher scoring one is added; 4 is not enough.
    EXPECT_EQ(result, sorted(joined(stream0, {{1.1, 1.6, 72}})));

    // Nothing added: the input comes back as it was.
    fixtures::writeLeafTree(scratch / "add.tree", fixtures::sumTree, 46, 4.0);
    const std::vector<Note> unsorted{stream0[2], stream0[0], stream0[1]};
    EXPECT_EQ(addTree(unsorted, stream0, maps, scratch.path(), scores), unsorted);
}

TEST_F(AddTreeStep, TheTableIsLoadedEvenWithoutCandidates)
{
    std::filesystem::remove(scratch / "add.tree");
    EXPECT_THROW((void)addTree({}, {}, maps, scratch.path(), scores), std::runtime_error);
    fixtures::writeLeafTree(scratch / "add.tree", fixtures::sumTree, 45, 5.0);
    const std::vector<Note> one{{1.0, 1.5, 60}};
    upperEvidence(one[0], 0.5f);
    EXPECT_THROW((void)addTree(one, one, maps, scratch.path(), scores), std::invalid_argument);
}

TEST_F(AddTreeStep, NoteMapFeaturesNearTheStartOfTheMap)
{
    // s = frame 2: the onset window starts at frame 0 and the peak's place stays relative to s.
    const Note note{0.02, 0.3, 60};
    ASSERT_EQ(frameOf(note.start), 2);
    const std::int32_t key = 60 - 21;
    fixtures::cell(maps.attack, 3, key) = 0.8f;
    fixtures::cell(maps.attack, 5, key) = 0.4f;
    fixtures::cell(maps.held, 0, key) = 0.25f;
    for (std::int32_t f = 2; f < 7; ++f)
        fixtures::cell(maps.held, f, key) = 0.5f;
    const auto v = noteMapFeatures(maps, note);
    EXPECT_FLOAT_EQ(static_cast<float>(v[0]), 0.8f);
    EXPECT_NEAR(v[1], (0.8 + 0.4f) / 7.0, 1e-7); // frames 0 to 6
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(v[3], 0.0); // frames -6 to -1: nothing left, so the single value 0
    EXPECT_EQ(v[4], 0.5);
    EXPECT_EQ(mapColumn(maps, 1, note, 600, 700), std::vector<double>{0.0});
    EXPECT_EQ(mapColumn(maps, 1, note, -6, 1), std::vector<double>{0.25}); // frame 0 only
}

} // namespace
} // namespace nurvo::engine1
