#pragma once

#include "engine1/acoustic/Note.h"

#include <ostream>
#include <vector>

namespace nurvo::engine1
{

inline void PrintTo(const Note& note, std::ostream* out)
{
    *out << "{" << note.start << ", " << note.end << ", " << note.pitch << "}";
}

namespace testing_notes
{

// Notes of one pitch starting at the given times, each `length` seconds long.
inline std::vector<Note> notesAt(const std::vector<double>& starts, std::int32_t pitch, double length = 0.3)
{
    std::vector<Note> notes;
    for (const double start : starts)
        notes.push_back({start, start + length, pitch});
    return notes;
}

inline std::vector<Note> joined(std::vector<Note> a, const std::vector<Note>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace testing_notes

} // namespace nurvo::engine1
