#pragma once

#include "engine1/decisions/notes/StageResults.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The guard stage: checks the phrase stage's leader list with two whole-list octave judges (the shuffle bank,
// applied when the leader follows the first stream list closely, and the noisy octave trees) and drops the
// single notes that the "guard" bank votes against. streams are the sorted selection streams 0, 2 and 1;
// featureRows hold one 25-value row per note of the first. With registerShifted nothing is shuffled or
// dropped. Every guard note is a base note: the noisy-tree shift moves both lists. Keeps no state; reads
// "selectors.bin", the bank heads and the noisy trees afresh and throws their errors; a feature row list
// shorter than the first stream list throws std::out_of_range.
GuardResult guardNotes(const std::vector<Note>& leader, const GuardStreams& streams,
                       const std::vector<std::vector<double>>& featureRows, bool registerShifted,
                       const std::filesystem::path& modelFolder);

// The guard bank's 93-value rows, one per note of the first stream list: its evidence row, pitch, duration,
// sounding and simultaneous notes and their pitch range, then the column means over all notes and over the
// notes of its pitch.
std::vector<std::vector<double>> guardFeatures(const std::vector<Note>& notes,
                                               const std::vector<std::vector<double>>& featureRows);

} // namespace nurvo::engine1
