/*
 * Checks what a worker runner does when there is nothing for it to run. One test cancels and
 * destroys a runner that never had a job and looks for traces on disk. The other puts entries into
 * a shared store, hands the runner restores it cannot serve and reads the store to see which
 * entries are left.
 */
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/WorkerRunner.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace nurvo::engine
{
namespace
{

using nurvo::testing::ScopedEnvironment;
using nurvo::testing::TempFolder;

TEST(WorkerRunner, cancelWithoutAJobAndDestructionWithoutOneTouchNothing)
{
    TempFolder temp;
    // The runtime folder points into the watched temp folder, so a work folder made there would
    // show up in the count at the end.
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.folder.getFullPathName().toRawUTF8());
    {
        WorkerRunner runner(nullptr, std::make_shared<AnalysisStore>(), {}, EngineOptions{});
        runner.cancel();
        runner.cancel();
    }
    // No job needed a work folder, so none was made.
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(WorkerRunner, aRestoreOutsideTheDurationLimitsOnlyForgetsTheFile)
{
    TempFolder temp;
    auto store = std::make_shared<AnalysisStore>();
    EngineOptions options;
    options.engineFolder = temp / "no-engine";
    options.maxSeconds = 600.0;
    WorkerRunner runner(nullptr, store, {}, options);
    const auto file = temp / "song.wav";
    const auto analysis = std::make_shared<const Analysis>();
    // Zero and a negative length are no duration, and 600.5 lies just above the 600.0 set as
    // maxSeconds.
    for (const double seconds : {0.0, -1.0, 600.5})
    {
        // Both entries are put in again on each pass, because the pass before removed the single
        // one.
        store->put({file, true, analysis, {}, {}, nullptr});
        store->put({file, false, analysis, {}, {}, nullptr});
        AnalysisRequest request;
        request.file = file;
        request.single = true;
        request.seconds = seconds;
        runner.restored(request);
        EXPECT_FALSE(store->find(file, true)) << seconds;
        EXPECT_TRUE(store->find(file, false)) << seconds; // the other mode's entry stays
    }
    // Within the limits but without an engine or audio: the same, silently.
    AnalysisRequest request;
    // The last pass left the entry of the other mode in the store, so its absence afterwards is
    // the work of this restore.
    request.file = file;
    request.single = false;
    request.seconds = 10.0;
    runner.restored(request);
    EXPECT_FALSE(store->find(file, false));
}

} // namespace
} // namespace nurvo::engine
