// The steps the selection stage calls: named tree scoring, level choice, chord tree, rebalance, and the
// literal and drift heads.
#include "engine1/decisions/features/EvidenceRows.h"
#include "engine1/decisions/selection/ChordTree.h"
#include "engine1/decisions/selection/LevelChoice.h"
#include "engine1/decisions/selection/LiteralDriftHeads.h"
#include "engine1/decisions/selection/NamedTreeScoring.h"
#include "engine1/decisions/selection/Rebalance.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "engine1/decisions/tests/support/SelectionFixtures.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

// Pins the small decision functions of the selection stage on hand-made notes, scores and tables,
// without running an acoustic model. Where a step consults a tree, the test writes a one-split
// tree into a scratch folder or points at a development profile, so the outcome follows from
// numbers visible here. An empty folder serves as a probe: a step that returns normally there
// stopped before it loaded a table, while "invalid tree table" shows that it got as far as
// loading.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using testing_notes::errorOf;

// Rank and threshold must both hold. In the first case 0.8 and 0.7 also pass 0.45, but the share
// is one and only index 1 is flagged; in the third, three places are open and even 0.4 is too low.
TEST(NamedTrees, PickTopScoresFlagsTheBestShareAboveTheThreshold)
{
    struct Case
    {
        std::vector<double> scores;
        double threshold;
        // The share is the number of scores divided by this in whole numbers: six scores with
        // divisor 2 leave room for three flags at the most.
        int divisor;
        IndexSet flagged;
    };
    const std::vector<Case> cases{
        {{0.5, 0.9, 0.8, 0.7, 0.6, 0.5, 0.46}, 0.45, 4, {1}},   // 7 / 4 = 1
        {{0.5, 0.9, 0.5, 0.5}, 0.45, 2, {0, 1}},                // equal scores keep their order
        {{0.1, 0.2, 0.3, 0.4, 0.1, 0.2}, 0.45, 2, {}},
        {{nan, 0.9, nan, 0.5, 0.7, nan}, 0.45, 2, {1, 3, 4}},   // NaN ranks last and is never flagged
        {{nan, nan, nan}, -1.0, 1, {}},
        {{}, 0.0, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickTopScores(c.scores, c.threshold, c.divisor), c.flagged);
}

TEST(NamedTrees, EvaluateNamedTreeScoresEveryRowAndAlwaysLoads)
{
    testing::ScratchFolder folder;
    // A two-column tree with one split, on column 1 at 0.5. Reading column 0 by mistake would send
    // the 9s to 0.75, and the row at exactly 0.5 shows that a tie takes the low leaf.
    fixtures::writeTree(folder / "stump.tree", 2, {0.25}, {0.75}, 1, 0.5);
    EXPECT_EQ(evaluateNamedTree(folder.path(), "stump", {{9, 0.0}, {9, 1.0}, {9, 0.5}}),
              (std::vector<double>{0.25, 0.75, 0.25}));
    // There are no rows to score, yet the absent table is still reported: loading does not depend
    // on having rows.
    EXPECT_EQ(errorOf([&] { evaluateNamedTree(folder.path(), "pulseall", {}); }), "invalid tree table");
}

TEST(LevelChoice, PriorRulesOutRepeatedAndImpossiblePairings)
{
    constexpr double out = -100000000.0;
    const auto melody = testing_notes::notesAt({0.5, 1.0, 1.5, 2.0}, 60);
    {
        // With four empty levels the last three repeat the first, so the unshifted pairing of
        // level 0 is the one choice left open.
        const std::vector<double> prior = levelPrior(Levels{});
        EXPECT_EQ(prior[0], 0.0);
        for (std::size_t k = 1; k < prior.size(); ++k)
            EXPECT_EQ(prior[k], out) << k;
    }
    {
        const auto wider = testing_notes::joined(melody, testing_notes::notesAt({2.5}, 100));
        const auto three = testing_notes::notesAt({0.5, 1.0, 1.5}, 62);
        // Each level owns five consecutive entries, the unshifted pairing first. A level other
        // than 0 costs 1 and a shift costs 2, so an allowed shift of level 1 reads -1 - 2 = -3.
        const std::vector<double> prior = levelPrior(Levels{melody, wider, melody, three});
        EXPECT_EQ(std::vector<double>(prior.begin(), prior.begin() + 5), (std::vector<double>{0, -2, -2, -2, -2}));
        // The level with a note at 100 cannot go up; the repeat of level 0 is ruled out whole.
        EXPECT_EQ(std::vector<double>(prior.begin() + 5, prior.begin() + 10),
                  (std::vector<double>{-1, out, -3, out, -3}));
        for (std::size_t k = 10; k < 15; ++k)
            EXPECT_EQ(prior[k], out) << k;
        // The three-note level differs from the others and so stays eligible, but only unshifted.
        EXPECT_EQ(std::vector<double>(prior.begin() + 15, prior.end()), (std::vector<double>{-1, out, out, out, out}));
    }
}

TEST(LevelChoice, BestPairingMustReachThreeQuarters)
{
    // Five pairings to a level, so the level is the index divided by 5: 15 gives 3 and 12 gives 2.
    // Under 0.75 the answer falls back to level 0, which is also a valid level.
    std::vector<double> probabilities(20, 0.0);
    probabilities[15] = 0.74;
    EXPECT_EQ(levelOfBestPairing(probabilities), 0);
    probabilities[15] = 0.75;
    EXPECT_EQ(levelOfBestPairing(probabilities), 3);
    probabilities[12] = 0.75; // the first of equals
    EXPECT_EQ(levelOfBestPairing(probabilities), 2);
}

TEST(LevelChoice, HeadsChooseAnotherLevelOnlyWhenItDiffers)
{
    const auto loud = testing_notes::notesAt({0.5, 1.0, 1.5, 2.0, 2.5}, 64);
    const auto fewer = testing_notes::notesAt({0.5, 1.0, 2.0, 2.5}, 64);
    // The same zeros go into each call, so the answers differ only through the levels and the
    // chosen folder.
    const std::vector<double> features(252, 0.0);
    const auto level2 = fixtures::devProfile("level-2");
    EXPECT_EQ(envHeads(Levels{loud, loud, fewer, fewer}, features, level2), 2);
    // The profile still favours level 2, but here that level holds the same notes as level 0, so
    // the answer stays 0.
    EXPECT_EQ(envHeads(Levels{loud, loud, loud, loud}, features, level2), 0);
    EXPECT_EQ(envHeads(Levels{loud, loud, fewer, fewer}, features, fixtures::devSet), 0);
    // The selector table is checked even when the levels are empty; a malformed one is not hidden
    // by a lack of notes.
    EXPECT_EQ(errorOf([&] { envHeads(Levels{}, features, fixtures::devProfile("short-selectors")); }),
              "invalid selector table");
}

TEST(ChordTree, GivesBackWhatTheTableAcceptsMovedAndOnTheKeyboard)
{
    testing::ScratchFolder folder;
    const std::vector<Note> level{{0.5, 1.5, 60}, {1.0, 1.2, 60}, {2.0, 2.4, 64}, {3.0, 3.4, 100}};
    // One value per note of the level, hence four of each.
    const std::vector<double> pulseAll(4, 0.9), guard(4, 0.0);
    EXPECT_TRUE(chordTree(folder.path(), level, {}, pulseAll, guard, 12).empty()); // no table needed

    struct Case
    {
        std::int32_t feature;
        double threshold;
        std::vector<Note> givenBack;
    };
    const std::vector<Case> cases{
        // Position 7: the note at 1.0 s starts inside the kept note at 60.
        {7, 0.5, {{1.0, 1.2, 72}}},
        // Position 5: 10 for the notes at 64 and 100, which have no kept note of their pitch; 100 + 12 is off
        // the keyboard.
        {5, 9.5, {{2.0, 2.4, 76}}},
    };
    for (const Case& c : cases)
    {
        // A note whose feature lies above the split scores 0.6 and is given back; at or below it
        // scores 0.0 and is not. Notes 1 to 3 are the candidates, which leaves note 0 as the only
        // kept one, and 12 is the shift applied to what comes back: 60 becomes 72.
        fixtures::writeTree(folder / "chords.tree", 18, {0.0}, {0.6}, c.feature, c.threshold);
        EXPECT_EQ(chordTree(folder.path(), level, {1, 2, 3}, pulseAll, guard, 12), c.givenBack) << c.feature;
    }
}

// Stream 0 of n notes at pitch 60 and 62 alternating, one per 0.5 s.
Streams streamOf(int n)
{
    Streams streams;
    for (int i = 0; i < n; ++i)
        streams[0].push_back({0.5 * i, 0.5 * i + 0.4, 60 + 2 * (i % 2)});
    return streams;
}

OctaveEvidence evidenceFor(const IndexSet& refs)
{
    // Only the indices of the partnered notes are set; the other evidence keeps its defaults.
    OctaveEvidence evidence;
    evidence.shiftedRefs = refs;
    return evidence;
}

TEST(Rebalance, GateAndLayout)
{
    testing::ScratchFolder empty;
    const auto rows = [](int n) { return EvidenceTable(static_cast<std::size_t>(n), std::vector<double>(25, 0.0)); };
    // 1 of 10 partnered: below max(1, 2), so "rebal.tree" is not even looked for.
    EXPECT_FALSE(rebalance(streamOf(10), {}, rows(10), rows(10), evidenceFor({3}), empty.path()));
    // Four partnered notes of 40 pass the gate, and the empty folder turns that into an error.
    EXPECT_EQ(errorOf([&] { rebalance(streamOf(40), {}, rows(40), rows(40), evidenceFor({0, 1, 2, 3}), empty.path()); }),
              "invalid tree table");

    // The layout is 19 leading values, then 58 for the partnered notes and 58 for the others: 19 +
    // 58 + 58 = 135. Entry 0 is the partnered share, 4 / 10. The ten notes alternate between two
    // pitches, so each pitch occurs five times.
    const auto early = rebalanceFeatures(streamOf(10), {}, rows(10), rows(10), evidenceFor({0, 1, 2, 3}));
    ASSERT_EQ(early.size(), 135u);
    EXPECT_DOUBLE_EQ(early[0], 0.4);
    EXPECT_GT(early[13], 0.0);
    EXPECT_EQ(early[14], 0.0);
    EXPECT_EQ(early[25 + 19], 1.0 / 5);   // position 25 of the partnered rows: 1 / count(pitch)
    EXPECT_DOUBLE_EQ(early[28 + 19], 0.4); // their length

    // All four notes are partnered, so the last block, from 19 + 58 = 77 on, describes an empty
    // group and must be zeros rather than NaN from a division by zero.
    const auto all = rebalanceFeatures(streamOf(4), {}, rows(4), rows(4), evidenceFor({0, 1, 2, 3}));
    EXPECT_EQ(std::vector<double>(all.begin() + 77, all.end()), std::vector<double>(58, 0.0));
}

TEST(ShiftHeads, RowsHoldEveryShiftAndTheClampedDifferences)
{
    const std::vector<Note> notes{{0.5, 0.9, 60}, {0.52, 0.9, 72}, {1.5, 1.9, 100}};
    EvidenceTable a(3, std::vector<double>(25, 1.0));
    a[2][21] = 0.0; // 100 + 12 is off the keyboard
    EvidenceTable b = a;
    // A difference of 100 - 1 = 99, far outside the clamp, lands in column 62 + 1 as 5. The NaN
    // beside it must come through the clamp as NaN.
    b[0][1] = 100.0;
    b[0][2] = nan;
    const EvidenceTable rows = shiftHeadFeatures(notes, a, &b);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), 74u);
    EXPECT_EQ(rows[0][12 + 9], 1.0);  // 60 has 72 starting with it
    EXPECT_EQ(rows[0][61], std::log(3.0));
    EXPECT_EQ(rows[0][63], 5.0);
    EXPECT_TRUE(std::isnan(rows[0][64]));
    // The evidence row of the note at 100 is ones except for the octave flag, so these zeros come
    // from the ruled-out shift, not from the input.
    EXPECT_EQ(std::vector<double>(rows[2].begin() + 12, rows[2].begin() + 21), std::vector<double>(9, 0.0));
    // Without a second table the twelve difference columns are left out: 74 - 12 = 62.
    EXPECT_EQ(shiftHeadFeatures(notes, a, nullptr)[0].size(), 62u);
}

