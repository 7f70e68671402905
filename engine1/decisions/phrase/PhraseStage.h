#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/decisions/heads/PhraseHeads.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/notes/StageResults.h"
#include "engine1/decisions/phrase/AscendStep.h"

#include <cstdint>
#include <filesystem>

namespace nurvo::engine1
{

// The seven family lists of the phrase steps: every stream's notes, raised by the register shift, appended
// in stream order to its family (the "ema", "lower" and "upper" decodes share family 0, the three "wide"
// decodes family 4).
Families buildFamilies(const Streams& streams, std::int32_t registerShift);

// The phrase stage: corrects the selection's home list as phrases (masked phrase, cadence-local, retrace,
// ascend and, without a register shift, add-tree) and finally may move the whole list by one or two
// octaves when "tied.tree" is clearly sure and the selection made no register move. `maps` is the rounded
// "ema" evidence; extraPasses, when set, computes the ascend step's extra passes instead of the selection's
// front lists. `heads` runs the head models (empty: the head runner on modelFolder). Keeps no state; reads
// "tied.tree" (always), "add.tree" and the heads from modelFolder; throws their errors and those of the extra
// passes.
Phrases tracePhrases(const Selection& selection, const C11Maps& maps,
                     const std::filesystem::path& modelFolder, const ExtraPasses& extraPasses,
                     const HeadScorer& heads = {});

} // namespace nurvo::engine1
