#pragma once

#include "engine1/acoustic/Note.h"

#include <vector>

namespace nurvo::engine1
{

// Whether the chord around `target` recurs, transposed or not, in onset clusters at least 0.4 s away, and
// whether the recurrence holds the target's own pitch. `notes` must not hold the target. The ten values:
// recurring clusters; best score; best score with the target's pitch; best without it; share of score with
// it; best with it untransposed; best with it and matches in the aligned cluster itself; largest match count;
// largest number of matching offsets; best with it transposed.
std::vector<double> chordContext(const std::vector<Note>& notes, const Note& target);

namespace detail
{
// The same by sets of pitches, for every pitch range; chordContext takes it for lists whose pitches span more
// than its bit masks hold, and its tests compare the two.
std::vector<double> chordContextBySets(const std::vector<Note>& notes, const Note& target);
} // namespace detail

} // namespace nurvo::engine1
