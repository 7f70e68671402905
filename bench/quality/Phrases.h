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
    std::string group;                            // "mono", "voice", "poly" or "mix"; held out: "family",
                                                  // "voices", "room", "hiss", "band", "drums" or "noise"
    std::string description;                      // how it was made, for the report
    std::array<std::vector<PhraseNote>, 3> parts; // by lane
    std::vector<float> left, right;
    // Never listened to while the development engine was tuned: reported apart from the phrases above.
    bool heldOut = false;
    // Added to each run's peak level (noise alone also at the levels of a quiet room's air).
    double levelOffsetDb = 0.0;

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
    // General MIDI percussion played beside the parts (channel 10); not notes to be found.
    std::vector<PhraseNote> drumHits;
    double roomSeconds = 0.0; // reverberation time of the room sound added after rendering; 0: dry
    double hissDb = 0.0;      // pink hiss added under the music, RMS dB against its peak; 0: none
};
std::vector<SoundFontPhrase> soundFontPhrases(std::uint64_t seed);

// Held out, from their own stream of the seed: programs of General MIDI families that no tuned phrase
// plays (chromatic percussion, organ, ensemble, reed, synth lead, ethnic), sung-like sound-font voices, some
// of them again in a room and in hiss, a band of held-out programs alone and with a drum kit; a kit alone.
std::vector<SoundFontPhrase> heldOutSoundFontPhrases(std::uint64_t seed);
// Held out: white and pink noise alone, at the runs' levels and 40 dB under them.
std::vector<Phrase> heldOutNoisePhrases(std::uint64_t seed);

} // namespace nurvo::bench::quality
