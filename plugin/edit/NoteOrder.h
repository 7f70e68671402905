#pragma once

#include "plugin/edit/Note.h"

#include <algorithm>
#include <vector>

namespace nurvo::edit
{

// Sorts into note order exactly as a stable sort by noteLess would, but in about linear time for the lists the
// commands leave behind: already sorted, two sorted runs (copies appended), elements a few places from their
// place (cut pieces, nudged notes), or sorted by start with pitches out of order among equal starts (after
// snapping). noteOf gives the note of an element.
template <typename Element, typename NoteOf>
void sortIntoNoteOrder(std::vector<Element>& elements, NoteOf noteOf)
{
    const auto less = [&](const Element& a, const Element& b) { return noteLess(noteOf(a), noteOf(b)); };
    const auto firstDescent = std::is_sorted_until(elements.begin(), elements.end(), less);
    if (firstDescent == elements.end())
        return;
    if (std::is_sorted(firstDescent, elements.end(), less))
    {
        // Stable: of equal elements, those of the first run stay first.
        std::inplace_merge(elements.begin(), firstDescent, elements.end(), less);
        return;
    }
    // Cut pieces and nudged notes sit only a few places from where they belong: an insertion sort (stable)
    // puts them there, and gives up for a stable sort once it has moved more than a few elements per element.
    {
        const std::size_t budget = 8 * elements.size();
        std::size_t moves = 0;
        bool sorted = true;
        for (auto current = firstDescent; current != elements.end() && sorted; ++current)
        {
            if (!less(*current, *(current - 1)))
                continue;
            Element moving = std::move(*current);
            auto hole = current;
            while (hole != elements.begin() && less(moving, *(hole - 1)))
            {
                *hole = std::move(*(hole - 1));
                --hole;
                if (++moves > budget)
                {
                    sorted = false;
                    break;
                }
            }
            *hole = std::move(moving);
        }
        if (sorted)
            return;
    }
    const auto startLess = [&](const Element& a, const Element& b) { return noteOf(a).start < noteOf(b).start; };
    if (std::is_sorted(elements.begin(), elements.end(), startLess))
    {
        const auto pitchLess = [&](const Element& a, const Element& b) { return noteOf(a).pitch < noteOf(b).pitch; };
        for (auto group = elements.begin(); group != elements.end();)
        {
            auto groupEnd = group + 1;
            while (groupEnd != elements.end() && noteOf(*groupEnd).start == noteOf(*group).start)
                ++groupEnd;
            if (groupEnd - group > 1)
                std::stable_sort(group, groupEnd, pitchLess);
            group = groupEnd;
        }
        return;
    }
    std::stable_sort(elements.begin(), elements.end(), less);
}

inline void sortIntoNoteOrder(Notes& notes)
{
    sortIntoNoteOrder(notes, [](const Note& note) -> const Note& { return note; });
}

} // namespace nurvo::edit