TEST(ShiftHeads, LiteralAndDriftVotes)
{
    const auto observation = fixtures::paintedObservation(fixtures::melody(), fixtures::melodySamples);
    const auto& ema = observation.maps.at("ema");
    const auto voteFor = [&](const std::filesystem::path& folder, std::vector<Note> notes, bool drift)
    {
        const Levels levels{notes, notes, notes, notes};
        const EvidenceTable rows = evidenceRows(ema, levels);
        // Passing a second table is what selects the drift heads. It is the same table here, so
        // the differences are zero and the profile alone decides the vote.
        return driftLiteral(folder, levels, rows, drift ? &rows : nullptr);
    };
    const auto notes = testing_notes::notesAt({0.5, 1.0, 1.5, 2.0, 2.5}, 64);
    testing::ScratchFolder empty;
    // Three notes are too few for either kind of head, and the empty folder shows that the answer
    // comes before a table is read.
    EXPECT_EQ(voteFor(empty.path(), {notes.begin(), notes.begin() + 3}, false), 0);
    EXPECT_EQ(voteFor(empty.path(), {notes.begin(), notes.begin() + 3}, true), 0);

    EXPECT_EQ(voteFor(fixtures::devProfile("literal+12"), notes, false), 12);
    EXPECT_EQ(voteFor(fixtures::devProfile("register+12-drift"), notes, true), -12);
    EXPECT_EQ(voteFor(fixtures::devSet, notes, false), 0);
    EXPECT_EQ(voteFor(fixtures::devSet, notes, true), 0);
    // A note that cannot go up an octave keeps the literal heads at 0; one above 96 the drift heads.
    auto high = notes;
    high[4].pitch = 100;
    EXPECT_EQ(voteFor(fixtures::devProfile("literal+12"), high, false), 0);
    // 97 is the lowest pitch over the limit, since 96 + 12 = 108 is still the top key.
    high[4].pitch = 97;
    EXPECT_EQ(voteFor(fixtures::devProfile("register+12-drift"), high, true), 0);
}

} // namespace
} // namespace nurvo::engine1
