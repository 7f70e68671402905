#pragma once

#include "engine1/decisions/heads/PhraseHeads.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/notes/StageResults.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// Evens out the chord sizes of the selection's home list when it is a steady sequence of chords (strict
// onset clusters): a chord with more distinct pitches than the median of the others (and at least 4) loses
// the one weakly supported note that the "masked-phrase" head finds least plausible (below 0.07); a thinner
// one gains the one pitch that two or more families confirm and the head finds most plausible (0.8 or more).
// Every head call appends its raw output to maskedScores. Returns home unchanged (in its own order) when
// it is not chordal or nothing changes, otherwise sorted. Head errors propagate.
std::vector<Note> maskedPhrase(const Selection& selection, const Families& families,
                               const std::filesystem::path& modelFolder, std::vector<double>& maskedScores,
                               const HeadScorer& heads = {});

} // namespace nurvo::engine1
