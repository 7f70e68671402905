#pragma once

#include "engine1/acoustic/Note.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace nurvo::engine1
{

// A note list grouped by pitch, each group in ascending start, for the "a note of pitch p near time t"
// questions the stages ask of long lists. Answers are those of a plain scan with the same comparisons.
class PitchIndex
{
  public:
    explicit PitchIndex(const std::vector<Note>& notes);

    const std::vector<Note>& notesOf(std::int32_t pitch) const;

    // A note of the pitch with |start - time| <= tolerance.
    bool startsWithin(std::int32_t pitch, double time, double tolerance) const;

    // A note of the pitch whose onset lies within `milliseconds` of the note's on the whole-millisecond grid.
    bool onsetWithin(std::int32_t pitch, const Note& note, std::int32_t milliseconds) const;

    // A note of the note's pitch (or of `pitch`) starting within `tolerance` of it or overlapping it
    // (note.end > its start and its end > note.start).
    bool clashes(const Note& note, double tolerance) const { return clashes(note.pitch, note, tolerance); }
    bool clashes(std::int32_t pitch, const Note& note, double tolerance) const;

  private:
    std::unordered_map<std::int32_t, std::vector<Note>> byPitch;
};

// A note list's positions ordered by start, so that the notes starting near a time are found without a scan
// of the whole list. The list must outlive the order and stay unchanged.
class StartOrder
{
  public:
    explicit StartOrder(const std::vector<Note>& notes) : notes_(notes), order_(notes.size())
    {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&notes](std::size_t a, std::size_t b) { return notes[a].start < notes[b].start; });
    }

    // Calls visit(note) at least for every note whose start lies within `radius` seconds of `time`, in start
    // order, and possibly for a few just outside: callers test their own exact condition, so that rounding in
    // the search never changes a result.
    template <typename Visit> void visitNear(double time, double radius, Visit&& visit) const
    {
        visitStarting(time - radius, time + radius, visit);
    }

    // The same for the notes starting between from and to.
    template <typename Visit> void visitStarting(double from, double to, Visit&& visit) const
    {
        const auto first = std::lower_bound(order_.begin(), order_.end(), from - margin,
                                            [this](std::size_t i, double t) { return notes_[i].start < t; });
        for (auto it = first; it != order_.end() && notes_[*it].start <= to + margin; ++it)
            visit(notes_[*it]);
    }

    // The longest note, for windows that must reach every note still sounding at a time.
    double longest() const
    {
        double length = 0.0;
        for (const auto& note : notes_)
            length = std::max(length, note.end - note.start);
        return length;
    }

  private:
    static constexpr double margin = 1e-6;
    const std::vector<Note>& notes_;
    std::vector<std::size_t> order_;
};

} // namespace nurvo::engine1
