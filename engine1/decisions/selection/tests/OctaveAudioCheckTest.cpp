/*
 * Runs octaveAudioCheck on synthesised tones whose pitches, timing and harmonic growth are known
 * exactly. render writes the samples and also lists the notes in stream 0, so audio and note list
 * agree until a test edits a copy of the streams. The index sets passed to the check are positions
 * in that list.
 */
#include "engine1/decisions/selection/OctaveAudioCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nurvo::engine1
{
namespace
{

struct Voice
{
    std::int32_t pitch = 57;
    bool harmonics = true; // otherwise a pure sine
};

// Notes of 0.6 s, one per second from 0.5 s. With harmonics a note has its fundamental and second harmonic
// at a steady level and a third harmonic that steps up 6 dB halfway through.
Waveform render(const std::vector<Voice>& voices, Streams& streams)
{
    const double rate = 22050.0, pi = std::acos(-1.0);
    // One second per voice plus one spare: four voices give 5 s, and the last note ends at 4.1 s,
    // so no write passes the end.
    Waveform waveform(static_cast<std::size_t>((voices.size() + 1) * rate), 0);
    for (std::size_t v = 0; v < voices.size(); ++v)
    {
        const double start = 0.5 + static_cast<double>(v), length = 0.6;
        streams[0].push_back({start, start + length, voices[v].pitch});
        const double f0 = 440.0 * std::pow(2.0, (voices[v].pitch - 69) / 12.0);
        const auto first = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(length * rate);
        for (std::size_t i = 0; i < count; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            double value = std::sin(2 * pi * f0 * t);
            if (voices[v].harmonics)
                value += 0.5 * std::sin(4 * pi * f0 * t) + (i < count / 2 ? 1.0 : 2.0) * std::sin(6 * pi * f0 * t);
            // The three partials reach at most 1 + 0.5 + 2 = 3.5, so a sample stays within 21000
            // and fits 16 bits.
            waveform[first + i] = static_cast<std::int16_t>(std::lround(6000.0 * value));
        }
    }
    return waveform;
}

TEST(OctaveAudioCheck, NeedsFourNotesWhoseOddHarmonicsGrow)
{
    struct Case
    {
        const char* name;
        std::vector<Voice> voices;
        IndexSet positions;
        bool expected;
    };
    const std::vector<Case> cases{
        {"four rising notes", {{57}, {59}, {60}, {62}}, {0, 1, 2, 3}, true},
        {"three of them", {{57}, {59}, {60}, {62}}, {0, 1, 2}, false},
        {"pure sines", {{57, false}, {59, false}, {60, false}, {62, false}}, {0, 1, 2, 3}, false},
        {"MIDI 99 is measured", {{57}, {59}, {60}, {99}}, {0, 1, 2, 3}, true},
        {"MIDI 100 is not", {{57}, {59}, {60}, {100}}, {0, 1, 2, 3}, false},
    };
    for (const Case& c : cases)
    {
        // render appends to stream 0, so each case needs fresh streams for its positions to start
        // at 0.
        Streams streams;
        const Waveform waveform = render(c.voices, streams);
        EXPECT_EQ(octaveAudioCheck(waveform, streams, c.positions), c.expected) << c.name;
    }
}

TEST(OctaveAudioCheck, SkipsShortNotesAndNotesWithAnOctaveOverThem)
{
    Streams streams;
    const Waveform waveform = render({{57}, {59}, {60}, {62}}, streams);
    Streams shortened = streams;
    shortened[0][3].end = shortened[0][3].start + 1023.0 / 22050.0; // half of it is below 512 samples
    EXPECT_FALSE(octaveAudioCheck(waveform, shortened, {0, 1, 2, 3}));

    const Note& last = streams[0][3];
    Streams doubled = streams;
    // Pitch 74 is an octave above the last note's 62 and enters halfway through its 0.6 s.
    doubled[0].push_back({last.start + 0.3, last.end + 0.3, 74});
    EXPECT_FALSE(octaveAudioCheck(waveform, doubled, {0, 1, 2, 3}));
    Streams following = streams; // the octave after the note has ended does not count
    following[0].push_back({last.end, last.end + 0.3, 74});
    EXPECT_TRUE(octaveAudioCheck(waveform, following, {0, 1, 2, 3}));
}

} // namespace
} // namespace nurvo::engine1
