/*
 * Lists the notes near a target by their distance from it in time and pitch, leaving out those
 * that start with it.
 */
#include "engine1/decisions/features/NoteContext.h"

#include "engine1/decisions/notes/NoteLists.h"

#include <cmath>
#include <cstdlib>

namespace nurvo::engine1
{

std::vector<Note> neighbourOffsets(const std::vector<Note>& notes, const Note& target)
{
    const std::int32_t targetOnset = onsetMilliseconds(target);
    std::vector<Note> offsets;
    for (const auto& note : notes)
    {
        const std::int32_t difference = onsetMilliseconds(note) - targetOnset;
        // The outer limit compares exact starts, the inner one whole milliseconds: a note 50 ms
        // away is left out, one 51 ms away is kept.
        if (std::abs(note.start - target.start) <= 1.25 && std::abs(difference) > 50)
            offsets.push_back({difference / 1000.0, 0.0, note.pitch - target.pitch});
    }
    return offsets;
}

} // namespace nurvo::engine1
