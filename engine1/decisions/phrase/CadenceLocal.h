#pragma once

#include "engine1/decisions/heads/PhraseHeads.h"
#include "engine1/decisions/notes/StageResults.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// Repairs how single voices move through a sequence of chords (loose onset clusters): for each pitch that
// the neighbouring chords use it proposes merging a note cut in two at the chord, splitting a note held
// through it, or adding a note the families confirm there, lets the "cadence-local" head judge the chord's
// onset of that pitch, and applies the confident edits (0.9 or more) most confident first, at most one per
// chord and one per pitch. Every head call appends its raw output to cadenceScores. Always returns a sorted
// list. Head errors propagate.
std::vector<Note> cadenceLocal(const std::vector<Note>& notes, const Families& families,
                               const std::filesystem::path& modelFolder, std::vector<double>& cadenceScores,
                               const HeadScorer& heads = {});

} // namespace nurvo::engine1
