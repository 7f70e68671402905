#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/StageResults.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The last decision stage: octave moves judged by the interval models (`down`), echo notes at attacks that
// sound like attacks carrying a note of that pitch (`solo`), both merged into the final `notes`. Nothing
// before the opening cutoff changes. The risk-reverse list is left as it is. Catches nothing. The interval
// features and the attacks are found on up to `threads` threads, with the same result as on one.
IntervalResult decideIntervals(const Waveform& waveform, const std::vector<Note>& riskReverse,
                               const std::filesystem::path& modelFolder, int threads = 1);

// The notes with every pitch that the two interval models agree is an octave too high moved down 12 after
// the opening cutoff (unless a moved note would collide with a note an octave below). Appends the models'
// raw outputs to `scores`. Without candidates nothing is read and the notes come back as they were.
// Throws std::runtime_error "interval normalization missing", "bad feature scale", "interval shape",
// "nonfinite interval", and the runtime's errors.
std::vector<Note> intervalModels(std::vector<Note> notes, const Waveform& waveform,
                                 const std::filesystem::path& modelFolder, std::vector<float>& scores,
                                 int threads = 1);

// The verdict on one pitch from its candidates' mean probabilities for the shifts -12, 0 and +12: an octave
// too high when it has at least 3 candidates, is at least MIDI 33, the mean probability of -12 is at least
// 0.68 and -12 is the most probable shift (the earlier on a tie) of at least two thirds of them.
bool octaveTooHigh(std::int32_t pitch, const std::vector<std::array<float, 3>>& candidates);

// The notes plus echo notes: a pitch filled in at an attack whose most similar attacks mostly carry a note
// of that pitch, after the opening. Sorted when one was added, otherwise the list as it came.
std::vector<Note> soloLine(const Waveform& waveform, std::vector<Note> notes, int threads = 1);

// The risk-reverse list with down's octave moves applied to the pitches none of whose moved notes overlaps
// another pitch, and solo's echo notes that do not collide. Throws std::invalid_argument "invalid interval
// proposal", "incomplete interval or invalid echo" or "opening echo" when a proposal breaks the stage's rules.
std::vector<Note> mergeIntervals(const std::vector<Note>& riskReverse, const std::vector<Note>& down,
                                 const std::vector<Note>& solo);

} // namespace nurvo::engine1
