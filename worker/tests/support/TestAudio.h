#pragma once

#include "testing/MidiPitch.h"
#include "worker/Wav.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace nurvo::test
{

struct Tone
{
    int pitch = 69; // MIDI
    double start = 0.0;
    double end = 1.0;
    double amplitude = 0.2;
};

// Sine tones with 5 ms ramps at both ends, mixed into one channel of `seconds` at `rate`.
inline std::vector<float> toneMix(const std::vector<Tone>& tones, double seconds, int rate)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    const double ramp = 0.005;
    for (const Tone& tone : tones)
    {
        const double frequency = testing::midiFrequency(tone.pitch);
        const auto first = static_cast<std::size_t>(tone.start * rate);
        const auto last = std::min(samples.size(), static_cast<std::size_t>(tone.end * rate));
        for (std::size_t i = first; i < last; ++i)
        {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min({1.0, (t - tone.start) / ramp, (tone.end - t) / ramp});
            samples[i] += static_cast<float>(tone.amplitude * envelope *
                                             std::sin(2.0 * std::numbers::pi * frequency * (t - tone.start)));
        }
    }
    return samples;
}

// Writes the same signal to every channel (1 or 2) as a 32-bit float WAV file.
inline void writeToneFile(const std::filesystem::path& path, const std::vector<Tone>& tones, double seconds,
                          int rate, int channels)
{
    const std::vector<float> samples = toneMix(tones, seconds, rate);
    std::vector<const float*> pointers(static_cast<std::size_t>(channels), samples.data());
    writeWav(path, rate, pointers, samples.size());
}

} // namespace nurvo::test
