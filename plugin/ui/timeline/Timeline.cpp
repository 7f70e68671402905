/*
 * Turns audio length and notes into the numbers a timeline is laid out with: beats, whole bars of
 * four beats, the span of pitches to show for a lane, and how many bars lie between labels. The
 * functions keep no state and replace unusable input with defaults.
 */
#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::edit
{
namespace
{

// NaN also fails this comparison and gets 120.
double tempoOrDefault(double bpm)
{
    return bpm > 0.0 ? bpm : 120.0;
}

} // namespace

double audioBeats(double seconds, double bpm)
{
    return std::max(seconds, 0.0) * tempoOrDefault(bpm) / 60.0;
}

int barCount(double seconds, double bpm, double leadBeats)
{
    // The small slack keeps rounding errors from adding a bar: 8 seconds at 120 make 16 beats,
    // which must stay 4 bars.
    const double bars = std::ceil((audioBeats(seconds, bpm) + std::max(leadBeats, 0.0)) * 0.25 - 1e-6);
    // A length that is not a number or infinite has no bars to count; only a finite count fits an int.
    if (!std::isfinite(bars) || bars < 1.0)
        return 1;
    return bars >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : static_cast<int>(bars);
}

std::pair<int, int> pitchRange(const nurvo::Lane& lane)
{
    if (lane.notes.empty())
    {
        if (lane.part == 0)
            return {60, 76};
        if (lane.part == 1)
            return {50, 84};
        return {27, 50};
    }
    int lo = lane.notes.front().pitch;
    int hi = lo;
    for (const nurvo::Note& note : lane.notes)
    {
        lo = std::min(lo, note.pitch);
        hi = std::max(hi, note.pitch);
    }
    int low = lo - 2;
    int high = hi + 2;
    const int minimumWidth = lane.part == 1 ? 24 : 16;
    if (high - low < minimumWidth)
    {
        // An odd remainder goes to the top: pitches 60 to 61 in part 0 give 58 to 63, then 53 to
        // 69.
        const int missing = minimumWidth - (high - low);
        low -= missing / 2;
        high += missing - missing / 2;
    }
    // Shifting both ends keeps the width.
    if (low < 21)
    {
        high += 21 - low;
        low = 21;
    }
    if (high > 108)
    {
        low -= high - 108;
        high = 108;
    }
    low = std::clamp(low, 21, 108);
    high = std::max(high, 21);
    return {low, high};
}

} // namespace nurvo::edit

namespace nurvo::ui
{

int barLabelStep(int bars, float width)
{
    const float widthPerBar = width / static_cast<float>(std::max(bars, 1));
    // With 100 bars across 800 pixels, step 4 gives 32 and step 8 gives 64, so 8 is chosen.
    for (int step = 1; step <= 8; step *= 2)
        if (widthPerBar * static_cast<float>(step) >= 40.0f)
            return step;
    return 16;
}

} // namespace nurvo::ui
