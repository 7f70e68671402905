#pragma once

#include "engine1/acoustic/Note.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace nurvo::engine1
{

// Positions in a note list, ascending.
using IndexSet = std::set<std::int32_t>;
// Position in one list -> position in another, iterated by ascending key.
using MatchMap = std::map<std::int32_t, std::int32_t>;
using PitchSet = std::set<std::int32_t>;

// The note order of every sorted list: by start, then end, then pitch.
inline bool notePrecedes(const Note& a, const Note& b)
{
    return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch);
}

// Onsets compared in seconds: the same onset, the same onset cluster, and a note clashing with a proposal.
// Each threshold lies a hair above its round value, so that times a round step apart compare as intended.
inline constexpr double sameOnsetSeconds = 0.050000001;
inline constexpr double clusterOnsetSeconds = 0.045000001;
inline constexpr double clashOnsetSeconds = 0.100000001;

// The keyboard's MIDI pitches.
inline constexpr std::int32_t lowestKey = 21;
inline constexpr std::int32_t highestKey = 108;

inline bool isOnKeyboard(std::int64_t pitch)
{
    return pitch >= lowestKey && pitch <= highestKey;
}

// Whether every pitch of the list lies in low..high (true for an empty list).
bool allPitchesWithin(const std::vector<Note>& notes, std::int64_t low, std::int64_t high);

// Seconds in whole milliseconds: rounded to nearest with ties to even, then truncated to 32 bits.
inline std::int32_t wholeMilliseconds(double seconds)
{
    return static_cast<std::int32_t>(std::nearbyint(seconds * 1000.0));
}

inline std::int32_t onsetMilliseconds(const Note& note)
{
    return wholeMilliseconds(note.start);
}

// Whether two notes start at most `milliseconds` apart on the whole-millisecond grid.
inline bool onsetsWithin(const Note& a, const Note& b, std::int32_t milliseconds)
{
    const std::int64_t difference = std::int64_t{onsetMilliseconds(a)} - onsetMilliseconds(b);
    return (difference < 0 ? -difference : difference) <= milliseconds;
}

// Unstable sort in note order.
std::vector<Note> sorted(std::vector<Note> notes);

// Every pitch moved by shift semitones; nothing dropped or range-checked.
std::vector<Note> transposed(std::vector<Note> notes, std::int32_t shift);

// True for shift 0; otherwise the list needs at least 4 notes, each pitch + shift inside 21..108.
bool canShift(const std::vector<Note>& notes, std::int32_t shift);

PitchSet pitchSet(const std::vector<Note>& notes);

// The notes whose position is not in `positions`, in their order.
std::vector<Note> removeIndices(const std::vector<Note>& notes, const IndexSet& positions);

// Whether the list holds a note of c's pitch starting within 120 whole milliseconds of c, or overlapping it
// with 35 ms of tolerance on either side.
bool conflictsWith(const std::vector<Note>& notes, const Note& c);

// Median of the starts (or ends); throws std::out_of_range for an empty list.
double medianTime(const std::vector<Note>& notes, bool ends);

// Mean, linear-interpolated quantile and population standard deviation; 0 for an empty list.
double meanOf(const std::vector<double>& values);
double quantileOf(std::vector<double> values, double q);
double deviationOf(const std::vector<double>& values);

// The set with the other's members added.
IndexSet unionOf(IndexSet a, const IndexSet& b);

} // namespace nurvo::engine1
