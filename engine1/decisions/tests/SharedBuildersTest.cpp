// The builders that share their work among threads give, on any thread count, the bits of one thread.
#include "engine1/decisions/features/IntervalFeatures.h"
#include "engine1/decisions/features/OnsetDetection.h"
#include "engine1/decisions/openings/QuietProposals.h"
#include "engine1/decisions/selection/ChordTree.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace nurvo::engine1
{
namespace
{

// Compares each builder's one-thread result with its results on 2, 3 and 8 threads, byte for byte
// where floating-point values are involved. The input is one piece of seeded random music, made on
// first use and shared by the tests. The onset flux is also held against a plain serial
// computation written here. Minimum sizes are asserted along the way so that the comparisons cover
// a real amount of output.
constexpr std::uint32_t seed = 20261230;
const std::vector<int> threadCounts{2, 3, 8};

template <typename Value> bool sameBits(const std::vector<Value>& a, const std::vector<Value>& b)
{
    // memcmp is stricter than ==: 0.0 and -0.0 count as different, while identical NaNs count as
    // equal. Empty vectors skip it because their data() may be null. The element type must have no
    // padding, whose bytes need not match.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Value)) == 0);
}

// Flattens the notes to plain doubles so that sameBits never sees padding inside a Note. A pitch
// converts to double exactly.
std::vector<double> noteBits(const std::vector<Note>& notes)
{
    std::vector<double> bits;
    for (const Note& note : notes)
        bits.insert(bits.end(), {note.start, note.end, static_cast<double>(note.pitch)});
    return bits;
}

// 30 s of random chords: a new start every 0.05 s (some left out), one to three decaying harmonic tones
// each, over faint noise; the audio and its notes.
struct Music
{
    Waveform waveform;
    std::vector<Note> notes;
};

const Music& randomMusic()
{
    // Built once, on the first call; later callers get a reference to the same object, so the
    // tests must not depend on changing it.
    static const Music music = []
    {
        Music made;
        // One generator feeds the noise, the gaps, the chord sizes and the pitches in turn.
        // Adding, dropping or moving a draw changes the music after it, and with it the counts the
        // tests assert.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pitch(36, 90), voices(1, 3), skip(0, 4);
        std::normal_distribution<double> noise(0.0, 0.002);
        std::vector<double> audio(30 * 22050);
        for (double& sample : audio)
            sample = noise(random);
        // Starts run from 0.2 s to 29.45 s, so the last tone ends at 29.75 s, inside the 30 s of
        // audio.
        for (int step = 4; step < 590; ++step)
        {
            // The draw is 0 to 4, so about one step in five stays empty.
            if (skip(random) == 0)
                continue;
            const double start = 0.05 * step;
            // The voice count is drawn once, on entering the loop. Pitches are drawn
            // independently, so a chord can hold the same pitch twice.
            for (int voice = voices(random); voice > 0; --voice)
            {
                const int p = pitch(random);
                made.notes.push_back({start, start + 0.3, p});
                // Pitch 69 gives 440 Hz and 81 gives 880 Hz. The highest pitch, 90, is about 1480
                // Hz, so its fourth harmonic near 5920 Hz stays below half the sample rate.
                const double frequency = 440.0 * std::pow(2.0, (p - 69) / 12.0);
                const auto first = static_cast<std::size_t>(start * 22050.0);
                // 6615 samples are 0.3 s at 22050 Hz, the length written into the note.
                for (std::size_t i = 0; i < 6615 && first + i < audio.size(); ++i)
                {
                    const double t = static_cast<double>(i) / 22050.0;
                    // Higher harmonics start weaker and fade faster: the decay rate is 9 per
                    // second for the first and 21 for the fourth.
                    for (int h = 1; h <= 4; ++h)
                        audio[first + i] += 0.08 / h * std::exp(-t * (5.0 + 4.0 * h)) *
                                            std::sin(2.0 * std::numbers::pi * h * frequency * t);
                }
            }
        }
        made.waveform = doubleToInt16(audio, 32767.0);
        return made;
    }();
    return music;
}

TEST(SharedBuilders, IntervalFeaturesOnAnyThreadCountAreThoseOfOneThread)
{
    const auto& music = randomMusic();
    const auto one = intervalFeatures(music.waveform, music.notes, 1);
    ASSERT_GT(one.pitches.size(), 20u); // more than one round of onset groups feeds these candidates
    for (const int threads : threadCounts)
    {
        const auto shared = intervalFeatures(music.waveform, music.notes, threads);
        EXPECT_EQ(shared.pitches, one.pitches) << threads;
        EXPECT_TRUE(sameBits(shared.features, one.features)) << threads;
    }
}

// The flux frame by frame, as one pass over the frames defines it: the rises against the frame four hops
// earlier (nothing before the first frame).
std::vector<double> fluxFrameByFrame(const Waveform& waveform)
{
    FrameSpectrum spectrum(512, 512);
    // Rounds up, so a last partial hop still gets a frame.
    const std::int64_t frames = (static_cast<std::int64_t>(waveform.size()) + onsetHop - 1) / onsetHop;
    std::vector<double> flux;
    for (std::int64_t j = 0; j < frames; ++j)
    {
        // Bins 1 up to but not including 170 make 169 values, the size of the zero vector that
        // stands in for the earlier frame when j is below 4.
        const auto current = spectrum.magnitudes(waveform, onsetHop * j, 1, 170);
        const auto earlier = j >= 4 ? spectrum.magnitudes(waveform, onsetHop * (j - 4), 1, 170)
                                    : std::vector<double>(169, 0.0);
        double sum = 0.0;
        // Each difference is taken in float and summed in double; other precisions could change
        // the last bits and break the comparison. A bin going from 1 to 3 adds 2, one going from 3
        // to 1 adds nothing.
        for (std::size_t k = 0; k < current.size(); ++k)
            sum += std::max(static_cast<float>(current[k]) - static_cast<float>(earlier[k]), 0.0f);
        flux.push_back(sum);
    }
    return flux;
}

TEST(SharedBuilders, OnsetsOnAnyThreadCountAreThoseOfOneThread)
{
    const auto& waveform = randomMusic().waveform;
    const auto flux = fluxFrameByFrame(waveform);
    // Ties the one-thread run to the serial reference, so an error common to all thread counts
    // would still show.
    EXPECT_TRUE(sameBits(onsetFlux(waveform, 1), flux));
    const auto one = detectOnsets(waveform, 1);
    ASSERT_GT(one.size(), 50u);
    for (const int threads : threadCounts)
    {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameBits(onsetFlux(waveform, threads), flux)); // six blocks of frames
        const auto shared = detectOnsets(waveform, threads);
        ASSERT_EQ(shared.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i)
        {
            EXPECT_EQ(shared[i].timeMs, one[i].timeMs) << i;
            EXPECT_TRUE(sameBits(std::vector<double>{shared[i].strength}, {one[i].strength})) << i;
            EXPECT_TRUE(sameBits(shared[i].features, one[i].features)) << i;
        }
    }
}

TEST(SharedBuilders, ChordTreeOnAnyThreadCountGivesBackTheNotesOfOneThread)
{
    testing::ScratchFolder folder;
    // Given back when the nearest kept note of its pitch starts more than 1 s away.
    fixtures::writeStumpTree(folder / "chords.tree", fixtures::sumTree, 18, 5, 1.0, 0.0, 1.0);
    const auto& notes = randomMusic().notes;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    std::vector<double> pulseAll, guard;
    IndexSet removed;
    // pulseAll and guard run parallel to the notes, while removed holds indices into them, about
    // 30% of the notes.
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        pulseAll.push_back(score(random));
        guard.push_back(score(random));
        if (score(random) < 0.3)
            removed.insert(static_cast<std::int32_t>(i));
    }
    const auto one = chordTree(folder.path(), notes, removed, pulseAll, guard, 12, 1);
    // Together the two bounds require that some removed notes come back and others do not, so both
    // answers of the stump matter.
    ASSERT_GT(one.size(), 10u);
    ASSERT_LT(one.size(), removed.size());
    for (const int threads : threadCounts)
        EXPECT_TRUE(sameBits(noteBits(chordTree(folder.path(), notes, removed, pulseAll, guard, 12, threads)),
                             noteBits(one)))
            << threads;
}

