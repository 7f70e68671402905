// One Engine 1.0 analysis on the generated development set: what an attempt records and reports, which
// extra passes it runs, the deferred heads, and the restart on the CPU after a GPU failure.
#include "engine/analysis/Errors.h"
#include "engine1/Engine1Run.h"
#include "engine1/acoustic/tests/support/FakeDirectMl.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"
#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/tests/support/NoteTesting.h"
#include "testing/TestMelody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace nurvo::engine1
{
namespace
{

// Each test sends a synthesized waveform through analyse() with an Acoustic engine over this
// folder, then checks the returned notes, the recorded lists or the progress values kept by a
// ProgressLog. Tests that watch or disturb a stage take the table from decisionStages() and wrap
// one entry, so the real stage still does the work. The rounding test alone needs no engine and
// calls its functions directly.
const std::filesystem::path devSet = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";

using testing::melodyPitches;

Waveform melody()
{
    // Six seconds at 22,050 samples a second; the frame count expected in the recording test is
    // worked out from this length.
    return fakes::toneWaveform(6 * 22050, testing::melodyTones());
}

// Three-note chords every 0.6 s: music the deferred heads are resolved for.
Waveform chords()
{
    std::vector<testing::Tone> tones;
    // Odd chords lie two semitones higher, so 60, 64, 67 alternates with 62, 66, 69. The last
    // chord starts at 0.5 + 0.6 * 5 = 3.5 s, inside the 5 s waveform.
    for (int i = 0; i < 6; ++i)
        for (const int pitch : {60, 64, 67})
            tones.push_back({pitch + (i % 2) * 2, 0.5 + 0.6 * i, 0.5, 0.2, 1, 0.03});
    return fakes::toneWaveform(5 * 22050, tones);
}

void expectMelody(const std::vector<Note>& notes)
{
    // The size must match before the loop indexes melodyPitches by note. A failed ASSERT returns
    // from this helper only; the calling test goes on.
    ASSERT_EQ(notes.size(), melodyPitches.size()) << ::testing::PrintToString(notes);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].pitch, melodyPitches[i]);
        // A map frame lasts 256 / 22050 s, about 0.0116 s, so a start may be off by a little under
        // two frames.
        EXPECT_NEAR(notes[i].start, testing::melodyStart(i), 0.02);
    }
}

struct ProgressLog
{
    std::vector<float> values;
    ProgressFunction function()
    {
        // The returned function keeps a pointer to this log, so the log must stay in place until
        // the analysis has returned.
        return [this](float value) { values.push_back(value); };
    }
    bool any(float from, float to) const
    {
        // Both bounds are exclusive: a stage mark such as 0.6 does not count as progress made
        // inside the stage that begins there.
        return std::any_of(values.begin(), values.end(), [=](float v) { return v > from && v < to; });
    }
};

TEST(Engine1Run, RecordingRunsEveryPassAndRecordsEveryListOnce)
{
    Acoustic engine(devSet, 2, {}, cpuProvider);
    std::vector<std::string> names;
    std::vector<Note> final;
    ProgressLog progress;
    const auto result = analyse(
        engine, melody(), devSet,
        [&](const std::string& name, const std::vector<Note>& notes)
        {
            names.push_back(name);
            if (name == "notes")
                final = notes;
        },
        {}, progress.function());

    // Comparing whole vectors checks the order too, and a list recorded twice would make this one
    // longer.
    EXPECT_EQ(names, recordNames());
    EXPECT_EQ(names.size(), 46u);
    // The full sequence is compared, so any value reported between these marks would fail the
    // test.
    EXPECT_EQ(progress.values, (std::vector<float>{0.01f, 0.6f, 0.65f, 0.72f, 0.86f, 0.9f, 0.97f, 1.0f}));
    expectMelody(result.notes);
    EXPECT_EQ(final, result.notes);
    EXPECT_EQ(result.registerShift, 0);
    // (132300 + 127) / 256 + 1 gives 518 frames, and with 88 keys a frame the attack map has
    // 45,584 cells.
    EXPECT_EQ(result.maps.frames, static_cast<std::uint32_t>((6 * 22050 + 127) / 256 + 1));
    EXPECT_EQ(result.maps.attack.size(), static_cast<std::size_t>(result.maps.frames) * 88);
}

