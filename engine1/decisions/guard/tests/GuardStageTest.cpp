// The guard stage: the shuffle bank's shift, the guard bank's drop and the noisy octave trees.
#include "engine1/decisions/guard/GuardStage.h"
#include "engine1/decisions/guard/NoisyTrees.h"
#include "engine1/decisions/guard/ShuffleStep.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

// Ten notes from 1.0 s, 0.5 s apart, pitches 60 to 69; every third one short (0.2 s), the others 0.45 s.
std::vector<Note> line()
{
    std::vector<Note> notes;
    for (std::int32_t i = 0; i < 10; ++i)
    {
        const double start = 1.0 + 0.5 * i;
        notes.push_back({start, start + (i % 3 == 2 ? 0.2 : 0.45), 60 + i});
    }
    return notes;
}

class GuardStage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fixtures::writeSelectors(scratch.path(), {shuffleBank, guardBank});
        shuffleHeads({});
        guardHeads(0.0f);
        treesAnswer(0.0); // d = 0.5: no verdict
    }

    // Head i of the shuffle bank answers bias[i] (10 values, zeros when empty) for every row.
    void shuffleHeads(const std::array<std::vector<float>, 4>& biases)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto bias = biases[static_cast<std::size_t>(i)];
            bias.resize(10, 0.0f);
            fixtures::writeLinearHead(scratch / ("shuffle-" + std::to_string(i) + ".onnx"), 189, bias);
        }
    }

    // Heads 0 to 2 of the guard bank give output 4 the value `vote` - `perSecond` x the note's duration
    // (row position 26); head 3 answers 0.
    void guardHeads(float vote, float perSecond = 0.0f)
    {
        for (int i = 0; i < 4; ++i)
        {
            const bool voting = i < 3;
            std::map<std::pair<int, int>, float> weights;
            if (voting && perSecond != 0.0f)
                weights[{26, 4}] = -perSecond;
            fixtures::writeLinearHead(scratch / ("guard-" + std::to_string(i) + ".onnx"), 93,
                                      {0.0f, 0.0f, 0.0f, 0.0f, voting ? vote : 0.0f}, weights);
        }
    }

    // The four noisy trees answer the logistic of x for every list.
    void treesAnswer(double x)
    {
        for (int i = 0; i < 4; ++i)
            fixtures::writeLeafTree(scratch / ("noisy-" + std::to_string(i) + ".tree"),
                                    fixtures::probabilityTree, 41, x);
    }

    GuardResult guard(const std::vector<Note>& leader, const std::vector<Note>& first, bool shifted = false)
    {
        const GuardStreams streams{first, first, first};
        return guardNotes(leader, streams, std::vector<std::vector<double>>(first.size(), rows), shifted,
                          scratch.path());
    }

    nurvo::testing::ScratchFolder scratch{"nurvo-guard-stage-"};
    std::vector<double> rows = std::vector<double>(25, 0.5);
};

bool contains(const std::vector<Note>& list, const Note& note)
{
    return std::find(list.begin(), list.end(), note) != list.end();
}

TEST_F(GuardStage, NeutralJudgesKeepTheLeader)
{
    const auto result = guard(line(), line());
    for (const auto* list : {&result.shuffled, &result.drop, &result.base, &result.guard})
        EXPECT_EQ(*list, line());
    EXPECT_EQ(result.shuffleScores.size(), 40u);
    EXPECT_EQ(result.guardScores.size(), 4u * 10u * 5u);
    EXPECT_EQ(result.treeScores.size(), 80u);

    // An empty leader gives four empty lists; the trees still run, the shuffle bank does not.
    const auto empty = guard({}, line());
    EXPECT_TRUE(empty.shuffled.empty() && empty.drop.empty() && empty.base.empty() && empty.guard.empty());
    EXPECT_TRUE(empty.shuffleScores.empty());
    EXPECT_EQ(empty.treeScores.size(), 80u);
}

TEST_F(GuardStage, TheShuffleShiftAppliesOnlyToALeaderThatFollowsTheFirstStream)
{
    shuffleHeads({std::vector<float>{0, 10}, {0, 10}, {0, 10}, {0, 10}}); // all four heads: +12
    struct Case
    {
        const char* what;
        std::size_t moved; // leader notes moved off stream 0 by a semitone
        bool shifted;
        std::int32_t highest; // the leader's last pitch
        std::int32_t shift;
    };
    const std::vector<Case> cases{
        {"the leader is stream 0", 0, false, 69, 12}, {"9 of 10 match", 1, false, 69, 12},
        {"8 of 10 match", 2, false, 69, 0},           {"a register shift", 0, true, 69, 0},
        {"a leader pitch of 97", 0, false, 97, 0},
    };
    for (const auto& c : cases)
    {
        auto leader = line();
        for (std::size_t i = 0; i < c.moved; ++i)
            leader[2 * i].pitch += 1;
        leader.back().pitch = c.highest;
        const auto result = guard(leader, line(), c.shifted);
        EXPECT_EQ(result.shuffled, transposed(leader, c.shift)) << c.what;
        EXPECT_EQ(result.guard, result.shuffled) << c.what;
        EXPECT_EQ(result.base, result.shuffled) << c.what;
        EXPECT_EQ(result.shuffleScores.size(), c.shifted ? 0u : 40u) << c.what;
    }
}

