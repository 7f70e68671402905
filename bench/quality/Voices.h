#pragma once

#include "bench/quality/Random.h"

#include <vector>

namespace nurvo::bench::quality
{

constexpr double sampleRate = 44100.0;

// One note of a phrase: what the synthesizer plays and what the transcription should find.
struct PhraseNote
{
    int pitch = 60;        // MIDI note number
    double start = 0.0;    // seconds
    double end = 0.5;      // seconds; the key is let go here, a release may follow
    double velocity = 0.8; // 0 to 1
};

enum class Voice
{
    Piano,   // decaying, slightly inharmonic partials, hammer noise
    Plucked, // a plucked string (delay-line string model)
    Bowed,   // slow attack, sawtooth-like spectrum through a body resonance, delayed vibrato
    Organ,   // drawbar partials, no decay
    Saw,     // band-limited sawtooth lead
    Square,  // band-limited square lead
    Bass,    // plucked electric-bass-like tone
};

// Adds the notes played by the voice into `out` (mono, at sampleRate), growing it as needed.
void renderNotes(Voice voice, const std::vector<PhraseNote>& notes, std::vector<float>& out, Random& random);

enum class Register
{
    High, // a soprano's range and formants
    Low,  // a baritone's
};

// Adds a sung line: notes that touch are joined by a glide of the pitch centred on their boundary, every note
// carries vibrato, and each note has its own vowel.
void renderSungLine(const std::vector<PhraseNote>& notes, Register singer, std::vector<float>& out,
                    Random& random);

} // namespace nurvo::bench::quality
