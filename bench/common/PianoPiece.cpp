/*
 * Builds note lists by arithmetic and a seeded generator, then turns them into stereo WAV files at
 * 44,100 Hz. A list goes through the test renderer to a file, which is read back, mixed to mono,
 * scaled by its own peak and written again to the same path. A finished file can then be
 * lengthened by repeating its samples, with no second rendering.
 */
#include "bench/common/PianoPiece.h"

#include "worker/Wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace nurvo::bench
{
namespace
{

constexpr double beat = 0.5;
constexpr std::array<int, 7> majorScale{0, 2, 4, 5, 7, 9, 11};
// Scale degrees of the chord roots: I vi IV V, ii V I IV and the like.
constexpr std::array<std::array<int, 4>, 4> progressions{
    {{0, 5, 3, 4}, {1, 4, 0, 3}, {0, 3, 4, 0}, {5, 1, 4, 0}}};

// Accepts degrees outside 0 to 6, negative ones too: the double modulo keeps the table index in
// range and the rest moves whole octaves. With key 0, degree 9 and octave 4 give step 2, carried 1
// and 12 * 6 + 4 = 76; degree -1 gives step 6 one octave lower.
int scaleNote(int key, int degree, int octave)
{
    const int step = ((degree % 7) + 7) % 7;
    const int carried = (degree - step) / 7;
    return 12 * (octave + carried + 1) + key + majorScale[static_cast<std::size_t>(step)];
}

void writeStereo(const std::filesystem::path& wav, const std::vector<float>& samples)
{
    writeWav(wav, 44100, {samples.data(), samples.data()}, samples.size());
}

} // namespace

std::vector<test::PhraseNote> pianoPiece(double seconds, std::uint32_t seed)
{
    // The order of the draws below decides the piece, so an added or removed draw changes the
    // music after it for a given seed.
    std::mt19937 random(seed);
    const auto uniform = [&random](int low, int high)
    { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<test::PhraseNote> notes;
    const int key = uniform(0, 11) - 5;
    const auto& progression = progressions[static_cast<std::size_t>(uniform(0, 3))];
    int melodyDegree = 7;
    const double lead = 0.0;
    // Only whole bars of 2 seconds are written: 5 seconds give two bars, and less than 2 give an
    // empty list.
    for (int bar = 0; lead + (bar + 1) * 4 * beat <= seconds; ++bar)
    {
        const double barStart = lead + bar * 4 * beat;
        const int root = progression[static_cast<std::size_t>(bar % 4)];
        for (int half = 0; half < 2; ++half)
        {
            const double start = barStart + half * 2 * beat;
            notes.push_back({scaleNote(key, root, 2), start, start + 2 * beat - 0.05});
        }
        for (int b = 0; b < 4; ++b)
        {
            const double start = barStart + b * beat;
            const int voicing = uniform(0, 2);
            for (int third = 0; third < 3; ++third)
                notes.push_back(
                    {scaleNote(key, root + 2 * ((third + voicing) % 3), 3), start, start + beat - 0.08});
        }
        for (double t = 0.0; t < 4 * beat - 1e-9;)
        {
            const double length = uniform(0, 3) == 0 ? beat : beat / 2;
            // The walk carries on across bars and moves even when the note is left out as a rest.
            melodyDegree = std::clamp(melodyDegree + uniform(-2, 2), 3, 13);
            if (uniform(0, 7) != 0)
                notes.push_back(
                    {scaleNote(key, melodyDegree, 4), barStart + t, barStart + t + length - 0.03});
            t += length;
        }
    }
    return notes;
}

std::vector<test::PhraseNote> repeatedPitch(double seconds, int pitch, double interval)
{
    std::vector<test::PhraseNote> notes;
    for (int i = 0; (i + 1) * interval <= seconds; ++i)
        notes.push_back({pitch, i * interval, i * interval + 0.8 * interval});
    return notes;
}

std::string renderNormalised(const std::vector<test::PhraseNote>& notes, double seconds,
                             const std::filesystem::path& wav)
{
    const std::string how = test::renderPiano(notes, seconds, wav);
    const WavData rendered = readWav(wav);
    const std::size_t frames =
        std::min(rendered.channels[0].size(), static_cast<std::size_t>(seconds * 44100.0));
    std::vector<float> mono(frames);
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i)
    {
        float sum = 0.0f;
        for (const auto& channel : rendered.channels)
            sum += channel[i];
        mono[i] = sum / static_cast<float>(rendered.channels.size());
        peak = std::max(peak, std::abs(mono[i]));
    }
    // -1 dBFS is a factor of about 0.891, so a peak of 0.5 gives a gain of about 1.78; silence
    // keeps a gain of 1 instead of dividing by zero.
    const float gain = peak > 0.0f ? static_cast<float>(std::pow(10.0, -1.0 / 20.0)) / peak : 1.0f;
    for (float& sample : mono)
        sample *= gain;
    writeStereo(wav, mono);
    return how;
}

void repeatWav(const std::filesystem::path& source, int copies, const std::filesystem::path& wav)
{
    // Only the first channel is used and the rate is written as 44,100 Hz, which suits files made
    // by renderNormalised.
    const WavData once = readWav(source);
    std::vector<float> samples;
    samples.reserve(once.channels[0].size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i)
        samples.insert(samples.end(), once.channels[0].begin(), once.channels[0].end());
    writeStereo(wav, samples);
}

} // namespace nurvo::bench
