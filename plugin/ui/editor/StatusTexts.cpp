/*
 * Turns the records of an analysis into the short texts, the progress value and the lane heights
 * the editor shows. Nothing is remembered between calls: what changes with time comes in as an
 * argument, the clock reading for progressText and the last shown value for shownProgress. The
 * longer texts are put together from the shorter ones, so the wording of a count or of a time left
 * is decided in one place. Counts are brought into the range of an int before they are cast.
 */
#include "plugin/ui/editor/StatusTexts.h"

#include "plugin/ui/timeline/Timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::ui
{

namespace
{

constexpr std::int64_t nanosPerSecond = 1'000'000'000;

// A whole count for a text, halves away from zero; at least 1 and never beyond an int.
int wholeCount(double value)
{
    const double rounded = std::round(value);
    // Written as a negation so that NaN gives 1 as well.
    if (!(rounded >= 1.0))
        return 1;
    // The limit is tested before the cast, which is undefined for a double beyond an int.
    return rounded >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(rounded);
}

// A silent lane adds nothing to the summary even if its list holds notes, just as laneStatusText
// calls it "no notes" without looking at the list.
bool counts(const nurvo::Lane& lane)
{
    return lane.status != nurvo::LaneStatus::Silent;
}

} // namespace

std::string countText(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string downloadText(std::int64_t bytes)
{
    // Whole mebibytes, rounded down: 188,743,680 bytes give 180, and a size of zero or below gives
    // 1.
    const std::int64_t megabytes = std::max<std::int64_t>(1, bytes / 1'048'576);
    return "Downloading the Nurvo engine, " + std::to_string(megabytes) + " MB, once";
}

std::string laneStatusText(const nurvo::Lane& lane)
{
    switch (lane.status)
    {
    case nurvo::LaneStatus::Waiting:
        return "waiting";
    case nurvo::LaneStatus::FindingNotes:
        return "finding notes";
    case nurvo::LaneStatus::Silent:
        return "no notes";
    default:
        break;
    }
    if (lane.notes.empty())
        return "no notes";
    return countText(static_cast<int>(std::min<std::size_t>(lane.notes.size(), std::numeric_limits<int>::max())),
                     "note", "notes");
}

std::string sessionSummary(const nurvo::SessionSnapshot& snapshot)
{
    // The negated comparison also turns away a length that is NaN.
    if (snapshot.waveMax.empty() || !(snapshot.seconds > 0.0))
        return "";
    const int bars = nurvo::edit::barCount(snapshot.seconds, snapshot.bpm, snapshot.leadBeats);
    std::string text = countText(bars, "bar", "bars");
    if (snapshot.status != nurvo::SessionStatus::Ready)
        return text;
    // A part is a lane with at least one note: lanes of 100, 48 and 0 notes give 2 parts and 148
    // notes.
    int parts = 0;
    std::size_t notes = 0;
    for (const nurvo::Lane& lane : snapshot.lanes)
    {
        if (!counts(lane))
            continue;
        notes += lane.notes.size();
        if (!lane.notes.empty())
            ++parts;
    }
    const int noteCount = static_cast<int>(std::min<std::size_t>(notes, std::numeric_limits<int>::max()));
    return text + " \u00b7 " + countText(parts, "part", "parts") + " \u00b7 " + countText(noteCount, "note", "notes");
}

std::string remainingText(double seconds)
{
    // An estimate of no finite size says nothing: show nothing rather than a number.
    if (!std::isfinite(seconds) || seconds < 0.0)
        return "";
    // From 59.5 the seconds would round to 60, so minutes take over: 59.4 gives 59 seconds, 59.5
    // gives 1 minute and 90 gives 2 minutes.
    if (seconds < 59.5)
        return "About " + countText(wholeCount(seconds), "second", "seconds") + " left";
    return "About " + countText(wholeCount(seconds / 60.0), "minute", "minutes") + " left";
}

std::string progressText(const nurvo::SessionSnapshot& snapshot, std::int64_t now)
{
    // A fraction of 0 or more means a download, which goes before the other texts.
    if (snapshot.downloadFraction >= 0.0f)
        return downloadText(snapshot.downloadBytes);
    if (!snapshot.single || snapshot.analysisStart == 0)
        return remainingText(snapshot.remainingSeconds);

    const std::int64_t start = snapshot.analysisStart;
    // The difference of two clock readings always fits in 64 unsigned bits.
    const std::uint64_t elapsed =
        now > start ? static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(start) : 0;
    // Minutes are not split into hours: 65 s gives "1:05" and 3600 s gives "60:00".
    const std::uint64_t minutes = elapsed / (60 * static_cast<std::uint64_t>(nanosPerSecond));
    const std::uint64_t secondsPart = elapsed / static_cast<std::uint64_t>(nanosPerSecond) - minutes * 60;
    std::string text =
        "Elapsed " + std::to_string(minutes) + (secondsPart < 10 ? ":0" : ":") + std::to_string(secondsPart);
    // The estimate dates from the last progress, so the time since then comes off: 20 s reported 5
    // s ago leaves 15. A reading from before the start is ignored, and an estimate that has run
    // out leaves the elapsed time alone.
    if (snapshot.lastProgressAt >= start)
    {
        const double sinceProgress =
            (static_cast<double>(now) - static_cast<double>(snapshot.lastProgressAt)) / 1e9;
        const double left = snapshot.remainingSeconds - sinceProgress;
        if (left > 0.0 && std::isfinite(left) && snapshot.notesProgress < 1.0f)
            text += "   " + remainingText(left);
    }
    return text;
}

float shownProgress(const nurvo::SessionSnapshot& snapshot, float shown)
{
    const bool creeping = snapshot.single && snapshot.status == nurvo::SessionStatus::Analysing
                          && snapshot.downloadFraction < 0.0f;
    if (!creeping)
        return snapshot.notesProgress;
    // From 0.10 towards 0.90 the next value is 0.13. A progress below the shown value is taken at
    // once, so the bar can fall without creeping.
    return std::min(shown + 0.03f, snapshot.notesProgress);
}

const char* modeSentence(bool oneInstrument)
{
    return oneInstrument ? "Nurvo turns your audio into MIDI." : "Nurvo splits your audio into three MIDI parts.";
}

std::array<float, 3> splitHeights(const bool visible[3], const float heights[3])
{
    const float total = heights[0] + heights[1] + heights[2];
    float visibleSum = 0.0f;
    int last = -1;
    for (int i = 0; i < 3; ++i)
        if (visible[i])
        {
            visibleSum += heights[i];
            last = i;
        }
    // With no visible lane, or no height to share by, the heights go back unchanged.
    if (last < 0 || !(visibleSum > 0.0f))
        return {heights[0], heights[1], heights[2]};

    std::array<float, 3> shared{};
    float given = 0.0f;
    for (int i = 0; i < last; ++i)
        if (visible[i])
        {
            shared[static_cast<std::size_t>(i)] = std::round(total * heights[i] / visibleSum);
            given += shared[static_cast<std::size_t>(i)];
        }
    // Taking what is left keeps the sum at the total: heights 100, 100 and 101 with the middle
    // lane hidden give 150, 0 and 151.
    shared[static_cast<std::size_t>(last)] = total - given;
    return shared;
}

} // namespace nurvo::ui
