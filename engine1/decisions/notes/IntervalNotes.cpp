/*
 * Answers timing and collision questions about note lists, subtracts one list from another and
 * scales number vectors. The functions share no state. The difference sorts its own copies, so its
 * inputs may arrive unsorted.
 */
#include "engine1/decisions/notes/IntervalNotes.h"

#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace nurvo::engine1
{

double openingCutoff(const std::vector<Note>& notes)
{
    if (notes.empty())
        return 0.6 + 1e-9;
    const Note& first = *std::min_element(notes.begin(), notes.end(), notePrecedes);
    return std::max(first.start + 0.1, 0.6) + 1e-9;
}

bool collides(const std::vector<Note>& notes, const Note& note)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&note](const Note& other)
                       {
                           // The overlap test is strict: a note starting exactly where the other
                           // ends collides only if their starts are also close.
                           return other.pitch == note.pitch &&
                                  (std::abs(other.start - note.start) <= 0.1 + 1e-9 ||
                                   std::min(other.end, note.end) > std::max(other.start, note.start));
                       });
}

std::vector<Note> noteDifference(std::vector<Note> a, std::vector<Note> b)
{
    std::sort(a.begin(), a.end(), notePrecedes);
    std::sort(b.begin(), b.end(), notePrecedes);
    std::vector<Note> difference;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(difference), notePrecedes);
    return difference;
}

void normalizeL2(std::vector<double>& values, double floor)
{
    double squares = 0.0;
    for (const double value : values)
        squares += value * value;
    // With a positive floor, an all-zero vector stays zero instead of being divided by zero.
    const double divisor = std::max(std::sqrt(squares), floor);
    for (auto& value : values)
        value /= divisor;
}

} // namespace nurvo::engine1
