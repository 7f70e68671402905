#pragma once

// Test music for the benchmarks: a dense piano piece with chords, rendered through the same piano as the
// worker's tests and peak-normalised to -1 dBFS, so that timings and memory reflect real music rather than
// sine tones.

#include "worker/tests/support/PianoPhrase.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::bench
{

// A piece at 120 beats per minute from the seed: per bar a chord of a diatonic progression (a bass note on
// beats 1 and 3, the chord in the middle register on every beat) under a melody of eighth and quarter notes
// that follows the chord, about 12 notes a second.
std::vector<test::PhraseNote> pianoPiece(double seconds, std::uint32_t seed);

// One pitch struck every `interval` seconds, each held for most of the interval.
std::vector<test::PhraseNote> repeatedPitch(double seconds, int pitch, double interval);

// Renders the notes (test::renderPiano), peak-normalises the result to -1 dBFS and writes it as a stereo
// float WAV file at 44,100 Hz. Returns how the piano was made ("MuseScore General" or "synthesized").
std::string renderNormalised(const std::vector<test::PhraseNote>& notes, double seconds,
                             const std::filesystem::path& wav);

// `copies` copies of a WAV file's audio one after another, written as a stereo float WAV file.
void repeatWav(const std::filesystem::path& source, int copies, const std::filesystem::path& wav);

} // namespace nurvo::bench