TEST(SharedBuilders, QuietRowsOnAnyThreadCountAreThoseOfOneThread)
{
    const auto& music = randomMusic();
    // Gives the second audio argument the same length but different content from the first.
    const Waveform reversed(music.waveform.rbegin(), music.waveform.rend());
    Modes modes;
    std::vector<Note> control;
    std::vector<QuietProposal> proposals;
    // Spreads the notes over the lists by index. Note 3 goes to soft, softRestored and the
    // proposals; note 4 goes to native, nativeRestored and control. Both also go to the two floor
    // lists.
    for (std::size_t i = 0; i < music.notes.size(); ++i)
    {
        const Note& note = music.notes[i];
        (i % 3 == 0 ? modes.soft : modes.native).push_back(note);
        modes.floor.push_back(note);
        (i % 2 == 0 ? modes.nativeRestored : modes.softRestored).push_back(note);
        modes.floorRestored.push_back(note);
        // The proposal lies an octave above its note and carries the note's own pitch as second
        // field. For i = 0, 3, 6, 9, 12 the last field is 0, 3, 1, 4, 2, so it takes all five
        // values.
        if (i % 3 == 0)
            proposals.push_back({{note.start, note.end, note.pitch + 12}, note.pitch, i % 5});
        else
            control.push_back(note);
    }
    FrameSpectrum spectrum(2048, 8192);
    const auto one = quietRows(spectrum, music.waveform, reversed, modes, control, proposals, 1);
    ASSERT_EQ(one.size(), proposals.size());
    ASSERT_EQ(one.front().size(), quietRowWidth);
    for (const int threads : threadCounts)
    {
        const auto shared = quietRows(spectrum, music.waveform, reversed, modes, control, proposals, threads);
        ASSERT_EQ(shared.size(), one.size()) << threads;
        for (std::size_t j = 0; j < one.size(); ++j)
            EXPECT_TRUE(sameBits(shared[j], one[j])) << threads << " row " << j;
    }
}

} // namespace
} // namespace nurvo::engine1
