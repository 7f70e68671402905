#pragma once

#include "engine/analysis/LaneRecords.h"

#include <algorithm>
#include <random>

namespace nurvo::bench
{

// `count` notes of 0.1 to 1 beat on pitches 48 to 84, starting anywhere in the first `beats` beats, sorted.
inline nurvo::Lane randomLane(std::size_t count, double beats, std::mt19937& random, int part = 0)
{
    std::uniform_real_distribution<double> start(0.0, beats);
    std::uniform_real_distribution<double> length(0.1, 1.0);
    std::uniform_int_distribution<int> pitch(48, 84);
    nurvo::Lane lane;
    lane.part = part;
    lane.status = nurvo::LaneStatus::Done;
    lane.notes.resize(count);
    for (nurvo::Note& note : lane.notes)
        note = {start(random), length(random), pitch(random), 0.7f, true, false};
    std::sort(lane.notes.begin(), lane.notes.end(),
              [](const nurvo::Note& a, const nurvo::Note& b) { return a.start < b.start; });
    return lane;
}

} // namespace nurvo::bench
