#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::test
{

struct PhraseNote
{
    int pitch = 60;
    double start = 0.0; // seconds
    double end = 0.5;
};

// A phrase of single piano notes: the C major scale up and down, repeated until `seconds` is filled.
std::vector<PhraseNote> pianoPhrase(double seconds);

// Renders the notes with a General MIDI piano into a 44,100 Hz WAV file: through fluidsynth and the MuseScore
// General sound font (Debian's musescore-general-soundfont-small) when both are installed, else as
// synthesized decaying harmonic tones. Returns how it was made.
std::string renderPiano(const std::vector<PhraseNote>& notes, double seconds, const std::filesystem::path& wav);

} // namespace nurvo::test
