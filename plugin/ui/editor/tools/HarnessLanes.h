#pragma once

#include "engine/analysis/LaneRecords.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>

// Canned analysis results for the editor harness, its benchmark and its tests: lanes with a chosen number of
// notes spread evenly over the timeline.
namespace nurvo::tools
{

struct LaneCount
{
    int notes = 0;
    bool silent = false;
};

using LaneCounts = std::array<LaneCount, 3>;

// "12,0s,30": a count per lane, "s" marking a silent lane; missing or unreadable entries count as 0.
inline LaneCounts parseLaneCounts(const std::string& text)
{
    LaneCounts counts{};
    std::stringstream stream(text);
    std::string item;
    for (std::size_t lane = 0; lane < 3 && std::getline(stream, item, ','); ++lane)
    {
        counts[lane].silent = !item.empty() && item.back() == 's';
        counts[lane].notes = std::max(0, std::atoi(item.c_str()));
    }
    return counts;
}

// The total shared 2 : 2 : 1 among Vocals, Music and Bass.
inline LaneCounts lanesOfTotal(int total)
{
    const int fifth = std::max(total, 0) / 5;
    return {{{2 * fifth, false}, {std::max(total, 0) - 3 * fifth, false}, {fifth, false}}};
}

// Notes spread evenly over `beats`, each lane in its own register; silent lanes hold none.
inline nurvo::Lanes cannedLanes(const LaneCounts& counts, double beats)
{
    static constexpr int lowest[3] = {60, 48, 28};
    static constexpr int span[3] = {12, 24, 12};
    nurvo::Lanes lanes = nurvo::makeLanes();
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        nurvo::Lane& result = lanes[lane];
        if (counts[lane].silent)
        {
            result.status = nurvo::LaneStatus::Silent;
            continue;
        }
        result.status = nurvo::LaneStatus::Done;
        const int count = counts[lane].notes;
        const double spacing = count > 0 ? beats / count : beats;
        for (int i = 0; i < count; ++i)
        {
            nurvo::Note note;
            note.start = i * spacing;
            note.length = std::max(spacing * 0.8, 1.0 / 64.0);
            note.pitch = lowest[lane] + (i * 5) % (span[lane] + 1);
            note.velocity = 0.5f + 0.4f * static_cast<float>(i % 5) / 4.0f;
            result.notes.push_back(note);
        }
    }
    return lanes;
}

} // namespace nurvo::tools
