/*
 * Decides for each removed note of a level whether a tree table brings it back. Every removed note
 * is turned into one feature row, measured against the notes that stayed, and the table's first
 * output is compared with 0.6. Decisions don't see each other: a note given back is not added to
 * the kept list for the next one, which is why they can run on several threads.
 */
#include "engine1/decisions/selection/ChordTree.h"

#include "engine/analysis/SharedWork.h"
#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/features/ChordContext.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace nurvo::engine1
{

namespace
{

// The removed note at `position`, moved by `shift`, when the table gives it back.
std::optional<Note> givenBackNote(const TreeTable& table, const std::vector<Note>& level,
                                  const std::vector<Note>& kept, std::int32_t position,
                                  const std::vector<double>& pulseAll, const std::vector<double>& guard,
                                  std::int32_t shift)
{
    const Note& note = level.at(static_cast<std::size_t>(position));
    double same = 0.0, near = 0.0, inside = 0.0;
    double nearestOnset = INFINITY, nearestEnd = INFINITY;
    for (const Note& other : kept)
    {
        if (other.pitch == note.pitch)
        {
            same += 1.0;
            nearestOnset = std::min(nearestOnset, std::abs(other.start - note.start));
            // This is the distance from the other note's end to this note's start, so a repeat
            // struck just after a release gives a small value.
            nearestEnd = std::min(nearestEnd, std::abs(other.end - note.start));
            if (note.start > other.start && note.start < other.end)
                inside += 1.0;
        }
        else if (std::abs(other.start - note.start) <= 0.06)
            near += 1.0;
    }
    // Without a kept note of this pitch both distances would stay infinite, so they become 10 s.
    // Real distances are not capped at that value.
    if (same == 0.0)
        nearestOnset = nearestEnd = 10.0;
    // The table reads its inputs by place, so the order of these eight values and of the chord
    // context after them must stay as it is.
    std::vector<double> row{pulseAll.at(static_cast<std::size_t>(position)),
                            guard.at(static_cast<std::size_t>(position)),
                            note.end - note.start,
                            same,
                            near,
                            nearestOnset,
                            nearestEnd,
                            inside};
    const std::vector<double> context = chordContext(kept, note);
    row.insert(row.end(), context.begin(), context.end());
    // The shift touches the returned pitch only; all features above compare unshifted pitches
    // within the level.
    const std::int32_t pitch = note.pitch + shift;
    if (table.evaluate(row).at(0) >= 0.6 && isOnKeyboard(pitch))
        return Note{note.start, note.end, pitch};
    return std::nullopt;
}

} // namespace

std::vector<Note> chordTree(const std::filesystem::path& folder, const std::vector<Note>& level,
                            const IndexSet& removed, const std::vector<double>& pulseAll,
                            const std::vector<double>& guard, std::int32_t shift, int threads)
{
    std::vector<Note> givenBack;
    if (removed.empty())
        return givenBack;
    const std::vector<Note> kept = removeIndices(level, removed);
    const TreeTable table = TreeTable::load(folder / "chords.tree");
    const std::vector<std::int32_t> positions(removed.begin(), removed.end());
    // Each task writes only the slot of its own removed note, so no lock is needed and the output
    // order does not depend on which thread finishes first.
    std::vector<std::optional<Note>> decisions(positions.size());
    shareWork(positions.size(), threads,
              [&](int, std::size_t i)
              { decisions[i] = givenBackNote(table, level, kept, positions[i], pulseAll, guard, shift); });
    for (const auto& note : decisions)
        if (note)
            givenBack.push_back(*note);
    return givenBack;
}

} // namespace nurvo::engine1
