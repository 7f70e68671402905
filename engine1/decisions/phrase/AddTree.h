#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Note.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// Adds the octave doublings that "add.tree" (46 features, first output) is sure of (a score above 4): for
// every stream-0 note that the earlier steps kept, the note an octave higher is judged from the rounded
// "ema" evidence around both and from the stream-0 notes around it; the best are added first, none that
// clashes with a note already there. Every score is appended to addScores. Returns notes unchanged when
// nothing is added, otherwise sorted. Throws the tree table's errors ("add.tree" is always loaded).
std::vector<Note> addTree(const std::vector<Note>& notes, const std::vector<Note>& stream0,
                          const C11Maps& maps, const std::filesystem::path& modelFolder,
                          std::vector<double>& addScores);

// Twelve values of the attack (map 0), held (map 1) and end (map 2) probabilities at the note's key around
// its onset, body and end.
std::array<double, 12> noteMapFeatures(const C11Maps& maps, const Note& note);

// The values of map 0, 1 or 2 at the note's key for frames max(first, 0) up to min(end, frame count), end
// exclusive; the single value 0 when that range is empty.
std::vector<double> mapColumn(const C11Maps& maps, int map, const Note& note, std::int32_t first,
                              std::int32_t end);

} // namespace nurvo::engine1
