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
inline constexpr std::size_t largestCheckedCluster = 48; // rows and columns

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

// One pitch's assignment over the whole pitch: rowOnsets and colOnsets hold the whole-millisecond onsets of
// its rows and real columns from index 1 on. Returns the owner row of every column (0: none), as
// assignColumns does.
template <typename Int>
std::vector<std::int32_t> wholePitchOwners(const std::vector<std::int32_t>& rowOnsets,
                                           const std::vector<std::int32_t>& colOnsets,
                                           std::int64_t closeBonus, Int infinity)
{
    const auto n = static_cast<std::int32_t>(rowOnsets.size() - 1);
    const auto realColumns = static_cast<std::int32_t>(colOnsets.size() - 1);
    auto cost = [&](std::int32_t i, std::int32_t j) -> Int
    {
        if (j > realColumns)
            return Int{0};
        const std::int64_t d = std::abs(std::int64_t{rowOnsets[i]} - colOnsets[j]);
        return d <= matchWindowMs ? static_cast<Int>(d - closeBonus) : Int{0};
    };
    return assignColumns<Int>(n, std::max(n, realColumns), cost, infinity);
}

// The notes of one pitch split into clusters: rows and columns linked by onsets at most the window apart,
// directly or through other notes. Returns a cluster number for every row (from index 1 on) and, after
// them, for every real column; a note that pairs with none is a cluster of its own.
inline std::vector<std::int32_t> pairingClusters(const std::vector<std::int32_t>& rowOnsets,
                                                 const std::vector<std::int32_t>& colOnsets)
{
    const auto n = static_cast<std::int32_t>(rowOnsets.size() - 1);
    const auto m = static_cast<std::int32_t>(colOnsets.size() - 1);
    std::vector<std::int32_t> parent(static_cast<std::size_t>(n + m));
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](std::int32_t x)
    {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    const auto join = [&](std::int32_t x, std::int32_t y) { parent[root(x)] = root(y); };
    std::vector<std::int32_t> rows(static_cast<std::size_t>(n)), cols(static_cast<std::size_t>(m));
    std::iota(rows.begin(), rows.end(), 1);
    std::iota(cols.begin(), cols.end(), 1);
    std::sort(rows.begin(), rows.end(),
              [&](std::int32_t x, std::int32_t y) { return rowOnsets[x] < rowOnsets[y]; });
    std::sort(cols.begin(), cols.end(),
              [&](std::int32_t x, std::int32_t y) { return colOnsets[x] < colOnsets[y]; });
    // The columns within the window of a row are consecutive in onset order, and the window moves up with the
    // rows: each row joins the first column of its window, and neighbouring columns inside a window are
    // joined once.
    std::size_t low = 0, high = 0, chainedTo = 0;
    for (const std::int32_t row : rows)
    {
        const std::int64_t onset = rowOnsets[row];
        while (low < cols.size() && colOnsets[cols[low]] < onset - matchWindowMs)
            ++low;
        high = std::max(high, low);
        while (high < cols.size() && colOnsets[cols[high]] <= onset + matchWindowMs)
            ++high;
        if (low == high)
            continue;
        join(row - 1, n + cols[low] - 1);
        for (std::size_t k = std::max(low, chainedTo); k + 1 < high; ++k)
            join(n + cols[k] - 1, n + cols[k + 1] - 1);
        chainedTo = std::max(chainedTo, high - 1);
    }
    std::vector<std::int32_t> cluster(static_cast<std::size_t>(n + m));
    for (std::int32_t x = 0; x < n + m; ++x)
        cluster[x] = root(x);
    return cluster;
}

