#pragma once

#include "engine1/decisions/notes/NoteLists.h"
#include "engine1/decisions/notes/StageResults.h"

#include <array>
#include <cstdint>
#include <tuple>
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

// familySupport for many times over the same families: each family's notes by start, so that a time reads
// only the notes near it instead of every note (a stage asks once per onset cluster). Holds a reference to
// the families, which must outlive it.
class FamilyStarts
{
  public:
    explicit FamilyStarts(const Families& families);
    std::map<std::int32_t, std::vector<Note>> support(double time, double minLength) const;

  private:
    const Families& families;
    std::array<std::vector<std::size_t>, std::tuple_size_v<Families>> byStart; // indices into each family
};

} // namespace nurvo::engine1
