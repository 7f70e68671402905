#pragma once

#include "engine1/decisions/notes/NoteLists.h"

#include <cstdint>
#include <vector>

namespace nurvo::engine1
{

// The positions in A that matchNotes(A, B, shift) pairs with a note of B.
IndexSet matchedIndices(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift);

// Middle value, or the mean of the two middle values; 0 for an empty list.
double median(std::vector<double> values);

// Appends the mean of every column 0..columns - 1 of the rows, then every column's population standard
// deviation (zeros without rows). Throws std::out_of_range when a row is too short; the means of the columns
// before the failing one stay appended.
void appendColumnStats(std::vector<double>& out, const std::vector<std::vector<double>>& rows,
                       std::int32_t columns);

// The values of one pitch column of a frame-major 88-column map over frames first..end - 1, clipped to the
// map.
std::vector<double> frameWindow(const std::vector<float>& map, std::int32_t column, std::int32_t first,
                                std::int32_t end);

// exp(x - max) / sum, so large scores do not overflow.
std::vector<double> softmax(std::vector<double> values);

} // namespace nurvo::engine1
