#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The notes with every pitch that the two interval models agree is an octave too high moved down 12 after
// the opening cutoff (unless a moved note would collide with a note an octave below). Appends the models'
// raw outputs to `scores`. Without candidates nothing is read and the notes come back as they were.
// Throws ModelError "interval normalization missing", "bad feature scale", "interval shape",
// "nonfinite interval", and the runtime's errors.
std::vector<Note> intervalModels(std::vector<Note> notes, const Waveform& waveform,
                                 const std::filesystem::path& modelFolder, std::vector<float>& scores,
                                 int threads = 1);

// The verdict on one pitch from its candidates' mean probabilities for the shifts -12, 0 and +12: an octave
// too high when it has at least 3 candidates, is at least MIDI 33, the mean probability of -12 is at least
// 0.68 and -12 is the most probable shift (the earlier on a tie) of at least two thirds of them.
bool octaveTooHigh(std::int32_t pitch, const std::vector<std::array<float, 3>>& candidates);

} // namespace nurvo::engine1
