#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

using EvidenceTable = std::vector<std::vector<double>>;

// One row per note of the list from its evidence rows: for each register shift the shifted evidence, its
// difference from the unshifted one and whether the list holds the shifted pitch (with it, over it, how
// often); the note's length and crowding; with rowsB (not null) twelve more values, how rowsB differs from
// rowsA for no shift, +12 and -12, clamped to -5..5. 62 values, 74 with rowsB.
EvidenceTable shiftHeadFeatures(const std::vector<Note>& notes, const EvidenceTable& rowsA,
                                const EvidenceTable* rowsB);

// A register shift voted note by note by three heads over level 0. Without rawRows the "literal" heads
// propose any shift of the shift table that stays on the keyboard (0 unless their agreement clears 0.12);
// with rawRows the "drift" heads answer -12 when all three put no shift first with confidence and every
// pitch of level 0 lies in 9..96, else 0. Fewer than 4 notes in level 0: 0 without running a head. Throws the
// head runner's errors.
std::int32_t driftLiteral(const std::filesystem::path& folder, const Levels& levels, const EvidenceTable& emaRows,
                          const EvidenceTable* rawRows);

} // namespace nurvo::engine1
