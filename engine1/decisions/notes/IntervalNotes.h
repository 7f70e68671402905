#pragma once

#include "engine1/acoustic/Note.h"

#include <vector>

namespace nurvo::engine1
{

// The interval stage changes no note and adds none that starts at or before this time: 0.1 s after the
// earliest start, at least 0.6 s, plus 1e-9.
double openingCutoff(const std::vector<Note>& notes);

// Whether the list holds a note of the note's pitch starting within 0.1 s (+1e-9) of it or overlapping it.
bool collides(const std::vector<Note>& notes, const Note& note);

// The notes of a not cancelled by an equal note of b (each cancels one), in note order.
std::vector<Note> noteDifference(std::vector<Note> a, std::vector<Note> b);

// Divides every element by max(Euclidean norm, floor).
void normalizeL2(std::vector<double>& values, double floor);

} // namespace nurvo::engine1
