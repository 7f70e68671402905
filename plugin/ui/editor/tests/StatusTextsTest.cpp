/*
 * Checks the editor's wording and small layout sums by calling free functions with literal inputs
 * and comparing exact results. Lanes and snapshots are built by hand, and the clock is passed in
 * as a number, so no case depends on real time or on the order of the tests. Many tables feed in
 * NaN, infinities, negative and huge values to pin down what is shown then. The last test measures
 * text, so it starts the framework first.
 */
#include "plugin/ui/editor/StatusTexts.h"
#include "plugin/ui/editor/TextMeasure.h"
#include "plugin/ui/lanes/PercentText.h"
#include "plugin/ui/timeline/Timeline.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

namespace nurvo::ui
{
namespace
{

constexpr double infinity = std::numeric_limits<double>::infinity();
// std::nan is not constexpr, so this one is a plain const.
const double notANumber = std::nan("");
// Snapshot times and the clock given to progressText are whole nanoseconds: 165 * second is 165 s.
constexpr std::int64_t second = 1'000'000'000;

// Note i starts at i with a pitch cycling through 60 to 64, so note 7 has pitch 62. The status is
// set apart from the notes, which allows a waiting lane that already holds some.
nurvo::Lane laneWith(int part, nurvo::LaneStatus status, int notes)
{
    nurvo::Lane lane;
    lane.part = part;
    lane.status = status;
    for (int i = 0; i < notes; ++i)
        lane.notes.push_back({static_cast<double>(i), 0.5, 60 + i % 5, 0.8f, true, false});
    return lane;
}

nurvo::SessionSnapshot withWave(nurvo::SessionStatus status, double seconds)
{
    nurvo::SessionSnapshot snapshot;
    snapshot.status = status;
    snapshot.seconds = seconds;
    // One minimum and one maximum make a wave that is not empty; lanes and progress fields keep
    // their defaults until a test sets them.
    snapshot.waveMin = {-0.1f};
    snapshot.waveMax = {0.1f};
    return snapshot;
}

TEST(StatusTexts, NumbersAndWords)
{
    // The singular is for exactly 1; both 0 and -1 take the plural.
    EXPECT_EQ(countText(1, "note", "notes"), "1 note");
    EXPECT_EQ(countText(0, "note", "notes"), "0 notes");
    EXPECT_EQ(countText(-1, "note", "notes"), "-1 notes");

    // Seconds are rounded first and then choose the unit: 59.4 stays at 59 seconds, while 59.5
    // becomes 60 and reads as 1 minute. Minutes round too: 89 / 60 gives 1, and 90 / 60 = 1.5
    // gives 2. A rest of 0.2 is raised to 1 second, negative or non-finite values give no text,
    // and 1e300 stops at the largest int.
    const struct
    {
        double seconds;
        const char* text;
    } remaining[] = {
        {59.4, "About 59 seconds left"}, {59.5, "About 1 minute left"}, {0.2, "About 1 second left"},
        {89.0, "About 1 minute left"},   {90.0, "About 2 minutes left"}, {-1.0, ""},
        {notANumber, ""},                {infinity, ""},                 {-infinity, ""},
        {1e300, "About 2147483647 minutes left"},
    };
    for (const auto& c : remaining)
        EXPECT_EQ(remainingText(c.seconds), c.text) << c.seconds;

    // One MB is 1,048,576 bytes here, so 5,242,880 bytes are 5 MB; an unknown or zero size still
    // reads as 1 MB.
    EXPECT_EQ(downloadText(0), "Downloading the Nurvo engine, 1 MB, once");
    EXPECT_EQ(downloadText(1'048'575), "Downloading the Nurvo engine, 1 MB, once");
    EXPECT_EQ(downloadText(5'242'880), "Downloading the Nurvo engine, 5 MB, once");
    EXPECT_EQ(downloadText(180LL * 1'048'576), "Downloading the Nurvo engine, 180 MB, once");

    EXPECT_EQ(percentText(0.0f), "0 %");
    EXPECT_EQ(percentText(0.424f), "42 %");
    EXPECT_EQ(percentText(1.7f), "100 %");

    // At 120 BPM, 4 s are 8 beats, or 2 bars; an excess of 0.00000005 s does not start a third. A
    // lead of 2 turns the 4 bars of 8 s into 5, and a tempo of 0 gives the same 4 bars as 120.
    // Zero length or any non-finite argument gives 1 bar, and 1e300 s stops at the largest int.
    const struct
    {
        double seconds, bpm, lead;
        int bars;
    } bars[] = {
        {0.0, 120.0, 0.0, 1},       {4.0, 120.0, 0.0, 2},      {4.00000005, 120.0, 0.0, 2},
        {8.0, 120.0, 2.0, 5},       {8.0, 0.0, 0.0, 4},        {notANumber, 120.0, 0.0, 1},
        {infinity, 120.0, 0.0, 1},  {8.0, infinity, 0.0, 1},   {8.0, 120.0, notANumber, 1},
        {-infinity, 120.0, 0.0, 1}, {1e300, 120.0, 0.0, std::numeric_limits<int>::max()},
    };
    for (const auto& c : bars)
        EXPECT_EQ(edit::barCount(c.seconds, c.bpm, c.lead), c.bars) << c.seconds << " s, " << c.bpm << " BPM";

    // 100 bars over 800 units leave 8 units a bar, so a label at each eighth bar has 64 units. No
    // bars still give a step of 1, not 0.
    EXPECT_EQ(barLabelStep(100, 800.0f), 8);
    EXPECT_EQ(barLabelStep(0, 800.0f), 1);
}

TEST(StatusTexts, LanesSummaryAndHeights)
{
    // Each lane that is not Done holds three notes to show that its status word wins over the
    // count. Done without notes reads the same as Silent.
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::Waiting, 3)), "waiting");
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::FindingNotes, 3)), "finding notes");
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::Silent, 3)), "no notes");
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::Done, 0)), "no notes");
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::Done, 1)), "1 note");
    EXPECT_EQ(laneStatusText(laneWith(0, nurvo::LaneStatus::Done, 12)), "12 notes");

    auto ready = withWave(nurvo::SessionStatus::Ready, 24.0); // 48 beats: 12 bars
    // The middle lane is Done but empty, so it is no part: 2 parts with 100 + 48 = 148 notes.
    ready.lanes = {laneWith(0, nurvo::LaneStatus::Done, 100), laneWith(1, nurvo::LaneStatus::Done, 0),
                   laneWith(2, nurvo::LaneStatus::Done, 48)};
    EXPECT_EQ(sessionSummary(ready), "12 bars \u00b7 2 parts \u00b7 148 notes");
    ready.lanes[2].status = nurvo::LaneStatus::Silent; // a silent lane's notes count nowhere
    EXPECT_EQ(sessionSummary(ready), "12 bars \u00b7 1 part \u00b7 100 notes");
    for (auto& lane : ready.lanes)
        lane.status = nurvo::LaneStatus::Silent;
    EXPECT_EQ(sessionSummary(ready), "12 bars \u00b7 0 parts \u00b7 0 notes");
    // Before Ready the summary stops at the bars, and without a usable length it is empty even
    // when Ready.
    EXPECT_EQ(sessionSummary(withWave(nurvo::SessionStatus::Analysing, 24.0)), "12 bars");
    EXPECT_EQ(sessionSummary(withWave(nurvo::SessionStatus::Ready, 0.0)), "");
    EXPECT_EQ(sessionSummary(withWave(nurvo::SessionStatus::Ready, notANumber)), "");
    EXPECT_EQ(sessionSummary(nurvo::SessionSnapshot{}), "");

    // The sum of all three heights is shared among the visible lanes in proportion to their own.
    // In the first row 200 is split 100 to 50, giving 133 and 67 after rounding, and the hidden
    // lane gets 0. With no visible height to divide by, the heights come back unchanged.
    const struct
    {
        bool visible[3];
        float heights[3];
        std::array<float, 3> shared;
    } splits[] = {
        {{true, false, true}, {100, 50, 50}, {133, 0, 67}},
        {{true, false, true}, {110, 204, 110}, {212, 0, 212}},
        {{false, false, false}, {110, 204, 110}, {110, 204, 110}},
        {{false, true, false}, {110, 204, 110}, {0, 424, 0}},
        {{true, true, true}, {110, 204, 110}, {110, 204, 110}},
        {{true, false, false}, {0, 5, 5}, {0, 5, 5}}, // nothing visible to share with
    };
    for (const auto& c : splits)
        EXPECT_EQ(splitHeights(c.visible, c.heights), c.shared);

    // An empty lane gets a fixed range for its part. A single note is centred in a span of 16, or
    // 24 for part 1: 60 gives 52 to 68, or 48 to 72. The span slides rather than shrinks at the
    // limits 21 and 108, so 21 gives 21 to 37.
    const struct
    {
        int part;
        std::vector<int> pitches;
        std::pair<int, int> range;
    } ranges[] = {
        {0, {}, {60, 76}}, {1, {}, {50, 84}}, {2, {}, {27, 50}},
        {0, {60}, {52, 68}}, {1, {60}, {48, 72}}, {2, {21}, {21, 37}}, {0, {108}, {92, 108}},
    };
    for (const auto& c : ranges)
    {
        nurvo::Lane lane;
        lane.part = c.part;
        for (int pitch : c.pitches)
            lane.notes.push_back({0.0, 1.0, pitch, 0.5f, true, false});
        EXPECT_EQ(edit::pitchRange(lane), c.range) << "part " << c.part;
    }
}

