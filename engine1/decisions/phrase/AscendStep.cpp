/*
 * Gathers evidence for an octave raise of the stream-0 notes from several passes, then moves the
 * matching notes of the list up by 12. Each pass is first reduced to what s0 lacks; the first two
 * may vote for a raise, while a match 12 lower in any pass read vetoes it. Votes and vetoes are
 * keyed by index into s0, and a last matching carries them over to indices into notes.
 */
#include "engine1/decisions/phrase/AscendStep.h"

#include "engine1/decisions/notes/MatchNotes.h"
#include "engine1/decisions/notes/NoteIndex.h"
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <map>
#include <set>

namespace nurvo::engine1
{

namespace
{

// The notes of a pass that s0 does not already hold: no s0 note of their pitch starts within 50 whole
// milliseconds.
std::vector<Note> novelNotes(const std::vector<Note>& pass, const PitchIndex& s0)
{
    std::vector<Note> novel;
    for (const auto& n : pass)
        if (!s0.onsetWithin(n.pitch, n, 50))
            novel.push_back(n);
    return novel;
}

// The stricter of the two limits rules: an s0 of 20 notes still needs 3 confirmations, one of 50
// needs 5.
bool enough(std::size_t confirmed, std::size_t s0Size)
{
    return confirmed >= 3 && static_cast<double>(confirmed) >= 0.1 * static_cast<double>(s0Size);
}

} // namespace

std::vector<Note> ascendOctave(const std::vector<Note>& notes, const std::vector<Note>& s0,
                               const Selection& selection, std::int32_t registerShift,
                               const ExtraPasses& extraPasses)
{
    if (registerShift != 0 || s0.size() < 4 || notes.size() < 4 || selection.home.size() < 4)
        return notes;

    std::map<std::int32_t, std::int32_t> upCount;
    std::set<std::int32_t> downSet;
    // Votes end with the second pass and vetoes only accumulate, so from then on this count cannot
    // rise. Giving up early therefore yields the same result as reading on.
    const auto confirmedUp = [&](std::int32_t count)
    {
        return static_cast<std::size_t>(std::count_if(
            upCount.begin(), upCount.end(),
            [&](const auto& entry) { return entry.second == count && !downSet.contains(entry.first); }));
    };
    const PitchIndex s0Index(s0);
    for (std::size_t i = 0; i < frontCount; ++i)
    {
        const auto novel = novelNotes(extraPasses ? extraPasses(i) : selection.front[i], s0Index);
        if (i < 2)
            for (const auto& [a, b] : matchNotes(s0, novel, 12))
                ++upCount[a];
        for (const auto& [a, b] : matchNotes(s0, novel, -12))
            downSet.insert(a);
        // Each further pass is a whole acoustic analysis: stop asking once the evidence cannot suffice.
        if (extraPasses && i < 3 && !enough(confirmedUp(i == 0 ? 1 : 2), s0.size()))
            return notes;
    }
    const auto confirmed = confirmedUp(2);
    if (!enough(confirmed, s0.size()))
        return notes;

    // Raised notes replace their originals in place, so k indexes both lists alike until the final
    // sort.
    std::vector<Note> current = notes;
    for (const auto& [k, a] : matchNotes(notes, s0, 0))
    {
        const auto found = upCount.find(a);
        if (found == upCount.end() || found->second != 2 || downSet.contains(a))
            continue;
        const Note& n = notes[static_cast<std::size_t>(k)];
        // With 96 as the highest pitch moved, a raised note reaches 108 at most.
        if (n.start < 0.1 || n.pitch > 96)
            continue;
        const Note up{n.start, n.end, n.pitch + 12};
        // Testing both lists holds a raised note against those already raised and against the
        // original places of notes that have since moved.
        if (conflictsWith(current, up) || conflictsWith(notes, up))
            continue;
        current[static_cast<std::size_t>(k)] = up;
    }
    if (current == notes)
        return notes;
    return sorted(std::move(current));
}

} // namespace nurvo::engine1
