/*
 * Turns C11 evidence maps into notes by decoding events and snapping their times to whole
 * milliseconds, sorted if asked and otherwise in event order.
 */
#include "engine1/MapDecoding.h"

#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/RoundingMode.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace nurvo::engine1
{

std::vector<Note> notesOnMillisecondGrid(const std::vector<NoteEvent>& events, NoteOrder order)
{
    RoundToNearest roundToNearest;
    std::vector<Note> notes;
    notes.reserve(events.size());
    for (const auto& event : events)
    {
        const double start = std::nearbyint(event.start * 1000.0);
        const double end = std::nearbyint(event.end * 1000.0);
        // Keeps a note at least 1 ms long: an event from 1.2001 to 1.2003 s rounds to 1200 and
        // 1200, so its end becomes 1.201 s.
        notes.push_back({start / 1000.0, std::max(end, start + 1.0) / 1000.0, event.pitch});
    }
    if (order == NoteOrder::sorted)
        std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
            return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch);
        });
    return notes;
}

std::vector<Note> decodeMaps(const C11Maps& maps, double threshold, double hold, NoteOrder order)
{
    return notesOnMillisecondGrid(decodeC11Events(maps, threshold, hold), order);
}

} // namespace nurvo::engine1
