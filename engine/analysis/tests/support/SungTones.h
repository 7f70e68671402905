/*
 * Synthesises test recordings by adding up notes, each built from six harmonics with vibrato and a
 * shaped level. Nothing in it is random, so equal arguments give equal samples.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace nurvo::testing
{

// One sung-like note: harmonics, vibrato, a soft attack and release and a slow swell.
struct SungNote
{
    double hz = 220.0;
    double startSeconds = 0.0;
    double lengthSeconds = 0.5;
    double levelDb = -12.0;
    double attackSeconds = 0.02;
};

// Mixes the notes into a signal of the given length.
inline std::vector<float> sungTones(const std::vector<SungNote>& notes, double seconds, double rate,
                                    double vibratoCents = 30.0)
{
    std::vector<float> samples(static_cast<std::size_t>(std::lround(seconds * rate)), 0.0f);
    for (const SungNote& note : notes)
    {
        // A start mustn't be negative, as the sample index would fall before the vector. Notes
        // running past the end are cut off, and overlapping ones add up.
        const auto first = static_cast<std::int64_t>(std::lround(note.startSeconds * rate));
        const auto count = static_cast<std::int64_t>(std::lround(note.lengthSeconds * rate));
        const double amplitude = std::pow(10.0, note.levelDb / 20.0);
        double phase = 0.0;
        for (std::int64_t i = 0; i < count && first + i < static_cast<std::int64_t>(samples.size()); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            const double hz = note.hz * std::exp2(vibratoCents / 1200.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
            // The phase is accumulated from the current frequency, so vibrato bends the pitch
            // without jumps in the wave.
            phase += 2.0 * std::numbers::pi * hz / rate;
            // An attack of zero gives full level from the first sample and avoids dividing by
            // zero.
            const double attack = note.attackSeconds > 0.0 ? std::min(1.0, t / note.attackSeconds) : 1.0;
            // Fades over the last 30 ms: with 15 ms left the factor is 0.5.
            const double release = std::min(1.0, (note.lengthSeconds - t) / 0.03);
            const double swell = 1.0 + 0.2 * std::sin(2.0 * std::numbers::pi * 1.3 * t);
            double value = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                value += std::sin(harmonic * phase) / std::pow(harmonic, 1.3);
            samples[static_cast<std::size_t>(first + i)] +=
                static_cast<float>(0.5 * amplitude * attack * release * swell * value);
        }
    }
    return samples;
}

} // namespace nurvo::testing