// Which passes ran is read from the progress alone: a pass shows itself by values strictly inside
// its own range, and a skipped pass leaves that range empty.
TEST(Engine1Run, WithoutRecordingOnlyTheNeededExtraPassesRun)
{
    Acoustic engine(devSet, 2, {}, cpuProvider);
    ProgressLog progress;
    const auto result = analyse(engine, melody(), devSet, {}, {}, progress.function());
    expectMelody(result.notes);

    EXPECT_EQ(progress.values.front(), 0.01f);
    EXPECT_EQ(progress.values.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_TRUE(progress.any(0.01f, 0.59f));  // the main pass
    EXPECT_TRUE(progress.any(0.6f, 0.61f));   // the first variant pass of the phrase stage
    EXPECT_TRUE(progress.any(0.65f, 0.81f));  // the 2:1 pass: a guarded native note may have an octave above
    EXPECT_FALSE(progress.any(0.81f, 0.9f));  // no 3:2 pass: the 2:1 pass found no such note
    EXPECT_FALSE(progress.any(0.9f, 0.965f)); // no reversed pass: no quiet proposal
}

// Compares the selection as the select stage returns it with the one the phrase stage receives,
// which shows what was filled in between the two.
TEST(Engine1Run, DeferredHeadsAreResolvedOnlyForChords)
{
    for (const bool chordal : {false, true})
    {
        SCOPED_TRACE(chordal);
        Acoustic engine(devSet, 2, {}, cpuProvider);
        Selection selected, phrased;
        Stages stages = decisionStages();
        // The real stage is copied out before the entry is replaced; a wrapper that called
        // stages.select would call itself.
        const auto select = stages.select;
        stages.select = [&](const Waveform& w, const Observation& o, const std::filesystem::path& f,
                            const Reanalysis& r)
        {
            // Both inputs leave heads deferred, so streams that stay empty for the melody were
            // left unresolved, not without work to do.
            EXPECT_FALSE(o.deferred.empty());
            selected = select(w, o, f, r);
            return selected;
        };
        const auto phrases = stages.phrases;
        stages.phrases = [&](const Selection& s, const C11Maps& m, const std::filesystem::path& f,
                             const ExtraPasses& e, const HeadScorer& h)
        {
            phrased = s;
            return phrases(s, m, f, e, h);
        };
        ProgressLog progress;
        analyse(engine, chordal ? chords() : melody(), devSet, {}, {}, progress.function(), stages);
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
        for (const std::size_t stream : {5, 6, 10, 11})
        {
            EXPECT_TRUE(selected.stream[stream].empty());
            // For the melody the four streams reach the phrase stage still empty; for the chords
            // each of them has notes by then.
            EXPECT_EQ(phrased.stream[stream].empty(), !chordal) << stream;
        }
        if (chordal)
        {
            // Sorting both sides compares the notes without regard to the order in which the
            // streams list them.
            EXPECT_EQ(sorted(phrased.stream[5]), sorted(phrased.stream[0]));
        }
    }
}

TEST(Engine1Run, AGpuFailureInTheLastStageRestartsTheWholeAttemptOnTheCpu)
{
    Acoustic cpu(devSet, 2, {}, cpuProvider);
    // The reference comes from a run that used the CPU from the start, so the restarted run can be
    // held to exact equality, map values included.
    const auto expected = analyse(cpu, melody(), devSet, {}, {}, {});

    fakes::FakeGpuRuntime gpu;
    Acoustic engine(devSet, 2, {}, directMlProvider);
    fakes::pretendGpu(engine, gpu);
    Stages stages = decisionStages();
    const auto intervals = stages.intervals;
    int calls = 0;
    stages.intervals = [&](const Waveform& w, const std::vector<Note>& notes, const std::filesystem::path& f)
    {
        // Only the first call throws, after the earlier stages have done their work. The second
        // call reaches the real stage, so a count of 2 means exactly one restart.
        if (++calls == 1)
            throw ProviderError("device removed");
        return intervals(w, notes, f);
    };
    ProgressLog progress;
    const auto result = analyse(engine, melody(), devSet, {}, {}, progress.function(), stages);

    EXPECT_EQ(calls, 2);
    // The engine itself has changed provider and stays on the CPU after analyse() returns.
    EXPECT_EQ(engine.provider(), cpuProvider);
    EXPECT_EQ(result.notes, expected.notes);
    EXPECT_EQ(result.maps.attack, expected.maps.attack);
    EXPECT_EQ(result.registerShift, expected.registerShift);
    // The restart's progress passes on only what goes beyond the failed attempt's.
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    // is_sorted accepts equal neighbours; with this check as well, the values must rise strictly.
    EXPECT_EQ(std::adjacent_find(progress.values.begin(), progress.values.end()), progress.values.end());
    EXPECT_EQ(progress.values.back(), 1.0f);
}

TEST(Engine1Run, RecordingOnTheGpuAndCancellationFailFirst)
{
    Acoustic engine(devSet, 2, {}, directMlProvider);
    ProgressLog progress;
    try
    {
        // Passing a recorder at all is what asks for recording, even one that ignores its lists.
        // The refusal must come before the first progress value.
        analyse(engine, melody(), devSet, [](const std::string&, const std::vector<Note>&) {}, {},
                progress.function());
        ADD_FAILURE() << "no error";
    }
    catch (const ModelError& error)
    {
        EXPECT_STREQ(error.what(), "use CPU for full diagnostic recording");
    }
    EXPECT_TRUE(progress.values.empty());

    Acoustic cpu(devSet, 2, {}, cpuProvider);
    try
    {
        // Cancellation is already requested at the first query, so not even the opening 0.01 may
        // be reported. The log is shared with the case above, which left it empty.
        analyse(cpu, melody(), devSet, {}, [] { return true; }, progress.function());
        ADD_FAILURE() << "no error";
    }
    catch (const Error& error)
    {
        EXPECT_STREQ(error.what(), "analysis cancelled");
    }
    EXPECT_TRUE(progress.values.empty());
}

TEST(Engine1Run, TheRoundedEvidenceKeepsElevenSignificantBits)
{
    // 0.1 lies between 2^-4 and 2^-3, where eleven bits give steps of 2^-14: 0.1 * 16384 = 1638.4
    // rounds to 1638, and 1638 / 16384 = 0.0999755859375.
    EXPECT_EQ(roundedEvidenceValue(0.1f), 0.0999755859375f);
    EXPECT_EQ(roundedEvidenceValue(3.0f), 3.0f);
    EXPECT_EQ(roundedEvidenceValue(-3.0f), -3.0f);
    // Very small values have a fixed step of 2^-24 instead: 1.3 * 2^-20 is 20.8 steps, rounded to
    // 21, and 21 / 16 = 1.3125. 2^-30 is far below half a step and becomes zero.
    EXPECT_EQ(roundedEvidenceValue(std::ldexp(1.0f, -20) * 1.3f), std::ldexp(1.0f, -20) * 1.3125f);
    EXPECT_EQ(roundedEvidenceValue(std::ldexp(1.0f, -30)), 0.0f);
    // Negative zero compares equal to zero, so only the sign bit can show that it was turned
    // positive.
    EXPECT_FALSE(std::signbit(roundedEvidenceValue(-0.0f)));

    C11Maps ema;
    ema.frames = 1;
    ema.samples = 256;
    ema.attack.assign(88, 0.1f);
    ema.held.assign(88, 3.0f);
    ema.end.assign(88, -0.0f);
    ema.offset.assign(88, 0.5f);
    ema.attackLogit.assign(88, 1.0f);
    const C11Maps rounded = roundedEvidence(ema);
    EXPECT_EQ(rounded.frames, 1u);
    // The rounded copy keeps the frame count and the attack, held and end maps; the sample count
    // is reset and the offset and logit maps stay empty.
    EXPECT_EQ(rounded.samples, 0);
    EXPECT_EQ(rounded.attack, std::vector<float>(88, 0.0999755859375f));
    EXPECT_EQ(rounded.held, ema.held);
    EXPECT_FALSE(std::signbit(rounded.end[0]));
    EXPECT_TRUE(rounded.offset.empty() && rounded.attackLogit.empty() && !rounded.single);
}

} // namespace
} // namespace nurvo::engine1
