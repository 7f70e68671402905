// The phrase and guard stages on the decision files of the generated development set and its forcing
// profiles, with hand-made selections.
#include "engine1/decisions/guard/GuardStage.h"
#include "engine1/decisions/heads/KeptHeadScorer.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/phrase/PhraseStage.h"
#include "engine1/decisions/tests/support/FeatureFixtures.h"
#include "engine1/decisions/tests/support/NoteTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

const std::filesystem::path engineFolder(NURVO_DEV_ENGINE_DIR);

std::filesystem::path profile(const std::string& name)
{
    // An empty name selects the neutral set, which lies outside the profiles folder.
    return name.empty() ? engineFolder / "engine1" : engineFolder / "engine1-profiles" / name;
}

// The test melody: eight tones of 0.4 s, 0.5 s apart from 0.5 s; `lengths` may shorten some.
std::vector<Note> melody(std::int32_t last = 73, const std::vector<double>& lengths = {})
{
    const std::int32_t pitches[] = {60, 62, 64, 65, 67, 69, 71, last};
    std::vector<Note> notes;
    for (std::size_t i = 0; i < 8; ++i)
    {
        const double start = 0.5 + 0.5 * static_cast<double>(i);
        // Positions beyond the end of lengths keep 0.4 s, so a short list, or none, is enough.
        notes.push_back({start, start + (i < lengths.size() ? lengths[i] : 0.4), pitches[i]});
    }
    return notes;
}

// All sources hear the same notes, so nothing differs between them unless a test changes one.
Selection selectionOf(const std::vector<Note>& notes)
{
    Selection selection;
    selection.home = selection.link = selection.raw = notes;
    selection.stream[0] = selection.stream[1] = selection.stream[2] = notes;
    // One row of 25 features for each note of stream 0. A test that replaces stream 0 with a
    // longer list must assign the rows again.
    selection.featureRows.assign(notes.size(), std::vector<double>(25, 0.0));
    return selection;
}

struct Stages
{
    Phrases phrases;
    GuardResult guard;
};

// Runs the two stages in their order: the guard stage works on the leader list that the phrase
// stage returns.
Stages run(const std::string& name, const Selection& selection)
{
    const auto folder = profile(name);
    Stages stages;
    stages.phrases = tracePhrases(selection, fixtures::blankMaps(800), folder, {});
    // The streams are handed over in the order 0, 2, 1, not by index. They are sorted first
    // because hand-joined lists have their added notes at the end.
    const GuardStreams streams{sorted(selection.stream[0]), sorted(selection.stream[2]),
                               sorted(selection.stream[1])};
    // One register value other than 0 is enough, as with {12, 0, 0}; the guard stage then skips
    // its shuffle and drop steps.
    const bool shifted = std::any_of(selection.registerValues.begin(), selection.registerValues.end(),
                                     [](std::int32_t value) { return value != 0; });
    stages.guard = guardNotes(stages.phrases.leader, streams, selection.featureRows, shifted, folder);
    return stages;
}

TEST(PhraseGuardProfiles, TheNeutralSetKeepsEveryNote)
{
    const auto stages = run("", selectionOf(melody()));
    EXPECT_EQ(stages.phrases.leader, melody());
    // Four scores, where a melody ending on 98 gets two: with 73 as its highest pitch, this one
    // can move up as well as down.
    EXPECT_EQ(stages.phrases.tiedScores, (std::vector<double>{0, 0, 0, 0}));
    for (const auto* list :
         {&stages.guard.shuffled, &stages.guard.drop, &stages.guard.base, &stages.guard.guard})
        EXPECT_EQ(*list, melody());
    // 4 heads x 10 outputs = 40, so the whole melody is scored as a single row.
    EXPECT_EQ(stages.guard.shuffleScores, std::vector<float>(40, 0.0f));
    EXPECT_EQ(stages.guard.treeScores, std::vector<double>(80, 0.5));
}

TEST(PhraseGuardProfiles, TheTiedProfileMovesAMelodyThatCannotGoUp)
{
    // With 98 at the end only -12 and -24 are possible, and the tree answers 1 only for |s| = 12.
    const auto stages = run("tied", selectionOf(melody(98)));
    // The scores stand in the order -12, -24. The first wins, and the melody's top note goes from
    // 98 to 86.
    EXPECT_EQ(stages.phrases.tiedScores, (std::vector<double>{1, 0}));
    EXPECT_EQ(stages.phrases.leader, transposed(melody(98), -12));
}

TEST(PhraseGuardProfiles, TheMaskedAddProfileGivesAThinChordItsConfirmedMember)
{
    std::vector<Note> chords;
    // Four chords of 60, 64 and 67, with the 64 left out of the third: 11 notes.
    for (const double start : {0.5, 1.0, 1.5, 2.0})
        for (const std::int32_t pitch : {60, 64, 67})
            if (!(start == 1.5 && pitch == 64))
                chords.push_back({start, start + 0.4, pitch});
    auto selection = selectionOf(chords);
    // Two families ("ema" and "raw") heard the missing 64.
    selection.stream[0] = selection.stream[1] = joined(chords, {{1.5, 1.9, 64}});
    // Stream 0 now has 12 notes, one more than selectionOf made rows for.
    selection.featureRows.assign(selection.stream[0].size(), std::vector<double>(25, 0.0));
    const auto stages = run("masked-add", selection);
    EXPECT_EQ(stages.phrases.masked, sorted(joined(chords, {{1.5, 1.9, 64}})));
    // A single candidate was scored, and 5 is what this profile's masked-phrase head answers.
    EXPECT_EQ(stages.phrases.maskedScores, std::vector<double>{5.0});
}

