#pragma once

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/StageResults.h"

#include <cstdint>
#include <map>
#include <vector>

namespace nurvo::engine1
{

using Cluster = std::vector<Note>;

// The onset clusters (notes starting within 0.095 s of a cluster's first note) that count as chords under
// the strict or the loose rule, but only when the whole list is chordal: at least three of them, holding
// at least half as many distinct pitches as the list has notes, at a median pace of at least 0.46 s
// (strict) or 0.42 s (loose). Otherwise empty.
std::vector<Cluster> groupOnsets(const std::vector<Note>& notes, bool strict);

// Whether the list is chordal under the strict rule or, failing that, the loose one.
bool hasChordClusters(const std::vector<Note>& notes);

inline constexpr std::size_t narrowContextWidth = 384;
inline constexpr std::size_t wideContextWidth = 310;

// One pitch against the pitches of cluster `index` (narrow) or of it and its two neighbours on each side
// (wide): interval and pitch-class one-hots and pitch counts, as a head model's input row.
std::vector<float> clusterContext(const std::vector<Cluster>& clusters, std::int32_t index,
                                  std::int32_t pitch, bool wide);

// Per pitch, the family notes (at most one per family, the nearest, family order) that start within 0.08 s
// of `time` and last at least minLength seconds.
std::map<std::int32_t, std::vector<Note>> familySupport(double time, const Families& families,
                                                        double minLength);

} // namespace nurvo::engine1
