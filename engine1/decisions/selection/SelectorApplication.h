#pragma once

#include "engine1/acoustic/Observation.h"
#include "engine1/decisions/notes/Selection.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The four groups the selector step compares: for each of the three hidden tensors, the tensor at every
// note's onset and column (interpolated between steps and blended across overlapping tiles) as column means
// and deviations, plus the mean change an octave down and an octave up (1,152 values each); and the column
// means and deviations of the tile summaries (256 values). A frame that no tile covers gives the note no
// vectors. Throws std::out_of_range without an "ema" map, for a block row that is not stored, or for a
// position beyond a stored tensor.
std::vector<std::vector<double>> selectorFeatures(const Observation& observation, const std::vector<Note>& notes);

// Whether the reference cases of "selectors.bin" nearest to level 0's hidden state leave a downward register
// correction standing: false when the ten nearest cases of class 1, or (pitches in 33..120) of class 2, object
// in the raw or the projected space; false at once for fewer than 4 notes or a pitch outside 9..96. Throws
// "invalid selector table", and std::out_of_range for a class with fewer than ten members.
bool applySelectors(const std::filesystem::path& folder, const Observation& observation, const Levels& levels);

} // namespace nurvo::engine1