TEST_F(GuardStage, TheShuffleBankNeedsThreeVotesAndThreeQuartersOfTheProbability)
{
    struct Case
    {
        const char* what;
        std::array<std::vector<float>, 4> biases;
        std::int32_t highest;
        std::int32_t shift;
    };
    const std::vector<float> up{0, 10};
    const std::vector<float> down{0, 0, 10};
    const std::vector<Case> cases{
        {"four votes for +12", {up, up, up, up}, 69, 12},
        {"four votes for -12", {down, down, down, down}, 69, -12},
        {"two for -12, two for 0", {down, down, {}, {}}, 69, 0},
        {"three for +12 at a mean of 0.7499", {up, up, up, down}, 69, 0},
        {"+12 would take 97 off the keyboard", {up, up, up, up}, 97, 0},
    };
    for (const auto& c : cases)
    {
        shuffleHeads(c.biases);
        auto first = line();
        first.back().pitch = c.highest;
        std::vector<float> scores;
        const GuardStreams streams{first, first, first};
        const std::vector<std::vector<double>> evidence(first.size(), rows);
        EXPECT_EQ(shuffleStep(streams, evidence, scratch.path(), scores), c.shift) << c.what;
        EXPECT_EQ(scores.size(), 40u) << c.what;
    }
}

TEST_F(GuardStage, TheGuardBankDropsSingleNotesItVotesAgainst)
{
    guardHeads(0.5f); // three heads at 0.5, one at 0: mean 0.375
    auto first = line();
    first.push_back({0.05, 0.5, 50}); // too early to be dropped
    first.push_back({7.0, 7.5, 70});  // twice in the first stream list
    first.push_back({7.0, 7.5, 70});
    first = sorted(first);
    auto leader = first;
    leader.erase(std::find(leader.begin(), leader.end(), Note{7.0, 7.5, 70}));
    leader.push_back({8.0, 8.5, 72}); // twice in the leader, once in the stream
    leader.push_back({8.0, 8.5, 72});
    first.push_back({8.0, 8.5, 72});

    const auto result = guard(leader, first);
    EXPECT_EQ(result.drop,
              sorted(std::vector<Note>{{0.05, 0.5, 50}, {7.0, 7.5, 70}, {8.0, 8.5, 72}, {8.0, 8.5, 72}}));
    EXPECT_EQ(result.guard, result.drop);
    EXPECT_EQ(result.base, leader);

    // With a register shift nothing is dropped.
    EXPECT_EQ(guard(leader, first, true).drop, leader);
    // A vote whose mean stays below 0.14 drops nothing.
    guardHeads(0.18f);
    EXPECT_EQ(guard(leader, first).drop, leader);
}

TEST_F(GuardStage, TheNoisyTreesMoveBaseAndGuardTogether)
{
    treesAnswer(20.0); // every list belongs an octave higher
    const auto result = guard(line(), line());
    EXPECT_EQ(result.treeScores.size(), 80u);
    EXPECT_EQ(result.base, transposed(line(), 12));
    EXPECT_EQ(result.guard, result.base);
    EXPECT_EQ(result.drop, line());

    // A register shift stops the shuffle and the drop, not the trees.
    const auto shifted = guard(line(), line(), true);
    EXPECT_EQ(shifted.guard, transposed(line(), 12));
    EXPECT_EQ(shifted.base, transposed(line(), 12));
}

TEST_F(GuardStage, AShiftedGuardListKeepsEveryNoteABaseNote)
{
    // The drop removes the short notes and the trees move the list up: the guard list is the kept notes,
    // moved with the base list, so the openings stage finds each of them among the base notes.
    treesAnswer(20.0);
    guardHeads(3.0f, 10.0f); // output 4 = 3 - 10 x duration: positive below 0.3 s
    const auto result = guard(line(), line());
    std::vector<Note> longNotes;
    for (const auto& note : line())
        if (note.end - note.start > 0.3)
            longNotes.push_back(note);
    EXPECT_EQ(result.drop, longNotes);
    EXPECT_EQ(result.base, transposed(line(), 12));
    EXPECT_EQ(result.guard, transposed(longNotes, 12));
    for (const auto& note : result.guard)
        EXPECT_TRUE(contains(result.base, note)) << note.start;
}

