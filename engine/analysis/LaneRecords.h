#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace nurvo
{

// State of one lane.
enum class LaneStatus : std::uint32_t
{
    Waiting = 0,
    FindingNotes = 1,
    Done = 2,
    Silent = 3,
};

// One note of a lane, in beats from the start of the timeline (the lead-in included).
struct Note
{
    double start = 0.0;
    double length = 0.0;
    std::int32_t pitch = 0;
    float velocity = 0.0f; // 0 to 1
    bool active = true;
    bool selected = false; // decoding leaves it false; the editor copies its selection into it
};

// One analysed part as the editor sees it.
struct Lane
{
    std::int32_t part = 0; // 0 Vocals, 1 Music, 2 Bass; lane i always holds part i
    LaneStatus status = LaneStatus::Waiting;
    std::vector<Note> notes;
    bool tracked = false; // notes taken from the pitch-tracked vocal notes
    std::optional<std::vector<double>> modelLengths; // only on a tracked Vocals lane: map note lengths, beats
};

using Lanes = std::array<Lane, 3>;

// Three waiting lanes holding parts 0, 1 and 2.
inline Lanes makeLanes()
{
    Lanes lanes;
    for (int i = 0; i < 3; ++i)
        lanes[static_cast<std::size_t>(i)].part = i;
    return lanes;
}

} // namespace nurvo
