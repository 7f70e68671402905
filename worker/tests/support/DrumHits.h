#pragma once

#include <filesystem>
#include <vector>

namespace nurvo::test
{

struct DrumHit
{
    int key;        // General MIDI drum note
    double seconds; // start
    int velocity;
};

// The one General MIDI sound font the project renders with, and the synthesizer that plays it.
inline const std::filesystem::path drumSoundFont = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
inline const std::filesystem::path drumSynthesizer = "/usr/bin/fluidsynth";

// Whether renderDrumHits can run here.
bool canRenderDrums();

// The hits played by the sound font's standard kit (0.1 s each, channel 10), at 44,100 Hz, one channel (the
// mean of the synthesizer's two), rendered through a MIDI file and a WAV file in `folder`. Fails the calling
// test (and returns no samples) where the synthesizer does not run.
std::vector<float> renderDrumHits(const std::vector<DrumHit>& hits, const std::filesystem::path& folder);

} // namespace nurvo::test