TEST(StatusTexts, ProgressLineAndCreep)
{
    nurvo::SessionSnapshot working = withWave(nurvo::SessionStatus::Analysing, 30.0);
    working.remainingSeconds = 40.0;
    EXPECT_EQ(progressText(working, 0), "About 40 seconds left");
    working.remainingSeconds = notANumber;
    EXPECT_EQ(progressText(working, 0), "");

    working.downloadFraction = 0.3f;
    working.downloadBytes = 180LL * 1'048'576;
    EXPECT_EQ(progressText(working, 0), "Downloading the Nurvo engine, 180 MB, once");

    nurvo::SessionSnapshot single = working;
    // The copy still carries the 0.3 download fraction, which would keep the download line up; -1
    // means no download.
    single.downloadFraction = -1.0f;
    single.single = true;
    single.analysisStart = 100 * second;
    single.lastProgressAt = 150 * second;
    single.remainingSeconds = 50.0;
    single.notesProgress = 0.5f;
    // Elapsed is 165 - 100 = 65 s. The estimate of 50 s dates from 150 s, so 15 s are taken off
    // it, leaving 35. At 100.5 s the same sum gives 50 + 49.5 = 99.5 s, which rounds to 2 minutes.
    EXPECT_EQ(progressText(single, 165 * second), "Elapsed 1:05   About 35 seconds left");
    EXPECT_EQ(progressText(single, 100 * second + second / 2), "Elapsed 0:00   About 2 minutes left");
    EXPECT_EQ(progressText(single, 90 * second), "Elapsed 0:00   About 2 minutes left"); // a clock behind the start
    EXPECT_EQ(progressText(single, 250 * second), "Elapsed 2:30"); // the estimate has run out
    // An infinite estimate, finished notes or a missing progress time each drop the estimate but
    // keep the elapsed time.
    single.remainingSeconds = infinity;
    EXPECT_EQ(progressText(single, 165 * second), "Elapsed 1:05");
    single.remainingSeconds = 50.0;
    single.notesProgress = 1.0f;
    EXPECT_EQ(progressText(single, 165 * second), "Elapsed 1:05");
    single.lastProgressAt = 0; // no progress since this analysis began
    single.notesProgress = 0.5f;
    EXPECT_EQ(progressText(single, 165 * second), "Elapsed 1:05");
    // Without a start time there is no elapsed part, and the 50 s are shown as they stand, not
    // counted down.
    single.analysisStart = 0;
    EXPECT_EQ(progressText(single, 165 * second), "About 50 seconds left");

    nurvo::SessionSnapshot creeping = withWave(nurvo::SessionStatus::Analysing, 30.0);
    creeping.single = true;
    creeping.notesProgress = 0.5f;
    // The second argument is the value shown before. It rises by 0.03 a call and stops at the real
    // progress, so 0.49 goes to 0.5 and not 0.52.
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.1f), 0.13f);
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.49f), 0.5f);
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.8f), 0.5f); // drops at once
    // Creeping needs a single analysis, no download and the Analysing status. Each condition is
    // broken on its own, and the real 0.5 then shows at once.
    creeping.downloadFraction = 0.2f;
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.1f), 0.5f);
    creeping.downloadFraction = -1.0f;
    creeping.single = false;
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.1f), 0.5f);
    creeping.single = true;
    creeping.status = nurvo::SessionStatus::Ready;
    EXPECT_FLOAT_EQ(shownProgress(creeping, 0.1f), 0.5f);
}

