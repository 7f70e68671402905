/*
 * Finds the raised notes by subtraction: the link list minus the raw list leaves a pool, and each
 * stream-0 note, in sorted order, may claim one pool entry exactly twelve semitones above it.
 */
#include "engine1/decisions/phrase/RetraceStep.h"

#include "engine1/decisions/notes/NoteLists.h"

#include <set>

namespace nurvo::engine1
{

std::vector<Note> retraceOctave(const std::vector<Note>& notes, const Selection& selection)
{
    const auto& rv = selection.registerValues;
    if (!(rv[0] == 12 && rv[1] == 12 && (rv[2] == 0 || rv[2] == -12)))
        return notes;

    // A multiset keeps repeats, so a note that is twice in the link list and once in raw still
    // leaves one copy to claim.
    std::multiset<Note, decltype(&notePrecedes)> leftovers(selection.link.begin(), selection.link.end(),
                                                           &notePrecedes);
    for (const auto& r : selection.raw)
        if (const auto found = leftovers.find(r); found != leftovers.end())
            leftovers.erase(found);

    std::vector<Note> current = notes;
    for (const auto& n : sorted(selection.stream[0]))
    {
        const auto raised = leftovers.find(Note{n.start, n.end, n.pitch + 12});
        if (raised == leftovers.end())
            continue;
        if (n.pitch < 72 || n.start < 0.1 || n.end - n.start < 0.019999)
            continue;
        // The raised note is used up even when its lower copy clashes below.
        leftovers.erase(raised);
        if (!conflictsWith(current, n))
            current.push_back(n);
    }
    // The list can only grow above, so an equal size means nothing was restored.
    if (current.size() == notes.size())
        return notes;
    return sorted(std::move(current));
}

} // namespace nurvo::engine1
