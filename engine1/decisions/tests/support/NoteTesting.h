#pragma once

#include "engine1/acoustic/Note.h"

#include <exception>
#include <functional>
#include <ostream>
#include <string>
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

// The message of the exception the action throws; empty when it throws none.
inline std::string errorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

} // namespace testing_notes

} // namespace nurvo::engine1
