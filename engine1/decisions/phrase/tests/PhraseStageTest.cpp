// The phrase stage's wiring: families, the steps in order, and the tied octave shift of the whole list.
#include "engine1/decisions/phrase/PhraseStage.h"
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

// A melody that no onset cluster rule takes for chords; its lowest pitch keeps -12 and -24 off the keyboard.
const std::vector<Note> melody{
    {1.0, 1.3, 25}, {1.5, 1.8, 40}, {2.0, 2.3, 52}, {2.5, 2.8, 60}, {3.0, 3.3, 57}};

// Runs the whole stage on model files written to a scratch folder. The defaults are neutral: a
// tied score of 0 is not positive, and an add score of 0 is below the 4 that a doubling must
// exceed. A test that wants a step to act overwrites the file of that step before calling trace.
class PhraseStage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fixtures::writeLeafTree(scratch / "tied.tree", fixtures::sumTree, 251, 0.0);
        fixtures::writeLeafTree(scratch / "add.tree", fixtures::sumTree, 46, 0.0);
        fixtures::writeLinearHead(scratch / "masked-phrase.onnx", 310, {0.0f});
        fixtures::writeLinearHead(scratch / "cadence-local.onnx", 384, {0.0f});
    }

    // "tied.tree" scores the shifts of magnitude 12 (feature 3 is |s|) `twelve` and those of 24 `twentyFour`.
    void tiedScores(double twelve, double twentyFour)
    {
        // The stump splits feature 3 at 18, between the two magnitudes, so shifts up and down by
        // the same amount score alike.
        fixtures::writeStumpTree(scratch / "tied.tree", fixtures::sumTree, 251, 3, 18.0, twelve, twentyFour);
    }

    Selection selectionOf(const std::vector<Note>& home, const std::vector<Note>& stream0)
    {
        Selection selection;
        selection.home = home;
        // With link equal to raw, the retrace step has no raised notes left over; a test that
        // wants some must change one of the two lists.
        selection.link = home;
        selection.raw = home;
        selection.stream[0] = stream0;
        // One row per stream-0 note: a test that replaces stream 0 afterwards must resize these
        // rows as well.
        selection.featureRows.assign(stream0.size(), std::vector<double>(25, 0.5));
        return selection;
    }

    Phrases trace(const Selection& selection) { return tracePhrases(selection, maps, scratch.path(), {}); }

    nurvo::testing::ScratchFolder scratch{"nurvo-phrase-stage-"};
    // 400 frames of 256 samples at 22050 Hz cover about 4.6 s, past the last note used here, which
    // ends at 3.9 s.
    C11Maps maps = fixtures::blankMaps(400);
};

TEST_F(PhraseStage, FamiliesGatherTheStreamsRaisedByTheRegisterShift)
{
    Streams streams;
    // Stream i holds the single pitch 40 + i, which the shift of 12 turns into 52 + i, so a pitch
    // in the table below names its stream: 57 is stream 5.
    for (std::size_t i = 0; i < streamCount; ++i)
        streams[i] = {
            {static_cast<double>(i), static_cast<double>(i) + 0.5, 40 + static_cast<std::int32_t>(i)}};
    const auto families = buildFamilies(streams, 12);
    const std::array<std::vector<std::int32_t>, 7> pitches{
        {{52, 54, 55, 56}, {53}, {57}, {58}, {59, 60, 61}, {62}, {63}}};
    for (std::size_t f = 0; f < families.size(); ++f)
    {
        std::vector<std::int32_t> got;
        for (const auto& note : families[f])
            got.push_back(note.pitch);
        EXPECT_EQ(got, pitches[f]) << "family " << f;
    }
}

