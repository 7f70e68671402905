// The openings stage's scored steps (octave replacement, quiet proposals) and the stage as a whole: when the
// reversed pass runs, which quiet notes the witnesses confirm, and a confirmed quiet note at the opening.
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/openings/OctaveReplacement.h"
#include "engine1/decisions/openings/OpeningsStage.h"
#include "engine1/decisions/openings/QuietProposals.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

namespace nurvo::engine1
{
namespace
{

using testing_notes::joined;

const Waveform silence(6 * 22050, 0);

// Eight notes from 0.5 s, 0.5 s apart, 0.4 s long, pitches 60 to 67.
std::vector<Note> line()
{
    std::vector<Note> notes;
    for (std::int32_t i = 0; i < 8; ++i)
        notes.push_back({0.5 + 0.5 * i, 0.9 + 0.5 * i, 60 + i});
    return notes;
}

// A "replace" bank that votes for a dry note by its length (the first value of its row) and a "both" bank
// that votes `bothVote` for every proposal.
class OpeningBanks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fixtures::writeSelectors(scratch.path(), {replaceBank, bothBank});
        for (int head = 0; head < 4; ++head)
            fixtures::writeLinearHead(folder() / ("replace-" + std::to_string(head) + ".onnx"), 75, {0.0f, 0.0f},
                                      {{{0, 1}, 1.0f}});
        bothVote(1.0f);
    }

    void bothVote(float vote)
    {
        for (int head = 0; head < 4; ++head)
            fixtures::writeLinearHead(folder() / ("both-" + std::to_string(head) + ".onnx"), 277, {vote});
    }

    const std::filesystem::path& folder() const { return scratch.path(); }

    testing::ScratchFolder scratch{"nurvo-openings-"};
    FrameSpectrum spectrum{2048, 8192};
};

TEST_F(OpeningBanks, ADryOctaveReplacesTheGuardNoteBelowItWhenTheBankVotes)
{
    Modes modes;
    modes.native = line();
    const auto guard = line();
    std::vector<float> scores{9.0f};

    // Nothing added by the dry pairing: the guard list, and no head runs (there is no folder).
    modes.drypair = modes.native;
    EXPECT_EQ(replaceByDrypair(spectrum, silence, modes, guard, "/nonexistent", scores), guard);
    EXPECT_TRUE(scores.empty());

    // Two dry notes over 62 at 1.5 s: the longer (higher vote) replaces it, the other finds it gone.
    const Note shortDry{1.5, 1.8, 74}, longDry{1.52, 1.9, 74};
    modes.drypair = sorted(joined(modes.native, {shortDry, longDry}));
    auto out = replaceByDrypair(spectrum, silence, modes, guard, folder(), scores);
    EXPECT_EQ(scores.size(), 4u * 2u * 2u);
    auto expected = guard;
    expected[2] = longDry;
    EXPECT_EQ(out, sorted(expected));

    // The lower note is native but not guarded: no candidate.
    auto thinGuard = guard;
    thinGuard.erase(thinGuard.begin() + 2);
    EXPECT_EQ(replaceByDrypair(spectrum, silence, modes, thinGuard, folder(), scores), thinGuard);

    // Below MIDI 60, or clashing with another guard note of its pitch: the guard note stays.
    modes.native = joined(line(), {{6.0, 6.4, 47}});
    modes.drypair = sorted(joined(modes.native, {{6.0, 6.4, 59}}));
    EXPECT_EQ(replaceByDrypair(spectrum, silence, modes, modes.native, folder(), scores), modes.native);
    modes.native = line();
    modes.drypair = sorted(joined(modes.native, {longDry}));
    const auto clashing = sorted(joined(guard, {{1.62, 1.7, 74}}));
    EXPECT_EQ(replaceByDrypair(spectrum, silence, modes, clashing, folder(), scores), clashing);

    // The dry pairing lost a native note.
    modes.drypair = {longDry};
    EXPECT_THROW(replaceByDrypair(spectrum, silence, modes, guard, folder(), scores), std::runtime_error);
}

TEST_F(OpeningBanks, QuietProposalsJoinTheControlListBestVoteFirst)
{
    Modes modes;
    modes.native = line();
    const Note quiet{4.6, 5.0, 76};
    modes.soft = joined(line(), {quiet});
    modes.floor = modes.soft;
    std::vector<float> scores;

    // The soft note that the native list holds too is walked once, from the native list; the quiet one
    // once though both soft and floor hold it: two rows, four heads.
    const auto all = line();
    const auto control = std::vector<Note>(all.begin(), all.begin() + 7);
    auto out = addQuietNotes(spectrum, silence, modes, control, 0, folder(), scores);
    EXPECT_EQ(scores.size(), 8u);
    EXPECT_EQ(out, sorted(joined(control, {line()[7], quiet})));

    // With s = +12 every proposal sits an octave up; the native pitch 100 would be 112 and is not proposed.
    modes.native = joined(line(), {{3.0, 3.3, 100}});
    modes.soft = modes.floor = {};
    const auto up = [](std::vector<Note> notes)
    {
        for (Note& note : notes)
            note.pitch += 12;
        return notes;
    };
    out = addQuietNotes(spectrum, silence, modes, up(control), 12, folder(), scores);
    EXPECT_EQ(scores.size(), 4u);
    EXPECT_EQ(out, sorted(up(line())));

    // Every vote 0: control itself, in its own order.
    bothVote(0.0f);
    const auto unsortedControl = std::vector<Note>{line()[3], line()[1], line()[2], line()[0]};
    EXPECT_EQ(addQuietNotes(spectrum, silence, modes, unsortedControl, 0, folder(), scores), unsortedControl);
}

