#pragma once

#include "engine1/decisions/notes/NoteLists.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// The removed notes (positions `removed` of the level list) that "chords.tree" gives back after looking at
// the kept notes of their pitch, the notes starting with them and the chord context around them; moved by
// `shift` and kept only inside 21..108, in ascending position. pulseAll and guard are the pulse-repair scores
// of every position of the level. No removed notes: empty, and the table is not opened. The removed notes
// are shared among up to `threads` threads, the caller's included, with the same result as on one.
std::vector<Note> chordTree(const std::filesystem::path& folder, const std::vector<Note>& level,
                            const IndexSet& removed, const std::vector<double>& pulseAll,
                            const std::vector<double>& guard, std::int32_t shift, int threads = 1);

} // namespace nurvo::engine1
