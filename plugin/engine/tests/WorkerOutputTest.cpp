#include "plugin/engine/WorkerOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nurvo::engine
{
namespace
{

struct Line
{
    std::string text;
    bool reports;
    float split;
    float notes;
};

TEST(WorkerOutput, readsProgressLinesAndIgnoresTheRest)
{
    // One Multi run, line after line; split and notes are the values after each line.
    const std::vector<Line> lines = {
        {"stage splitting 0.40", true, 0.4f, 0.0f},
        {"stage splitting 1.50", true, 1.0f, 0.0f},  // clamped
        {"stage splitting -0.2", true, 1.0f, 0.0f},  // clamped to 0, the higher value stays
        {"stage splitting abc", false, 1.0f, 0.0f},
        {"stage splitting nan", false, 1.0f, 0.0f},
        {"stage splitting inf", false, 1.0f, 0.0f},
        {"stage splitting", false, 1.0f, 0.0f},      // no value
        {"stage", false, 1.0f, 0.0f},
        {"stage tuning 0.5", false, 1.0f, 0.0f},     // unknown stage
        {"stage findingNotes 0.10xyz", true, 1.0f, 0.1f},
        {"stage splitting 0.50", true, 1.0f, 0.1f},
        {"stage findingNotes   0.30", true, 1.0f, 0.3f}, // leading blanks skipped
        {"stage findingNotes 0.2", true, 1.0f, 0.3f},
        {"error cancelled", false, 1.0f, 0.3f},
        {"backend engine1-cpu", false, 1.0f, 0.3f},
    };
    WorkerProgress progress;
    for (const auto& line : lines)
    {
        const auto effect = readWorkerLine(progress, line.text, false, 60.0, 0.0);
        EXPECT_EQ(effect.report.has_value(), line.reports) << line.text;
        EXPECT_FALSE(effect.logLine) << line.text; // Multi mode logs no back end
        EXPECT_FLOAT_EQ(progress.split, line.split) << line.text;
        EXPECT_FLOAT_EQ(progress.notes, line.notes) << line.text;
        if (effect.report)
        {
            EXPECT_FLOAT_EQ(effect.report->split, line.split) << line.text;
            EXPECT_FLOAT_EQ(effect.report->notes, line.notes) << line.text;
        }
    }
    EXPECT_FALSE(progress.done);
}

TEST(WorkerOutput, recognisesOnlyTheExactDoneLine)
{
    for (const auto* text : {" done", "done.", "Done", "done "})
    {
        WorkerProgress progress;
        readWorkerLine(progress, text, false, 60.0, 0.0);
        EXPECT_FALSE(progress.done) << text;
    }
    WorkerProgress progress;
    EXPECT_FALSE(readWorkerLine(progress, "done", true, 60.0, 0.0).report);
    EXPECT_TRUE(progress.done);
}

TEST(WorkerOutput, singleModeLogsBackEndLinesAndNeverReportsFinishedNotes)
{
    WorkerProgress progress;
    EXPECT_TRUE(readWorkerLine(progress, "backend engine1-cpu", true, 60.0, 0.0).logLine);
    EXPECT_FALSE(readWorkerLine(progress, "backend", true, 60.0, 0.0).logLine);
    const auto effect = readWorkerLine(progress, "stage findingNotes 1.00", true, 60.0, 1.0);
    ASSERT_TRUE(effect.report);
    EXPECT_FLOAT_EQ(effect.report->notes, 0.99f);
    EXPECT_FLOAT_EQ(progress.notes, 1.0f);
}

double lastRemaining(WorkerProgress& progress, const std::string& line, bool single, double seconds, double elapsed)
{
    const auto effect = readWorkerLine(progress, line, single, seconds, elapsed);
    EXPECT_TRUE(effect.report) << line;
    return effect.report ? effect.report->remainingSeconds : -2.0;
}

TEST(WorkerOutput, multiModeEstimatesFromTheStartAndRisesAtMostAFifthPerLine)
{
    WorkerProgress progress;
    // u = 0.9 * split: at most 0.03 gained, or earlier than 3 s, gives no estimate.
    EXPECT_EQ(lastRemaining(progress, "stage splitting 0.0333", false, 60.0, 10.0), -1.0);
    EXPECT_EQ(lastRemaining(progress, "stage splitting 0.5", false, 60.0, 2.9), -1.0);
    // u = 0.45 at 4.5 s: 4.5 * 0.55 / 0.45 = 5.5 s.
    EXPECT_NEAR(lastRemaining(progress, "stage splitting 0.5", false, 60.0, 4.5), 5.5, 1e-9);
    // A faster pace blends half of the old estimate (less the time gone) with half of the new one.
    // u = 0.855 at 5 s: raw = 5 * 0.145 / 0.855; old part = max(5.5 - 0.5, 0).
    const double blended = 0.5 * 5.0 + 0.5 * (5.0 * 0.145 / 0.855);
    EXPECT_NEAR(lastRemaining(progress, "stage splitting 0.95", false, 60.0, 5.0), blended, 1e-6);
    // A much slower pace raises the estimate by 20 % only.
    EXPECT_NEAR(lastRemaining(progress, "stage splitting 0.95", false, 60.0, 100.0), 1.2 * blended, 1e-6);
}

TEST(WorkerOutput, singleModeWaitsForThreeAnchorMovesAndLongAudio)
{
    WorkerProgress shortAudio;
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(lastRemaining(shortAudio, "stage findingNotes 0." + std::to_string(i), true, 20.0, 10.0 * i), -1.0);

    WorkerProgress progress;
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.009", true, 60.0, 1.0), -1.0); // too small to anchor
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.02", true, 60.0, 2.0), -1.0);
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.02", true, 60.0, 2.5), -1.0); // no increase
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.05", true, 60.0, 3.0), -1.0);
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.10", true, 60.0, 4.0), -1.0);
    EXPECT_EQ(progress.estimate.count, 3);
    EXPECT_DOUBLE_EQ(progress.estimate.anchorTime, 4.0);
    // Anchored at (4 s, 0.1): more than 0.1 gained is needed.
    EXPECT_EQ(lastRemaining(progress, "stage findingNotes 0.19", true, 60.0, 6.0), -1.0);
    EXPECT_NEAR(lastRemaining(progress, "stage findingNotes 0.30", true, 60.0, 8.0), 4.0 * 0.7 / 0.2, 1e-6);
}

} // namespace
} // namespace nurvo::engine
