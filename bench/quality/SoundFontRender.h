#pragma once

#include "bench/quality/Phrases.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nurvo::bench::quality
{

// The one sound font the benchmark renders with (Debian's musescore-general-soundfont-small) and the
// synthesizer that plays it; none when either is not installed.
struct SoundFontTools
{
    std::filesystem::path synthesizer;
    std::filesystem::path soundFont;
};
std::optional<SoundFontTools> findSoundFontTools();

// Writes the phrase's notes as a MIDI file (one channel and program per part), renders it at sampleRate and
// fills the phrase's audio. False, with the reason, when the rendering fails.
bool renderWithSoundFont(SoundFontPhrase& phrase, const SoundFontTools& tools,
                         const std::filesystem::path& work, std::string& error);

} // namespace nurvo::bench::quality