TEST_F(PhraseStage, TheWholeListMovesOnlyByAClearlyBestTiedShift)
{
    struct Case
    {
        const char* what;
        double twelve, twentyFour;
        std::vector<Note> home;
        std::int32_t shift;
    };
    const auto high = joined(melody, {{3.5, 3.8, 90}}); // +24 would leave the keyboard
    const auto early = joined(melody, {{0.05, 0.3, 30}});
    // The first two rows bracket the required lead: 0.03 is too little, 0.06 is enough. A lead of
    // 0.01 still wins when the other score is not positive. In the row with the 90, +24 scores
    // best but would reach 114, so +12 wins despite its lower score.
    const std::vector<Case> cases{
        {"0.90 against 0.87", 0.90, 0.87, melody, 0},
        {"0.90 against 0.84", 0.90, 0.84, melody, 12},
        {"0.84 against 0.90", 0.84, 0.90, melody, 24},
        {"a single positive score", 0.01, 0.0, melody, 12},
        {"no positive score", -1.0, 0.0, melody, 0},
        {"+24 scored but not possible", 0.84, 0.90, high, 12},
        {"the list starts at 0.05 s", 0.90, 0.0, early, 0},
    };
    for (const auto& c : cases)
    {
        tiedScores(c.twelve, c.twentyFour);
        // Scoring looks at stream 0, which is the melody in each row, while home decides whether a
        // shift can be applied; that is why both scores appear even where one shift is impossible.
        const auto phrases = trace(selectionOf(c.home, melody));
        // Only +12 and +24 keep stream 0 on the keyboard.
        EXPECT_EQ(phrases.tiedScores, (std::vector<double>{c.twelve, c.twentyFour})) << c.what;
        EXPECT_EQ(phrases.direction, sorted(c.home)) << c.what;
        EXPECT_EQ(phrases.leader, transposed(phrases.direction, c.shift)) << c.what;
    }
}

TEST_F(PhraseStage, NoShiftIsScoredForAShortStreamButTheTableIsAlwaysRead)
{
    tiedScores(5.0, 5.0);
    // Three notes are too few to score, whereas the five of the full melody are enough.
    const std::vector<Note> short3(melody.begin(), melody.begin() + 3);
    const auto phrases = trace(selectionOf(melody, short3));
    EXPECT_TRUE(phrases.tiedScores.empty());
    EXPECT_EQ(phrases.leader, phrases.direction);

    // The file goes only after the first trace, since every trace reads it, even one that scores
    // nothing.
    std::filesystem::remove(scratch / "tied.tree");
    EXPECT_THROW((void)trace(selectionOf(melody, short3)), std::runtime_error);
}

TEST_F(PhraseStage, ARegisterMoveUpwardsIsRetracedAndBlocksTheShift)
{
    // Register values (12, 12, -12): no register shift overall, so retrace and add-tree run, but the
    // selection moved something, so the positive tied score is not applied.
    tiedScores(1.0, 0.0);
    fixtures::writeLeafTree(scratch / "add.tree", fixtures::sumTree, 46, 5.0);
    const Note high{3.5, 3.9, 72};
    auto selection = selectionOf(melody, joined(melody, {high}));
    selection.registerValues = {12, 12, -12};
    // The 84 is in link but not in raw, and stream 0 has 72 with the same start and end, so
    // retrace restores the 72, which just meets its lower pitch limit.
    selection.link = joined(melody, {{3.5, 3.9, 84}});
    // Evidence an octave above the melody's 60: add-tree doubles it.
    fixtures::cell(maps.attack, static_cast<std::int32_t>(std::nearbyint(2.5 * 22050.0 / 256.0)), 72 - 21) =
        0.5f;

    const auto phrases = trace(selection);
    EXPECT_EQ(phrases.retrace, sorted(joined(melody, {high})));
    EXPECT_EQ(phrases.ascend, phrases.retrace);
    // One score only: the restored 72 has no evidence at 84, so it is no candidate for doubling.
    EXPECT_EQ(phrases.addScores, std::vector<double>{5.0});
    EXPECT_EQ(phrases.direction, sorted(joined(phrases.retrace, {{2.5, 2.8, 72}})));
    EXPECT_EQ(phrases.tiedScores.size(), 2u);
    // A score of 1.0 against 0.0 would move the list up by 12 if the selection had moved nothing,
    // so equality here shows the block at work.
    EXPECT_EQ(phrases.leader, phrases.direction);
}

TEST_F(PhraseStage, WithARegisterShiftTheLastStepsPassTheListOn)
{
    // Register shift 12: no ascend, no add-tree (its table is not even read), no octave shift.
    tiedScores(1.0, 0.0);
    std::filesystem::remove(scratch / "add.tree");
    auto selection = selectionOf(melody, melody);
    selection.registerValues = {0, 12, 0};
    // Both front lists show every note an octave higher, evidence that would favour raising if the
    // ascend step were to run.
    selection.front[0] = transposed(melody, 12);
    selection.front[1] = transposed(melody, 12);
    const auto phrases = trace(selection);
    EXPECT_EQ(phrases.masked, melody);
    EXPECT_EQ(phrases.ascend, phrases.retrace);
    EXPECT_EQ(phrases.direction, phrases.ascend);
    EXPECT_TRUE(phrases.addScores.empty());
    EXPECT_EQ(phrases.leader, phrases.direction);
}

} // namespace
} // namespace nurvo::engine1
