#include "worker/Cancellation.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

// The cancel state is process-wide, so every case runs in a child process of its own.
class CancellationDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The forked child works on this very folder, so it must not be set up again in a new process.
        GTEST_FLAG_SET(death_test_style, "fast");
        folder = nurvo::testing::createScratchFolder("nurvo-cancel-");
        part = folder / "out.nurvoan.part";
        std::ofstream(part) << "partial";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    fs::path part;
};

TEST_F(CancellationDeathTest, CancelExitRemovesThePartFileAndEndsWithCodeFour)
{
    EXPECT_EXIT(
        {
            partPath = part;
            exitCancelled();
        },
        ::testing::ExitedWithCode(4), "");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(CancellationDeathTest, CancelExitDoesNothingOncePublished)
{
    EXPECT_EXIT(
        {
            partPath = part;
            {
                const std::lock_guard<std::recursive_mutex> guard(publishLock());
                published = true;
            }
            exitCancelled();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(part));
}

TEST_F(CancellationDeathTest, GraceThreadEndsAnAnalysisThatNeverPolls)
{
    const fs::path cancelFile = folder / "cancel";
    std::ofstream(cancelFile) << "";
    EXPECT_EXIT(
        {
            partPath = part;
            startWatchers(WatchOptions{cancelFile, nullptr, false});
            // An analysis that never looks at the flag: only the grace thread can end the process.
            while (true)
                std::this_thread::yield();
        },
        ::testing::ExitedWithCode(4), "the analysis did not stop within the grace period");
    EXPECT_FALSE(fs::exists(part));
}

} // namespace
} // namespace nurvo
