#include "engine1/decisions/notes/NoteIndex.h"

#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>

namespace nurvo::engine1
{

namespace
{

const std::vector<Note> noNotes;

// The binary search starts a little early so that rounding in `time - tolerance` cannot skip a note that
// the exact comparison below accepts.
constexpr double searchSlack = 1e-6;

} // namespace

PitchIndex::PitchIndex(const std::vector<Note>& notes)
{
    for (const Note& note : notes)
        byPitch[note.pitch].push_back(note);
    for (auto& [pitch, group] : byPitch)
        std::sort(group.begin(), group.end(), notePrecedes);
}

const std::vector<Note>& PitchIndex::notesOf(std::int32_t pitch) const
{
    const auto found = byPitch.find(pitch);
    return found == byPitch.end() ? noNotes : found->second;
}

bool PitchIndex::startsWithin(std::int32_t pitch, double time, double tolerance) const
{
    const auto& group = notesOf(pitch);
    auto it = std::lower_bound(group.begin(), group.end(), time - tolerance - searchSlack,
                               [](const Note& note, double start) { return note.start < start; });
    for (; it != group.end() && it->start <= time + tolerance + searchSlack; ++it)
        if (std::abs(it->start - time) <= tolerance)
            return true;
    return false;
}

bool PitchIndex::onsetWithin(std::int32_t pitch, const Note& note, std::int32_t milliseconds) const
{
    // Whole-millisecond onsets grow with the start, so the group is in their order as well.
    const auto& group = notesOf(pitch);
    const std::int64_t onset = onsetMilliseconds(note);
    const auto it =
        std::lower_bound(group.begin(), group.end(), onset - milliseconds,
                         [](const Note& x, std::int64_t first) { return onsetMilliseconds(x) < first; });
    return it != group.end() && onsetMilliseconds(*it) <= onset + milliseconds;
}

bool PitchIndex::clashes(std::int32_t pitch, const Note& note, double tolerance) const
{
    for (const Note& x : notesOf(pitch))
    {
        if (x.start >= note.end && x.start - note.start > tolerance)
            break; // later notes neither overlap nor start near enough
        if (std::abs(x.start - note.start) <= tolerance || (note.end > x.start && x.end > note.start))
            return true;
    }
    return false;
}

} // namespace nurvo::engine1
