#pragma once

// The assignment behind matchNotes, generic in its integer type so that tests and benchmarks can hold the
// 64-bit arithmetic against a 32-bit one. Int needs construction from std::int64_t, binary minus, += and -=,
// and <; a checked 32-bit type shows where plain 32 bits would overflow.

#include "engine1/decisions/notes/NoteLists.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace nurvo::engine1::detail
{

inline constexpr std::int32_t matchWindowMs = 50;

// Potential-based Hungarian method for n rows and m >= n columns, minimum total cost. cost(i, j) is 1-based.
// Returns the owner row of every column (index 0 unused, 0 = no owner). Ties go to the lowest column.
template <typename Int, typename Cost>
std::vector<std::int32_t> assignColumns(std::int32_t n, std::int32_t m, const Cost& cost, Int infinity)
{
    std::vector<Int> u(static_cast<std::size_t>(n) + 1, Int{0}), v(static_cast<std::size_t>(m) + 1, Int{0});
    std::vector<Int> minv(static_cast<std::size_t>(m) + 1, infinity);
    std::vector<std::int32_t> p(static_cast<std::size_t>(m) + 1, 0), way(static_cast<std::size_t>(m) + 1, 0);
    std::vector<char> used(static_cast<std::size_t>(m) + 1);
    for (std::int32_t i = 1; i <= n; ++i)
    {
        p[0] = i;
        std::int32_t j0 = 0;
        std::fill(minv.begin(), minv.end(), infinity);
        std::fill(used.begin(), used.end(), char{0});
        do
        {
            used[j0] = 1;
            const std::int32_t i0 = p[j0];
            const Int ui0 = u[i0];
            Int delta = infinity;
            std::int32_t j1 = 0;
            for (std::int32_t j = 1; j <= m; ++j)
            {
                if (used[j])
                    continue;
                const Int cur = cost(i0, j) - ui0 - v[j];
                if (cur < minv[j])
                {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta)
                {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::int32_t j = 0; j <= m; ++j)
            {
                if (used[j])
                {
                    u[p[j]] += delta;
                    v[j] -= delta;
                }
                else
                {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do
        {
            const std::int32_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    return p;
}

template <typename Int>
MatchMap matchNotesIn(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift,
                      Int infinity)
{
    MatchMap match;
    if (a.empty() || b.empty())
        return match;

    // Positions grouped by pitch, each group in list order (a stable sort keeps it).
    auto byPitch = [](const std::vector<Note>& notes)
    {
        std::vector<std::int32_t> order(notes.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&notes](std::int32_t x, std::int32_t y)
                         { return notes[x].pitch < notes[y].pitch; });
        return order;
    };
    const auto rowsByPitch = byPitch(a);
    const auto colsByPitch = byPitch(b);

    // One more pair within the window outweighs any sum of distances.
    const std::int64_t closeBonus = 51 * (static_cast<std::int64_t>(a.size()) + 1);
    std::vector<std::int32_t> rowOnsets, colOnsets;
    std::size_t r = 0, c = 0;
    while (r < rowsByPitch.size())
    {
        const std::int32_t pitch = a[rowsByPitch[r]].pitch;
        std::size_t rowEnd = r;
        while (rowEnd < rowsByPitch.size() && a[rowsByPitch[rowEnd]].pitch == pitch)
            ++rowEnd;
        const std::int64_t target = std::int64_t{pitch} + shift;
        while (c < colsByPitch.size() && b[colsByPitch[c]].pitch < target)
            ++c;
        std::size_t colEnd = c;
        while (colEnd < colsByPitch.size() && b[colsByPitch[colEnd]].pitch == target)
            ++colEnd;
        if (colEnd > c)
        {
            const auto n = static_cast<std::int32_t>(rowEnd - r);
            const auto realColumns = static_cast<std::int32_t>(colEnd - c);
            const std::int32_t m = std::max(n, realColumns);
            rowOnsets.assign(1, 0);
            for (std::size_t i = r; i < rowEnd; ++i)
                rowOnsets.push_back(onsetMilliseconds(a[rowsByPitch[i]]));
            colOnsets.assign(1, 0);
            for (std::size_t j = c; j < colEnd; ++j)
                colOnsets.push_back(onsetMilliseconds(b[colsByPitch[j]]));
            auto cost = [&](std::int32_t i, std::int32_t j) -> Int
            {
                if (j > realColumns)
                    return Int{0};
                const std::int64_t d = std::abs(std::int64_t{rowOnsets[i]} - colOnsets[j]);
                return d <= matchWindowMs ? static_cast<Int>(d - closeBonus) : Int{0};
            };
            const auto owner = assignColumns<Int>(n, m, cost, infinity);
            for (std::int32_t j = 1; j <= realColumns; ++j)
            {
                if (owner[j] == 0)
                    continue;
                const std::int64_t d = std::abs(std::int64_t{rowOnsets[owner[j]]} - colOnsets[j]);
                if (d <= matchWindowMs)
                    match[rowsByPitch[r + owner[j] - 1]] = colsByPitch[c + j - 1];
            }
        }
        r = rowEnd;
    }
    return match;
}

} // namespace nurvo::engine1::detail
