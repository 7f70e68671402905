#pragma once

#include <cstdint>
#include <vector>

namespace nurvo::edit
{

// Shortest length a new or normalised note gets, in beats.
inline constexpr double minNoteLength = 0.03125;
// Tolerance for "a position lies inside a note or a range", in beats.
inline constexpr double positionTolerance = 1e-9;
inline constexpr int lowestPitch = 21;
inline constexpr int highestPitch = 108;
inline constexpr int lowestVelocity = 1;
inline constexpr int highestVelocity = 127;

// One editable note. The selection of a lane is nothing but these selected flags.
struct Note
{
    double start = 0.0;  // beats from the start of the timeline, 0 or more
    double length = minNoteLength; // beats
    std::int32_t pitch = 60;       // kept within 21..108
    std::int32_t velocity = 100;   // kept within 1..127
    bool active = true;
    bool selected = false;
};

using Notes = std::vector<Note>;

// The order of every note list: by start, then by pitch (exact comparison; sorts are stable).
inline bool noteLess(const Note& a, const Note& b)
{
    return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
}

// Same start, length, pitch, velocity and active flag; the selection does not count.
inline bool sameContent(const Note& a, const Note& b)
{
    return a.start == b.start && a.length == b.length && a.pitch == b.pitch && a.velocity == b.velocity
        && a.active == b.active;
}

inline bool sameContent(const Notes& a, const Notes& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameContent(a[i], b[i]))
            return false;
    return true;
}

} // namespace nurvo::edit
