#pragma once

#include "engine1/acoustic/Note.h"
#include "engine1/acoustic/Waveform.h"
#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace nurvo::engine1
{

// The attempt's time-reversed pass: fills the three restored lists of the Modes record.
using ReversePass = std::function<void(Modes&)>;

// The fourth decision stage: gives back guard-dropped notes the streams confirm, replaces guard notes by the
// dry pairing's octave partners, merges re-attacks, and adds quiet notes that the soft and floor decodes
// hold, keeping in riskReverse only those that both witnesses (the risk4096 onsets and the reversed soft
// list) confirm. With a reversePass the restored lists are filled only when a quiet proposal has a risk4096
// onset; without one they must already be filled. Catches nothing; throws std::runtime_error "removed
// opening", "guard contains unknown attack", "lost attacks", "illegal quiet proposal" and the banks' errors.
// The quiet proposals' rows are built on up to `threads` threads, with the same result as on one.
OpeningResult resolveOpenings(const Waveform& waveform, const std::vector<Note>& base,
                              const std::vector<Note>& guard, const GuardStreams& streams, Modes& modes,
                              const std::filesystem::path& modelFolder, const ReversePass& reversePass,
                              int threads = 1);

// The guard notes plus the dropped base notes that at least two streams back up, in base order.
std::vector<Note> pairGuard(const std::vector<Note>& base, const std::vector<Note>& guard,
                            const GuardStreams& streams);

// The replace list plus the notes pairGuard restored that do not clash with it (no octave of them starting
// within 0.1 s, no overlap at their pitch); sorted, or pairGuard's list when nothing was replaced.
std::vector<Note> transferAdditions(const std::vector<Note>& guard, const std::vector<Note>& replace,
                                    const std::vector<Note>& paired);

// Re-attacks that the streams hear as one sustained note merged into the note before them.
std::vector<Note> mergeSustained(const std::vector<Note>& notes, const GuardStreams& streams);

// The one shift s of 0, -12, +12, -24, +24 for which at least four fifths of a's notes have a note of
// pitch - s in b starting within `tolerance` seconds; none for fewer than 4 notes or when several qualify.
std::optional<std::int32_t> findOctaveOffset(const std::vector<Note>& a, const std::vector<Note>& b,
                                             double tolerance);

// The notes of b that are not in a (multiset difference), sorted; "lost attacks" when b lacks a note of a.
std::vector<Note> checkAttacks(const std::vector<Note>& a, const std::vector<Note>& b);

} // namespace nurvo::engine1
