#pragma once

#include "bench/quality/Voices.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nurvo::bench::quality
{

// Which lane a part's notes belong in when a mix is split: the analysed parts' order.
enum Lane : int
{
    vocalsLane = 0,
    musicLane = 1,
    bassLane = 2,
};

// One phrase of the benchmark: the notes each part plays and how it sounds, stereo at sampleRate, at no
// particular level (the runs scale it).
struct Phrase
{
    std::string name;
    std::string group;                            // "mono", "voice", "poly" or "mix"
    std::string description;                      // how it was made, for the report
    std::array<std::vector<PhraseNote>, 3> parts; // by lane
    std::vector<float> left, right;

    std::vector<PhraseNote> allNotes() const;
};

// The phrases synthesized here: monophonic lines of every voice, two sung lines, two sets of chords and two
// three-part mixes (melody, chords, bass). Melodies, rhythms and chords come from the seed.
std::vector<Phrase> synthesizedPhrases(std::uint64_t seed);

// The notes of the phrases rendered through a General MIDI sound font (the audio is left empty): a piano
// with both hands, guitar, violin and flute lines and a band (trumpet, electric piano, bass).
struct SoundFontPhrase
{
    Phrase phrase;
    std::array<int, 3> programs{}; // General MIDI program of each part, by lane
};
std::vector<SoundFontPhrase> soundFontPhrases(std::uint64_t seed);

} // namespace nurvo::bench::quality
