#pragma once

#include "engine1/decisions/notes/Selection.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// Derives the raw list from the link list. `extra` (overwritten) is link without the unconfirmed high notes
// and, after an upward octave move, the unconfirmed upper doublings. After any register move raw drops the
// high notes and the upper doublings that stream 3 or 4 does not back; without one it keeps the notes of
// extra that stream 1 confirms, that two other decodes confirm, or that sit an octave from a note three of
// them confirm.
std::vector<Note> refineRaw(const std::vector<Note>& link, const std::vector<Note>& stream0,
                            const Streams& streams, std::int32_t registerShift, std::vector<Note>& extra);

} // namespace nurvo::engine1
