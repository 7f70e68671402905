#pragma once

#include "plugin/engine/SessionRecords.h"

namespace nurvo::ui
{

// The beats a strip shows, shared by every strip of the timeline.
struct TimeWindow
{
    double start = 0.0;
    double length = 32.0;
    double audioBeats = 32.0; // the length of the file's audio
    double leadBeats = 0.0;   // silence before the audio starts
};

struct Playhead
{
    double beat = -1.0; // negative: no playhead
    float alpha = 0.0f;
};

// All four values equal (a window that is not a number equals nothing, so it is always taken again).
bool sameWindow(const TimeWindow& a, const TimeWindow& b);

// The window of the editing model's view when the snapshot carries one, else the whole timeline.
TimeWindow barGridFor(const nurvo::SessionSnapshot& snapshot);

} // namespace nurvo::ui