TEST(PhraseGuardProfiles, KeptHeadSessionsScoreAsTheRunnerDoes)
{
    // Chords every 0.5 s, every other one missing its 64, which two families heard: both head-judged steps
    // score rows.
    std::vector<Note> chords, heard;
    // Eight chords give 24 heard notes; the four odd ones lose their 64, which leaves 20 in the
    // list and four to judge.
    for (int i = 0; i < 8; ++i)
        for (const std::int32_t pitch : {60, 64, 67})
        {
            const Note note{0.5 + 0.5 * i, 0.9 + 0.5 * i, pitch};
            heard.push_back(note);
            if (!(i % 2 == 1 && pitch == 64))
                chords.push_back(note);
        }
    auto selection = selectionOf(chords);
    selection.stream[0] = selection.stream[1] = heard;
    selection.featureRows.assign(heard.size(), std::vector<double>(25, 0.0));
    const auto folder = profile("masked-add");
    const auto maps = fixtures::blankMaps(800);

    KeptHeadScorer kept(folder);
    const Phrases byRunner = tracePhrases(selection, maps, folder, {});
    const Phrases byKept = tracePhrases(selection, maps, folder, {}, kept.scorer());
    // Without these two checks, a run that scored nothing would make the comparison below pass on
    // empty lists.
    EXPECT_FALSE(byRunner.maskedScores.empty());
    EXPECT_FALSE(byRunner.cadenceScores.empty());
    EXPECT_EQ(byKept, byRunner);

    // The runner's errors: a missing head, and no output for an empty row.
    std::vector<double> scores;
    EXPECT_ANY_THROW(kept.scorer()("no-such-head", {1.0f}, scores));
    EXPECT_THROW(kept.scorer()("masked-phrase", {}, scores), std::out_of_range);
    // Neither failed call may leave a partial result in the output vector.
    EXPECT_TRUE(scores.empty());
}

TEST(PhraseGuardProfiles, TheGuardProfilesShuffleDropAndShift)
{
    const auto shuffle = run("shuffle+12", selectionOf(melody()));
    EXPECT_EQ(shuffle.guard.shuffled, transposed(melody(), 12));
    // The trees' neutral 0.5 adds no second shift, and the neutral guard heads drop nothing, so
    // both final lists equal the shuffled one.
    EXPECT_EQ(shuffle.guard.guard, shuffle.guard.shuffled);
    EXPECT_EQ(shuffle.guard.base, shuffle.guard.shuffled);

    const auto drop = run("guard-drop", selectionOf(melody()));
    EXPECT_TRUE(drop.guard.drop.empty());
    // The drop empties its own list, but the base list still has all eight notes.
    EXPECT_EQ(drop.guard.base, melody());

    const auto noisy = run("noisy+12", selectionOf(melody()));
    EXPECT_EQ(noisy.guard.treeScores.size(), 80u);
    EXPECT_EQ(noisy.guard.base, transposed(melody(), 12));
    EXPECT_EQ(noisy.guard.guard, noisy.guard.base);

    // A register move: no shuffle, no drop, only the trees' shift.
    auto moved = selectionOf(melody());
    moved.registerValues = {12, 0, 0};
    const auto registered = run("noisy+12-guard-drop-short", moved);
    // Empty, not 40 zeros: the shuffle heads were not run at all.
    EXPECT_TRUE(registered.guard.shuffleScores.empty());
    EXPECT_EQ(registered.guard.drop, melody());
    EXPECT_EQ(registered.guard.guard, transposed(melody(), 12));
}

TEST(PhraseGuardProfiles, TheCombinedProfileKeepsTheGuardListInsideTheBaseList)
{
    // Short notes are dropped and the trees move the list up: the guard list must move with the base list.
    const auto notes = melody(73, {0.4, 0.2, 0.4, 0.2, 0.4, 0.2, 0.4, 0.4});
    const auto stages = run("noisy+12-guard-drop-short", selectionOf(notes));
    std::vector<Note> kept;
    // 0.3 s is where the profile's drop score 3 - 10 x duration crosses zero: 0.2 s scores 1 and
    // is dropped, 0.4 s scores -1 and stays. Five of the eight notes remain.
    for (const auto& note : notes)
        if (note.end - note.start > 0.3)
            kept.push_back(note);
    EXPECT_EQ(stages.guard.drop, kept);
    EXPECT_EQ(stages.guard.base, transposed(notes, 12));
    EXPECT_EQ(stages.guard.guard, transposed(kept, 12));
    // Notes are compared whole, so a guard list left at the old pitch would fail here even with
    // its times unchanged.
    for (const auto& note : stages.guard.guard)
        EXPECT_NE(std::find(stages.guard.base.begin(), stages.guard.base.end(), note),
                  stages.guard.base.end());
}

} // namespace
} // namespace nurvo::engine1
