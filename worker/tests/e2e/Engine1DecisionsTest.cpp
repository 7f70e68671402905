// Decisions of the Engine 1.0 stages that no other profile makes, each acting in the built nurvo-worker on
// synthesized audio: its forcing profile against the same audio without it.
#include "worker/tests/support/Engine1Flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nurvo
{
namespace
{

using test::devSet;
using test::Engine1Flow;
using test::pitchesOf;
using test::profile;

double amplitude(double dBFS)
{
    return std::pow(10.0, dBFS / 20.0);
}

// Sine tones `gap` seconds apart from 0.5 s, 0.4 s each, at -6 dBFS.
std::vector<testing::Tone> line(const std::vector<int>& pitches, double gap = 0.5)
{
    std::vector<testing::Tone> tones;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        tones.push_back({pitches[i], 0.5 + gap * static_cast<double>(i), 0.4, amplitude(-6.0), 1, 0.03});
    return tones;
}

struct ChordTone
{
    int pitch = 60;
    double dBFS = -12.0;
    double length = 0.45;
};

// Chords 0.6 s apart from 0.5 s.
std::vector<testing::Tone> chords(const std::vector<std::vector<ChordTone>>& chords)
{
    std::vector<testing::Tone> tones;
    for (std::size_t i = 0; i < chords.size(); ++i)
        for (const ChordTone& tone : chords[i])
            tones.push_back({tone.pitch, 0.5 + 0.6 * static_cast<double>(i), tone.length,
                             amplitude(tone.dBFS), 1, 0.005});
    return tones;
}

std::vector<ChordTone> triad(int root, int third, int fifth)
{
    return {{root}, {third}, {fifth}};
}

// The notes starting within 50 ms of a time.
std::vector<NoteEvent> startingAt(const std::vector<NoteEvent>& notes, double time)
{
    std::vector<NoteEvent> found;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(found),
                 [time](const NoteEvent& note) { return std::abs(note.start - time) <= 0.05; });
    return found;
}

std::vector<int> sortedPitches(const std::vector<NoteEvent>& notes)
{
    auto pitches = pitchesOf(notes);
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

class Engine1Decisions : public Engine1Flow
{
  protected:
    std::vector<NoteEvent> notesOf(const std::vector<testing::Tone>& tones, double seconds,
                                   const std::string& profileName)
    {
        const auto run =
            this->run(audioFile(tones, seconds), profileName.empty() ? devSet : profile(profileName));
        EXPECT_EQ(run.exitCode, 0) << profileName << ": " << run.lastLine();
        return accepted();
    }
};

TEST_F(Engine1Decisions, OctaveReplacementPutsTheDryOctaveInPlaceOfItsLowerNote)
{
    // Both slowed-down passes hear every tone an octave higher as well; the replace bank votes for those
    // notes, which take the place of the tones themselves. Without its vote the tones stay.
    const auto tones = line({60, 62, 64, 65});
    EXPECT_EQ(pitchesOf(notesOf(tones, 3.0, "replace")), (std::vector<int>{72, 74, 76, 77}));
    EXPECT_EQ(pitchesOf(notesOf(tones, 3.0, "replace-control")), (std::vector<int>{60, 62, 64, 65}));
}

TEST_F(Engine1Decisions, CadenceEditsGiveAChordItsConfirmedMember)
{
    // The third of five C major chords has a quiet E: the chosen level (0.9) lacks it, the main decode
    // holds it, and the cadence head puts it back.
    auto progression = std::vector<std::vector<ChordTone>>(5, triad(60, 64, 67));
    progression[2][1].dBFS = -26.0;
    const auto tones = chords(progression);
    const auto withoutCadence = notesOf(tones, 4.5, "level-2");
    EXPECT_EQ(sortedPitches(startingAt(withoutCadence, 1.7)), (std::vector<int>{60, 67}));
    const auto notes = notesOf(tones, 4.5, "cadence-add");
    EXPECT_EQ(notes.size(), withoutCadence.size() + 1);
    EXPECT_EQ(sortedPitches(startingAt(notes, 1.7)), (std::vector<int>{60, 64, 67}));
}

TEST_F(Engine1Decisions, MaskedRemovalThinsAChordFullerThanTheOthers)
{
    // Triads around one four-note chord that only two families of decodes confirm: the masked-phrase head
    // finds one of its notes implausible, and the chord keeps three.
    std::vector<std::vector<ChordTone>> progression{triad(60, 64, 67), triad(65, 69, 72), triad(60, 64, 67),
                                                    triad(67, 71, 74), triad(69, 72, 76), triad(60, 64, 67)};
    progression[2].push_back({71});
    const auto tones = chords(progression);
    const auto all = notesOf(tones, 5.0, "");
    ASSERT_EQ(startingAt(all, 1.7).size(), 4u);
    const auto notes = notesOf(tones, 5.0, "masked-remove");
    EXPECT_EQ(notes.size(), all.size() - 1);
    EXPECT_EQ(startingAt(notes, 1.7).size(), 3u);
}

TEST_F(Engine1Decisions, AscendRaisesWhatTheFirstTwoExtraPassesHearAnOctaveUp)
{
    // Only the extra passes' masked features show each tone an octave up as well; stream 0 does not.
    const auto notes = notesOf(testing::melodyTones(), testing::melodySeconds, "ascend");
    EXPECT_EQ(pitchesOf(notes), (std::vector<int>{72, 74, 76, 77, 79, 81, 83, 85}));
    EXPECT_EQ(result().parts[1].c11.single->registerOffset, 0);
}

TEST_F(Engine1Decisions, OctaveCorrectionTakesTheOctaveBackWhenTheReanalysisDoubtsIt)
{
    // Low notes below MIDI 45 between high ones: the register table votes +12 for the list and both its
    // halves in time, and doubts its higher-pitched half, so the waveform is analysed again a whole tone
    // higher. With the high notes at 83 and 84 that re-analysis doubts too and the octave is taken back;
    // with them at 79 and 80 it does not, and the low notes stay an octave up.
    for (const auto& [high, low] :
         {std::pair{std::vector<int>{83, 84}, 0}, std::pair{std::vector<int>{79, 80}, 12}})
    {
        SCOPED_TRACE(high[0]);
        const auto tones = line({40, high[0], 42, high[1], 40, high[0], 42, high[1]});
        const auto notes = notesOf(tones, 5.0, "octave-correction");
        EXPECT_EQ(result().parts[1].c11.single->registerOffset, low);
        EXPECT_EQ(pitchesOf(notes), (std::vector<int>{40 + low, high[0], 42 + low, high[1], 40 + low, high[0],
                                                      42 + low, high[1]}));
    }
}

TEST_F(Engine1Decisions, EchoNotesFillInThePitchThatSimilarAttacksCarry)
{
    // Six strikes of C, E and G over a quiet low C; in the fourth the E is quieter and short, and the low
    // C's fifth partial hides it from the main decode. Its attack still looks like the others, which all
    // carry an E of 0.45 s: the solo line adds that E, as long as theirs.
    std::vector<std::vector<ChordTone>> strikes;
    for (int i = 0; i < 6; ++i)
        strikes.push_back({{36, -24.0, 0.3},
                           {60, -10.0, 0.3},
                           {64, i == 3 ? -19.0 : -10.0, i == 3 ? 0.2 : 0.45},
                           {67, -10.0, 0.3}});
    const auto notes = notesOf(chords(strikes), 4.5, "");
    const auto fourth = startingAt(notes, 2.3);
    const auto echo =
        std::find_if(fourth.begin(), fourth.end(), [](const NoteEvent& note) { return note.pitch == 64; });
    ASSERT_NE(echo, fourth.end()) << "no E at the fourth strike";
    EXPECT_NEAR(echo->end - echo->start, 0.45, 0.03);
}

} // namespace
} // namespace nurvo
