#pragma once

#include "engine1/acoustic/Note.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nurvo::engine1
{

// Whether the chord around `target` recurs, transposed or not, in onset clusters at least 0.4 s away, and
// whether the recurrence holds the target's own pitch. `notes` must not hold the target. The ten values:
// recurring clusters; best score; best score with the target's pitch; best without it; share of score with
// it; best with it untransposed; best with it and matches in the aligned cluster itself; largest match count;
// largest number of matching offsets; best with it transposed. The pitches must span less than 103 semitones
// (the keyboard's do).
std::vector<double> chordContext(const std::vector<Note>& notes, const Note& target);

namespace detail
{
// A distant cluster's best recurrence of the target's surroundings under one transposition.
struct Recurrence
{
    double score = 0.0;
    std::int32_t shift = 0;
    int matches = 0;
    int matchingOffsets = 0;
    int matchesAtOwnCluster = 0;
};

// The scoring of one transposition: a score only with matches at two offsets at least, kept when it beats the
// best so far (the first of equal scores stays).
void consider(std::optional<Recurrence>& best, std::int32_t shift, int matches, int unionSize,
              int matchingOffsets, int ownMatches);

// The ten values, added up over the distant clusters whose surroundings recur. The tests' plain form of the
// search tallies its recurrences with it too.
struct ContextTally
{
    std::vector<double> context = std::vector<double>(10, 0.0);
    double total = 0.0, matchedTotal = 0.0;

    void add(const Recurrence& best, bool holdsTargetPitch);
    std::vector<double> finish();
};
} // namespace detail

} // namespace nurvo::engine1