// The same owners as wholePitchOwners for the close pairs, found cluster by cluster. Notes of different
// clusters never pair, so the best assignments of the whole pitch are exactly the combinations of each
// cluster's best ones; where every cluster has one best set of close pairs, that is what the assignment of
// the whole pitch returns. When some cluster has several, the whole pitch is solved as one, so that its
// choice among them stands.
template <typename Int>
std::vector<std::int32_t> clusteredOwners(const std::vector<std::int32_t>& rowOnsets,
                                          const std::vector<std::int32_t>& colOnsets, std::int64_t closeBonus,
                                          Int infinity)
{
    const auto n = static_cast<std::int32_t>(rowOnsets.size() - 1);
    const auto m = static_cast<std::int32_t>(colOnsets.size() - 1);
    const std::vector<std::int32_t> cluster = pairingClusters(rowOnsets, colOnsets);
    // Members of each cluster, rows and columns in their order.
    std::vector<std::vector<std::int32_t>> clusterRows(static_cast<std::size_t>(n + m)),
        clusterCols(static_cast<std::size_t>(n + m));
    for (std::int32_t i = 1; i <= n; ++i)
        clusterRows[cluster[i - 1]].push_back(i);
    for (std::int32_t j = 1; j <= m; ++j)
        clusterCols[cluster[n + j - 1]].push_back(j);

    std::vector<std::int32_t> owners(static_cast<std::size_t>(std::max(n, m)) + 1, 0);
    std::vector<std::int32_t> subRows, subCols;
    for (std::size_t c = 0; c < clusterRows.size(); ++c)
    {
        const auto& rows = clusterRows[c];
        const auto& cols = clusterCols[c];
        if (rows.empty() || cols.empty())
            continue;
        if (rows.size() == 1 && cols.size() == 1)
        {
            owners[cols[0]] = rows[0];
            continue;
        }
        // Checking a large cluster's choice would cost more than solving the pitch at once.
        if (rows.size() + cols.size() > largestCheckedCluster)
            return wholePitchOwners<Int>(rowOnsets, colOnsets, closeBonus, infinity);
        subRows.assign(1, 0);
        for (const std::int32_t i : rows)
            subRows.push_back(rowOnsets[i]);
        subCols.assign(1, 0);
        for (const std::int32_t j : cols)
            subCols.push_back(colOnsets[j]);
        const auto best = wholePitchOwners<Int>(subRows, subCols, closeBonus, infinity);
        // The best set is the only one when dropping any of its close pairs makes every assignment worse:
        // another best set would miss one of them.
        std::vector<std::pair<std::int32_t, std::int32_t>> chosen;
        std::int64_t bestCost = 0;
        for (std::size_t j = 1; j <= cols.size(); ++j)
            if (best[j] != 0)
            {
                const std::int64_t d = std::abs(std::int64_t{subRows[best[j]]} - subCols[j]);
                if (d <= matchWindowMs)
                {
                    chosen.emplace_back(best[j], static_cast<std::int32_t>(j));
                    bestCost += d - closeBonus;
                }
            }
        for (const auto& [row, col] : chosen)
        {
            const auto subN = static_cast<std::int32_t>(rows.size());
            const auto subM = static_cast<std::int32_t>(cols.size());
            auto cost = [&, row = row, col = col](std::int32_t i, std::int32_t j) -> Int
            {
                if (j > subM || (i == row && j == col))
                    return Int{0};
                const std::int64_t d = std::abs(std::int64_t{subRows[i]} - subCols[j]);
                return d <= matchWindowMs ? static_cast<Int>(d - closeBonus) : Int{0};
            };
            const auto other = assignColumns<Int>(subN, std::max(subN, subM), cost, infinity);
            std::int64_t otherCost = 0;
            for (std::int32_t j = 1; j <= subM; ++j)
                if (other[j] != 0 && !(other[j] == row && j == col))
                {
                    const std::int64_t d = std::abs(std::int64_t{subRows[other[j]]} - subCols[j]);
                    if (d <= matchWindowMs)
                        otherCost += d - closeBonus;
                }
            if (otherCost <= bestCost)
                return wholePitchOwners<Int>(rowOnsets, colOnsets, closeBonus, infinity);
        }
        for (const auto& [row, col] : chosen)
            owners[cols[col - 1]] = rows[row - 1];
    }
    return owners;
}

// The pairs of matchNotes: per pitch of A, the close pairs of the optimal assignment, found cluster by
// cluster (clustered) or over the whole pitch at once; the two give the same pairs.
template <typename Int>
MatchMap matchNotesIn(const std::vector<Note>& a, const std::vector<Note>& b, std::int32_t shift,
                      Int infinity, bool clustered = false)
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
            rowOnsets.assign(1, 0);
            for (std::size_t i = r; i < rowEnd; ++i)
                rowOnsets.push_back(onsetMilliseconds(a[rowsByPitch[i]]));
            colOnsets.assign(1, 0);
            for (std::size_t j = c; j < colEnd; ++j)
                colOnsets.push_back(onsetMilliseconds(b[colsByPitch[j]]));
            const auto owner = clustered ? clusteredOwners<Int>(rowOnsets, colOnsets, closeBonus, infinity)
                                         : wholePitchOwners<Int>(rowOnsets, colOnsets, closeBonus, infinity);
            const auto realColumns = static_cast<std::int32_t>(colEnd - c);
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
