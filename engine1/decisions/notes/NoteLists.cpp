/*
 * Sorts, shifts, filters and tests note lists, and computes simple statistics over times and
 * values. The functions keep no shared state: they read their arguments or change their own copies
 * and return the result. On empty input the mean, quantile and deviation give 0, while the median
 * throws.
 */
#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace nurvo::engine1
{

std::vector<Note> sorted(std::vector<Note> notes)
{
    std::sort(notes.begin(), notes.end(), notePrecedes);
    return notes;
}

std::vector<Note> transposed(std::vector<Note> notes, std::int32_t shift)
{
    for (auto& note : notes)
        note.pitch += shift;
    return notes;
}

bool allPitchesWithin(const std::vector<Note>& notes, std::int64_t low, std::int64_t high)
{
    return std::all_of(notes.begin(), notes.end(),
                       [=](const Note& note) { return note.pitch >= low && note.pitch <= high; });
}

bool canShift(const std::vector<Note>& notes, std::int32_t shift)
{
    if (shift == 0)
        return true;
    // The shift is taken off the bounds in 64 bits, so no pitch sum can overflow: for a shift of
    // 12, a pitch passes if it lies between lowestKey - 12 and highestKey - 12. Lists of three
    // notes or fewer accept only a zero shift.
    return notes.size() > 3 &&
           allPitchesWithin(notes, lowestKey - std::int64_t{shift}, highestKey - std::int64_t{shift});
}

PitchSet pitchSet(const std::vector<Note>& notes)
{
    PitchSet pitches;
    for (const auto& note : notes)
        pitches.insert(note.pitch);
    return pitches;
}

std::vector<Note> removeIndices(const std::vector<Note>& notes, const IndexSet& positions)
{
    std::vector<Note> kept;
    kept.reserve(notes.size());
    // Positions refer to the list as passed in, so removing one note does not move the others;
    // positions outside the list have no effect.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!positions.contains(static_cast<std::int32_t>(i)))
            kept.push_back(notes[i]);
    return kept;
}

bool conflictsWith(const std::vector<Note>& notes, const Note& c)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&c](const Note& n)
                       {
                           return n.pitch == c.pitch &&
                                  (onsetsWithin(n, c, 120) ||
                                   (n.start < c.end + 0.035 && c.start < n.end + 0.035));
                       });
}

double medianTime(const std::vector<Note>& notes, bool ends)
{
    if (notes.empty())
        throw std::out_of_range("invalid vector subscript");
    std::vector<double> times;
    times.reserve(notes.size());
    for (const auto& note : notes)
        times.push_back(ends ? note.end : note.start);
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // Four times average indices 2 and 1; five times use index 2 twice, which gives the middle
    // one.
    return (times[n / 2] + times[(n - 1) / 2]) * 0.5;
}

double meanOf(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    return sum / static_cast<double>(values.size());
}

double quantileOf(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    assert(q >= 0.0 && q <= 1.0);
    std::sort(values.begin(), values.end());
    const std::size_t last = values.size() - 1;
    // Four values with q = 0.5 give x = 1.5, so k = 1 and f = 0.5: halfway between the second and
    // third. With q = 1, k is already the last index, hence the clamp on k + 1.
    const double x = static_cast<double>(last) * q;
    const auto k = static_cast<std::size_t>(x);
    const double lo = values[k];
    const double hi = values[std::min(k + 1, last)];
    const double f = x - static_cast<double>(k);
    // Interpolating from the nearer end keeps the result exact at both ends of the interval.
    return f < 0.5 ? lo + (hi - lo) * f : hi - (hi - lo) * (1.0 - f);
}

double deviationOf(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const double mean = meanOf(values);
    double squares = 0.0;
    for (const double value : values)
        squares += (value - mean) * (value - mean);
    // Divides by the count, not the count less one, so a single value gives 0.
    return std::sqrt(squares / static_cast<double>(values.size()));
}

IndexSet unionOf(IndexSet a, const IndexSet& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace nurvo::engine1
