/*
 * Reads the C11 frame maps around each note of the first list, at its own key and at the keys one
 * and two octaves away, so that a row lets the evidence for the octaves be compared.
 */
#include "engine1/decisions/features/EvidenceRows.h"

#include "engine1/decisions/features/MapWindows.h"
#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/notes/SelectionHelpers.h"

namespace nurvo::engine1
{

std::vector<std::vector<double>> evidenceRows(const C11Maps& maps, std::span<const std::vector<Note>> lists)
{
    std::vector<std::vector<double>> rows;
    if (lists.empty())
        return rows;
    rows.reserve(lists[0].size());
    for (const Note& note : lists[0])
    {
        const std::int32_t start = detail::frameOf(note.start, maps.frames);
        const std::int32_t end = detail::frameOf(note.end, maps.frames);
        std::vector<double> row(25, 0.0);
        for (std::size_t i = 0; i < shiftTable.size(); ++i)
        {
            // Map columns count from MIDI pitch 21: pitch 60 shifted by 12 reads key 51. A key
            // outside 0 to 87 leaves its values and its flag at 0.
            const std::int32_t key = note.pitch + shiftTable[i] - 21;
            if (key < 0 || key > 87)
                continue;
            row[4 * i] = detail::windowMax(maps.attackLogit, key, start - 2, start + 2);
            row[4 * i + 1] = detail::windowMean(maps.held, key, start, start + 11);
            row[4 * i + 2] = detail::windowMax(maps.end, key, end - 2, end + 2);
            // The end frame is exclusive here, unlike in windowMax and windowMean, so the window
            // holds the onset frame alone.
            const auto atOnset = frameWindow(maps.attackLogit, key, start, start + 1);
            row[4 * i + 3] = atOnset.empty() ? 0.0 : atOnset[0];
            row[20 + i] = 1.0;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace nurvo::engine1