TEST(StatusTexts, DropPanelLinesBreakAt420UnitsAndMeasureKeysNameTheFont)
{
    // Declared before the measure, so the framework outlives it.
    const juce::ScopedJuceInitialiser_GUI framework;
    TextMeasure measure;
    EXPECT_EQ(measure.wrapLines("Nurvo turns your audio into MIDI."),
              std::vector<std::string>{"Nurvo turns your audio into MIDI."});
    const auto wrapped = measure.wrapLines(
        "Nurvo could not download its engine: the connection was interrupted. Check the internet connection, "
        "then press Try Again.");
    ASSERT_EQ(wrapped.size(), 2u);
    for (const auto& line : wrapped)
        EXPECT_LE(measure.width({14.0f, 400, 0.0f}, juce::String::fromUTF8(line.c_str())), 420.0f) << line;
    // A word wider than the limit is kept whole on a line of its own, and its neighbours do not
    // join it.
    const std::string wide(80, 'W');
    EXPECT_EQ(measure.wrapLines("a " + wide + " b"), (std::vector<std::string>{"a", wide, "b"}));
    EXPECT_TRUE(measure.wrapLines("").empty());
    EXPECT_EQ(measure.wrapLines("  two   spaces "), (std::vector<std::string>{"two spaces"}));

    // Weight and spacing alter the width of the same words, as the next two checks show, so the
    // key has to hold them along with size and text.
    EXPECT_EQ(measureKey({12.0f, 400, 0.105f}, "12 bars"), "400|12.000000|0.105000|12 bars");
    EXPECT_GT(measure.width({12.0f, 600, 0.0f}, "12 bars"), measure.width({12.0f, 400, 0.0f}, "12 bars"));
    EXPECT_GT(measure.width({12.0f, 400, 1.0f}, "12 bars"), measure.width({12.0f, 400, 0.0f}, "12 bars"));
}

} // namespace
} // namespace nurvo::ui
