// The two head-judged phrase steps: the masked phrase (chord sizes) and the cadence-local edits.
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/phrase/CadenceLocal.h"
#include "engine1/decisions/phrase/MaskedPhrase.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

std::vector<Note> chord(double start, const std::vector<std::int32_t>& pitches, double length)
{
    std::vector<Note> notes;
    for (const auto pitch : pitches)
        notes.push_back({start, start + length, pitch});
    return notes;
}

std::vector<Note> without(std::vector<Note> notes, const std::vector<Note>& removed)
{
    for (const auto& r : removed)
        notes.erase(std::find(notes.begin(), notes.end(), r));
    return notes;
}

class PhraseSteps : public ::testing::Test
{
  protected:
    // Both heads answer the probability p for every row.
    void heads(double masked, double cadence)
    {
        fixtures::writeLinearHead(scratch / "masked-phrase.onnx", 310, {fixtures::logitOf(masked)});
        fixtures::writeLinearHead(scratch / "cadence-local.onnx", 384, {fixtures::logitOf(cadence)});
    }

    Selection homeOf(std::vector<Note> home)
    {
        Selection selection;
        selection.home = std::move(home);
        return selection;
    }

    nurvo::testing::ScratchFolder scratch{"nurvo-phrase-steps-"};
    Families families;
    std::vector<double> scores;
};

// ---------------------------------------------------------------------------------------------------------
// Masked phrase.

TEST_F(PhraseSteps, MaskedPhraseRemovesTheWeakestNoteOfAnOverfullChord)
{
    heads(0.03, 0.5);
    // Clusters of 3, 3, 3 and 5 pitches; 52, the lowest of the full chord, has three families behind it.
    auto home = joined(joined(chord(1.0, {60, 64, 67}, 0.3), chord(1.5, {60, 64, 67}, 0.3)),
                       joined(chord(2.0, {60, 64, 67}, 0.3), chord(2.5, {52, 55, 60, 64, 67}, 0.3)));
    for (std::size_t f = 0; f < 3; ++f)
        families[f].push_back({2.5, 2.8, 52});
    const auto result = maskedPhrase(homeOf(home), families, scratch.path(), scores);
    // The four others are scored at 0.03 each; the first of them in note order goes.
    EXPECT_EQ(scores.size(), 4u);
    EXPECT_EQ(result, sorted(without(home, {{2.5, 2.8, 55}})));
}

TEST_F(PhraseSteps, MaskedPhraseLeavesChordsOfAtMostThreePitchesAndUnchordalListsAlone)
{
    heads(0.03, 0.5);
    // A 3-pitch chord among 2-pitch chords is fuller than the rest but too small to lose a note.
    const auto small = joined(joined(chord(1.0, {60, 64}, 0.3), chord(1.5, {60, 64}, 0.3)),
                              joined(chord(2.0, {60, 64}, 0.3), chord(2.5, {60, 64, 67}, 0.3)));
    EXPECT_EQ(maskedPhrase(homeOf(small), families, scratch.path(), scores), small);
    // Single notes: no clusters, so the list comes back as it was, unsorted.
    const std::vector<Note> melody{{2.0, 2.3, 60}, {1.0, 1.3, 62}, {3.0, 3.3, 64}};
    EXPECT_EQ(maskedPhrase(homeOf(melody), families, scratch.path(), scores), melody);
    EXPECT_TRUE(scores.empty());
}

TEST_F(PhraseSteps, MaskedPhraseGivesAThinChordTheConfirmedPitchItLacks)
{
    heads(0.99, 0.5);
    auto home = joined(joined(chord(1.0, {60, 64, 67}, 0.3), chord(1.5, {60, 64, 67}, 0.3)),
                       joined(chord(2.0, {60, 64, 67}, 0.3), chord(2.5, {60, 64}, 0.3)));
    // Two families confirm 71, held long past the chord, and 76, an octave of the chord's 64.
    for (std::size_t f = 0; f < 2; ++f)
    {
        families[f].push_back({2.5, 3.3, 71});
        families[f].push_back({2.5, 3.3, 76});
    }
    const auto result = maskedPhrase(homeOf(home), families, scratch.path(), scores);
    // Only 71 is scored; its end is cut to the chord's median end + 0.12 s.
    EXPECT_EQ(scores.size(), 1u);
    ASSERT_EQ(result.size(), home.size() + 1);
    const auto added =
        std::find_if(result.begin(), result.end(), [](const Note& n) { return n.pitch == 71; });
    ASSERT_NE(added, result.end());
    EXPECT_DOUBLE_EQ(added->start, 2.5);
    EXPECT_DOUBLE_EQ(added->end, 2.8 + 0.12);

    // A head below 0.8 adds nothing.
    heads(0.79, 0.5);
    EXPECT_EQ(maskedPhrase(homeOf(home), families, scratch.path(), scores), home);
}