TEST_F(GuardStage, NoisyVerdictsMustSurviveTheNoiseAndTheStreams)
{
    struct Case
    {
        const char* what;
        double x;             // the trees' logit: +20 says up, -20 down
        std::int32_t extreme; // replaces the leader's last pitch
        std::size_t echoingStreams;
        std::int32_t shift;
    };
    const std::vector<Case> cases{
        {"up, repeated by every stream", 20.0, 69, 3, 12},
        {"down, repeated by every stream", -20.0, 69, 3, -12},
        {"down, with a pitch of 107", -20.0, 107, 3, 0},
        {"up, with a pitch of 22", 20.0, 22, 3, 0},
        {"up, repeated by two streams", 20.0, 69, 2, 12},
        {"up, repeated by one stream", 20.0, 69, 1, 0},
    };
    for (const auto& c : cases)
    {
        treesAnswer(c.x);
        auto leader = line();
        leader.back().pitch = c.extreme;
        GuardStreams streams;
        for (std::size_t i = 0; i < 3; ++i)
            streams[i] =
                i < c.echoingStreams ? leader : std::vector<Note>(leader.begin(), leader.begin() + 3);
        std::vector<double> scores;
        EXPECT_EQ(noisyTrees(leader, streams, scratch.path(), scores), c.shift) << c.what;
        EXPECT_EQ(scores.size(), 80u) << c.what;
    }
}

TEST_F(GuardStage, NoisyVerdictsMustSurviveSmallTranspositions)
{
    // The trees say "up" while the median pitch (profile value 3) is at most the threshold; the leader's is
    // 64.5, so the transpositions by +1 (65.5) and +2 (66.5) may change the verdict.
    for (const auto& [threshold, shift] : {std::pair{66.0, 12}, std::pair{65.0, 0}})
    {
        for (int i = 0; i < 4; ++i)
            fixtures::writeStumpTree(scratch / ("noisy-" + std::to_string(i) + ".tree"),
                                     fixtures::probabilityTree, 41, 3, threshold, 20.0, 0.0);
        std::vector<double> scores;
        const GuardStreams streams{line(), line(), line()};
        EXPECT_EQ(noisyTrees(line(), streams, scratch.path(), scores), shift) << threshold;
    }
}

TEST(GuardFeatures, RowsDescribeEachNoteAmongItsNeighbours)
{
    const std::vector<Note> notes{{1.0, 1.5, 60}, {1.02, 1.3, 64}, {1.2, 1.6, 67}, {3.0, 3.5, 60}};
    std::vector<std::vector<double>> evidence;
    for (std::size_t i = 0; i < notes.size(); ++i)
        evidence.push_back(std::vector<double>(25, static_cast<double>(i)));
    const auto rows = guardFeatures(notes, evidence);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 93u);
    const auto own = [&rows](std::size_t i)
    { return std::vector<double>(rows[i].begin() + 25, rows[i].begin() + 31); };
    // Pitch, duration, sounding at the onset, starting together, and the sounding pitch range around it.
    EXPECT_EQ(own(0), (std::vector<double>{60, 0.5, 2, 2, 0, 4}));
    EXPECT_EQ(own(2), (std::vector<double>{67, 1.6 - 1.2, 3, 1, 7, 0}));
    EXPECT_EQ(rows[0][0], 0.0);
    EXPECT_EQ(rows[3][24], 3.0);
    EXPECT_DOUBLE_EQ(rows[0][31 + 25], (60 + 64 + 67 + 60) / 4.0); // the mean pitch of all notes
    EXPECT_DOUBLE_EQ(rows[3][62 + 0], 1.5);                        // the mean evidence of the notes at 60
    EXPECT_THROW((void)guardFeatures(notes, std::vector<std::vector<double>>(3, evidence[0])),
                 std::out_of_range);
}

TEST(NoisyProfile, ListProfileAndOnsetMatches)
{
    EXPECT_EQ(listProfile({{1.0, 1.5, 60}, {2.0, 2.5, 62}, {3.0, 3.5, 64}}), std::vector<double>(41, 0.0));
    const std::vector<Note> notes{{2.0, 2.5, 67}, {1.0, 2.0, 60}, {1.0, 1.5, 64}, {3.0, 3.25, 72}};
    const auto p = listProfile(notes);
    ASSERT_EQ(p.size(), 41u);
    EXPECT_EQ(p[0], 60.0); // lowest pitch
    EXPECT_EQ(p[6], 72.0); // highest pitch
    EXPECT_EQ(p[7], 1.0);  // 4 distinct pitches / 4 notes
    EXPECT_EQ(p[8], 3.0);  // pitch classes: 60 and 72 share one
    EXPECT_EQ(p[9], 0.5);  // two notes start together with another
    EXPECT_EQ(p[10], 0.5); // and two start while another sounds
    EXPECT_EQ(countOnsetMatches(notes, {{1.04, 1.2, 60}, {2.06, 2.3, 67}, {3.0, 3.2, 71}}), 1u);
}

} // namespace
} // namespace nurvo::engine1
