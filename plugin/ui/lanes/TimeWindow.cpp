/*
 * Derives the beat window from a session snapshot and compares two windows field by field.
 */
#include "plugin/ui/lanes/TimeWindow.h"

#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>

namespace nurvo::ui
{

bool sameWindow(const TimeWindow& a, const TimeWindow& b)
{
    return a.start == b.start && a.length == b.length && a.audioBeats == b.audioBeats &&
           a.leadBeats == b.leadBeats;
}

TimeWindow barGridFor(const nurvo::SessionSnapshot& snapshot)
{
    const double lead = std::max(snapshot.leadBeats, 0.0);
    // An edit view without a positive length falls through to the whole timeline.
    if (snapshot.editView && snapshot.viewLength > 0.0)
        return {snapshot.viewStart, snapshot.viewLength, snapshot.audioBeats, lead};
    const double timelineBeats =
        nurvo::edit::barCount(snapshot.seconds, snapshot.bpm, snapshot.leadBeats) * 4.0;
    const double audio = nurvo::edit::audioBeats(snapshot.seconds, snapshot.bpm);
    // When the audio length is not above 0, the timeline's length stands in: 8 bars give 8 * 4 =
    // 32 beats for both.
    return {0.0, timelineBeats, audio > 0.0 ? audio : timelineBeats, lead};
}

} // namespace nurvo::ui
