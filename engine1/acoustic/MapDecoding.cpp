/*
 * Decodes the maps stored under a name into notes: decodeEntry fetches or expands the maps,
 * decodeMaps extracts events at the two levels, and notesOnMillisecondGrid rounds and orders them.
 */
#include "engine1/acoustic/MapDecoding.h"

#include "engine/analysis/C11Decoding.h"

#include <algorithm>
#include <tuple>

namespace nurvo::engine1
{

std::vector<Note> notesOnMillisecondGrid(const std::vector<NoteEvent>& events, bool unsorted)
{
    std::vector<Note> notes;
    notes.reserve(events.size());
    for (const auto& event : events)
    {
        const auto span = onMillisecondGrid(event.start, event.end);
        notes.push_back({span.start, span.end, event.pitch});
    }
    // Sorting comes after the rounding, because events with different raw starts can land on the
    // same millisecond and are then ordered by end and pitch.
    if (!unsorted)
        std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
            return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch);
        });
    return notes;
}

std::vector<Note> decodeMaps(const C11Maps& maps, double threshold, double hold, bool unsorted)
{
    return notesOnMillisecondGrid(decodeC11Events(maps, threshold, hold), unsorted);
}

const C11Maps& entryMaps(const Observation& observation, const std::string& name, C11Maps& expanded)
{
    const auto form = observation.decodeForms.find(name);
    if (form == observation.decodeForms.end())
        return observation.maps.at(name);
    expanded = form->second.expand();
    return expanded;
}

std::vector<Note> decodeEntry(const Observation& observation, const std::string& name, double threshold,
                              double hold, bool unsorted)
{
    // entryMaps may return a reference to this local, so it must live until decodeMaps is done.
    C11Maps expanded;
    return decodeMaps(entryMaps(observation, name, expanded), threshold, hold, unsorted);
}

} // namespace nurvo::engine1
