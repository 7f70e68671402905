#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

// The main job's example mix: four melody notes in the vocal range over two bass notes, sines with short
// fades, 4 seconds of 44.1 kHz stereo.
namespace nurvo::mainjob
{

struct ExampleNote
{
    int pitch = 69;       // MIDI note number
    double start = 0.0;   // seconds
    double length = 1.0;  // seconds
    int part = 0;         // the lane it belongs in: 0 Vocals, 2 Bass
};

inline constexpr double exampleSampleRate = 44100.0;
inline constexpr double exampleSeconds = 4.0;

// A4 C5 E5 A5, then A1 E2; the melody first, each group in time order.
inline constexpr std::array<ExampleNote, 6> exampleNotes{{
    {69, 0.0, 0.9, 0},
    {72, 1.0, 0.9, 0},
    {76, 2.0, 0.9, 0},
    {81, 3.0, 0.9, 0},
    {33, 0.0, 2.0, 2},
    {40, 2.0, 2.0, 2},
}};

inline constexpr const char* exampleDescription = "A4 C5 E5 A5 over A1 E2";
// The file name in the results folder; the MIDI files are named after it ("example mix - Vocals.mid").
inline constexpr const char* exampleFileName = "example mix.wav";

inline juce::AudioBuffer<float> renderExampleMix()
{
    const int frames = static_cast<int>(std::lround(exampleSeconds * exampleSampleRate));
    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    const double pi = std::acos(-1.0);
    constexpr double fadeIn = 0.01;
    constexpr double fadeOut = 0.05;
    for (const ExampleNote& note : exampleNotes)
    {
        const double amplitude = note.part == 0 ? 0.125 : 0.16;
        const double frequency = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
        const int first = static_cast<int>(std::lround(note.start * exampleSampleRate));
        const int count = static_cast<int>(std::lround(note.length * exampleSampleRate));
        for (int i = 0; i < count && first + i < frames; ++i)
        {
            const double t = i / exampleSampleRate;
            const double envelope = std::min({1.0, t / fadeIn, (note.length - t) / fadeOut});
            const auto value = static_cast<float>(amplitude * envelope * std::sin(2.0 * pi * frequency * t));
            buffer.addSample(0, first + i, value);
            buffer.addSample(1, first + i, value);
        }
    }
    return buffer;
}

} // namespace nurvo::mainjob
