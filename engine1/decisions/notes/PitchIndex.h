#pragma once

#include "engine1/acoustic/Note.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace nurvo::engine1
{

// A note list grouped by pitch, each group in ascending start, for the "a note of pitch p near time t"
// questions the openings stage asks of long lists. Answers are those of a plain scan with the same
// comparisons.
class PitchIndex
{
public:
    explicit PitchIndex(const std::vector<Note>& notes);

    const std::vector<Note>& notesOf(std::int32_t pitch) const;

    // A note of the pitch with |start - time| <= tolerance.
    bool startsWithin(std::int32_t pitch, double time, double tolerance) const;

    // A note of the note's pitch (or of `pitch`) starting within `tolerance` of it or overlapping it
    // (note.end > its start and its end > note.start).
    bool clashes(const Note& note, double tolerance) const { return clashes(note.pitch, note, tolerance); }
    bool clashes(std::int32_t pitch, const Note& note, double tolerance) const;

private:
    std::unordered_map<std::int32_t, std::vector<Note>> byPitch;
};

} // namespace nurvo::engine1
