#pragma once

#include "testing/MidiPitch.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace nurvo::testing
{

struct Tone
{
    int pitch = 69;         // MIDI note number
    double start = 0.0;     // seconds
    double length = 0.5;    // seconds
    double amplitude = 0.3;
    int harmonics = 1;      // 1: a pure sine; more: a decaying piano-like tone, partial h at 1/h^2
    double edge = 0.005;    // seconds of raised-cosine fade in and out
};

// Mono float audio of the given length holding the tones, each with its raised-cosine edges.
inline std::vector<float> renderTones(const std::vector<Tone>& tones, double seconds, double sampleRate)
{
    std::vector<float> audio(static_cast<size_t>(std::llround(seconds * sampleRate)), 0.0f);
    const double pi = std::acos(-1.0);
    for (const Tone& tone : tones)
    {
        const auto first = static_cast<std::int64_t>(std::llround(tone.start * sampleRate));
        const auto length = static_cast<std::int64_t>(std::llround(tone.length * sampleRate));
        const double edge = tone.edge * sampleRate;
        const double frequency = midiFrequency(tone.pitch);
        for (std::int64_t i = 0; i < length && first + i < static_cast<std::int64_t>(audio.size()); ++i)
        {
            const double t = static_cast<double>(i) / sampleRate;
            double envelope = 1.0;
            if (i < edge)
                envelope = 0.5 - 0.5 * std::cos(pi * static_cast<double>(i) / edge);
            else if (length - i < edge)
                envelope = 0.5 - 0.5 * std::cos(pi * static_cast<double>(length - i) / edge);
            if (tone.harmonics > 1)
                envelope *= std::exp(-2.0 * t);
            double value = 0.0;
            for (int h = 1; h <= tone.harmonics; ++h)
                if (frequency * h < sampleRate / 2)
                    value += std::sin(2.0 * pi * frequency * h * t) / (h * h) * std::exp(-0.5 * h * t);
            audio[static_cast<size_t>(first + i)] += static_cast<float>(tone.amplitude * envelope * value);
        }
    }
    return audio;
}

} // namespace nurvo::testing