TEST_F(OpeningBanks, TwoAcceptedProposalsOfOnePitchCloseTogetherAddOnlyTheBetter)
{
    // Votes by the proposal's length: the longer of two 76s 80 ms apart wins.
    for (int head = 0; head < 4; ++head)
        fixtures::writeLinearHead(folder() / ("both-" + std::to_string(head) + ".onnx"), 277, {0.0f},
                                  {{{0, 0}, 1.0f}});
    Modes modes;
    modes.native = line();
    const Note shorter{4.6, 4.9, 76}, longer{4.68, 5.2, 76};
    modes.soft = joined(line(), {shorter, longer});
    std::vector<float> scores;
    EXPECT_EQ(addQuietNotes(spectrum, silence, modes, line(), 0, folder(), scores),
              sorted(joined(line(), {longer})));
}

TEST_F(OpeningBanks, OpeningFeatureRowsHaveTheirWidths)
{
    Modes modes;
    modes.native = line();
    const Waveform reversed(silence.rbegin(), silence.rend());
    const auto row = openingFeatures(spectrum, silence, reversed, modes, {1.0, 1.4, 61});
    ASSERT_EQ(row.size(), openingFeatureWidth);
    // The distances to the native list: 61 itself at 1.0 s is of its own pitch; nothing else starts there.
    EXPECT_DOUBLE_EQ(row[23], 0.25);
    EXPECT_DOUBLE_EQ(row[24], 1.0);
    EXPECT_DOUBLE_EQ(row[27], 0.0);
    EXPECT_DOUBLE_EQ(row[28], 0.0);
}

// The stage on lists where only a quiet note at 4.6 s (or at 0.2 s) differs between the decodes.
class QuietOpenings : public OpeningBanks
{
  protected:
    OpeningResult run(const Note& quiet, bool witnessed, bool recording)
    {
        modes = {};
        modes.native = line();
        modes.soft = joined(line(), {quiet});
        modes.floor = modes.soft;
        modes.drypair = modes.native;
        modes.risk4096 = witnessed ? modes.soft : modes.native;
        reversals = 0;
        const auto reverse = [this](Modes& m)
        {
            ++reversals;
            m.softRestored = m.soft;
        };
        if (recording)
            modes.softRestored = modes.soft;
        const auto streams = GuardStreams{line(), line(), line()};
        return resolveOpenings(silence, line(), line(), streams, modes, folder(),
                               recording ? ReversePass{} : ReversePass{reverse});
    }

    Modes modes;
    int reversals = 0;
};

TEST_F(QuietOpenings, TheReversedPassRunsOnlyForAProposalWithAnOnset)
{
    const Note quiet{4.6, 5.0, 76};
    auto result = run(quiet, true, false);
    EXPECT_EQ(reversals, 1);
    EXPECT_EQ(result.paired, line());
    EXPECT_EQ(result.replace, line());
    EXPECT_EQ(result.control, line());
    EXPECT_EQ(result.all, sorted(joined(line(), {quiet})));
    EXPECT_EQ(result.riskReverse, result.all);
    EXPECT_EQ(result.quietScores.size(), 4u);

    result = run(quiet, false, false);
    EXPECT_EQ(reversals, 0);
    EXPECT_EQ(result.all, line());
    EXPECT_EQ(result.riskReverse, line());
    EXPECT_TRUE(result.quietScores.empty());
}

TEST_F(QuietOpenings, RecordingAlwaysScoresTheProposalsAndKeepsOnlyWitnessedOnes)
{
    const Note quiet{4.6, 5.0, 76};
    auto result = run(quiet, false, true);
    EXPECT_EQ(reversals, 0);
    EXPECT_EQ(result.all, sorted(joined(line(), {quiet})));
    EXPECT_EQ(result.riskReverse, line());

    // With the risk4096 onset, the reversed soft note is the second witness while its end is at most 0.15 s
    // off.
    modes.risk4096 = modes.soft;
    const auto again = [this]
    { return resolveOpenings(silence, line(), line(), GuardStreams{line(), line(), line()}, modes, folder(), {}); };
    modes.softRestored = {{4.6, 5.14, 76}};
    EXPECT_EQ(again().riskReverse, sorted(joined(line(), {quiet})));
    modes.softRestored = {{4.6, 5.2, 76}};
    EXPECT_EQ(again().riskReverse, line());
}

TEST_F(QuietOpenings, AWitnessedQuietNoteBeforeTheFirstNoteStaysOutOfRiskReverse)
{
    const Note first{0.2, 0.45, 76};
    const auto result = run(first, true, false);
    EXPECT_EQ(reversals, 1);
    EXPECT_EQ(result.all, sorted(joined(line(), {first})));
    EXPECT_EQ(result.riskReverse, line());
}

} // namespace
} // namespace nurvo::engine1