// ---------------------------------------------------------------------------------------------------------
// Cadence-local edits, around chords of 48, 52 and 55 every second.

const std::vector<std::int32_t> triad{48, 52, 55};

TEST_F(PhraseSteps, CadenceLocalMergesANoteCutInTwoAtTheChord)
{
    // The head gives the chord's onset of 72 a probability of 0.05, so the merge is 0.95 sure.
    heads(0.5, 0.05);
    const auto withGap = [](double earlierEnd)
    {
        return joined(joined(chord(1.0, triad, 0.5), chord(2.0, {48, 52, 55, 72}, 0.5)),
                      joined(joined(chord(3.0, {48, 52, 55, 72}, 0.5), chord(4.0, triad, 0.5)),
                             {{1.2, earlierEnd, 72}}));
    };
    const auto notes = withGap(1.9); // 0.1 s before the chord's 72 starts
    const auto merged = cadenceLocal(notes, families, scratch.path(), scores);
    EXPECT_EQ(scores.size(), 1u);
    EXPECT_EQ(merged, sorted(joined(without(notes, {{1.2, 1.9, 72}, {2.0, 2.5, 72}}), {{1.2, 2.5, 72}})));

    // A gap of 0.3 s, or an earlier note that ends after the chord's note, is not proposed at all.
    scores.clear();
    for (const double end : {1.7, 2.6})
    {
        const auto kept = withGap(end);
        EXPECT_EQ(cadenceLocal(kept, families, scratch.path(), scores), sorted(kept)) << end;
    }
    EXPECT_TRUE(scores.empty());
}

TEST_F(PhraseSteps, CadenceLocalSplitsANoteHeldThroughTheChord)
{
    heads(0.5, 0.95);
    const auto notes =
        joined(joined(chord(1.0, triad, 0.5), chord(2.0, triad, 0.5)),
               joined(joined(chord(3.0, {48, 52, 55, 72}, 0.5), chord(4.0, triad, 0.5)), {{0.5, 2.0, 72}}));
    families[0].push_back({1.0, 1.5, 72}); // one family confirms 72 at the chord
    const auto split = cadenceLocal(notes, families, scratch.path(), scores);
    EXPECT_EQ(split, sorted(joined(without(notes, {{0.5, 2.0, 72}}), {{0.5, 1.0, 72}, {1.0, 2.0, 72}})));

    // Without a confirming family the same edit is not kept.
    EXPECT_EQ(cadenceLocal(notes, Families{}, scratch.path(), scores), sorted(notes));
}

TEST_F(PhraseSteps, CadenceLocalAddsAConfirmedNoteCutToTheChord)
{
    heads(0.5, 0.95);
    const auto notes = joined(joined(chord(1.0, triad, 0.3), chord(2.0, {48, 52, 55, 62}, 0.3)),
                              joined(chord(3.0, triad, 0.3), chord(4.0, triad, 0.3)));
    families[0].push_back({1.00, 1.60, 62});
    families[1].push_back({1.02, 1.50, 62});
    const auto result = cadenceLocal(notes, families, scratch.path(), scores);
    ASSERT_EQ(result.size(), notes.size() + 1);
    const auto added = std::find_if(result.begin(), result.end(),
                                    [](const Note& n) { return n.pitch == 62 && n.start < 2.0; });
    ASSERT_NE(added, result.end());
    // Median start 1.01; median end 1.55 cut to the others' median end 1.30 + 0.12.
    EXPECT_NEAR(added->start, 1.01, 1e-12);
    EXPECT_NEAR(added->end, 1.42, 1e-12);
}

TEST_F(PhraseSteps, CadenceLocalAppliesOneEditPerChordAndPitchMostConfidentFirst)
{
    // The head is surer of 62 (slot 24 - 10: the cluster's 52 lies 10 below it) than of 63 at the first
    // chord: both would fit, only 62 is added there.
    fixtures::writeLinearHead(scratch / "cadence-local.onnx", 384, {fixtures::logitOf(0.95)},
                              {{{14, 0}, fixtures::logitOf(0.97) - fixtures::logitOf(0.95)}});
    const auto notes = joined(joined(chord(1.0, triad, 0.3), chord(2.0, {48, 52, 55, 62, 63}, 0.3)),
                              joined(chord(3.0, triad, 0.3), chord(4.0, triad, 0.3)));
    for (const std::int32_t pitch : {62, 63})
    {
        families[0].push_back({1.00, 1.60, pitch});
        families[1].push_back({1.02, 1.50, pitch});
    }
    const auto result = cadenceLocal(notes, families, scratch.path(), scores);
    ASSERT_EQ(result.size(), notes.size() + 1);
    EXPECT_TRUE(std::any_of(result.begin(), result.end(),
                            [](const Note& n) { return n.pitch == 62 && n.start < 2.0; }));
}

} // namespace
} // namespace nurvo::engine1
