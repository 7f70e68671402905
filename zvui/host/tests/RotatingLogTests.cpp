/*
 * Exercises a log that stamps its lines in UTC and moves a full file into numbered backups, on
 * real files in a temporary folder. The fixture makes and removes that folder and supplies a clock
 * that steps by one second, so that whole files can be compared byte for byte. The tests cover
 * stamps, the order of the backups, extreme caps and backup counts, and appends that cannot be
 * written.
 */
#include "zvui/host/RotatingLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zvui
{
namespace
{

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

class RotatingLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zvui-log-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array. On failure the assertion leaves SetUp with folder still empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& file)
    {
        // Binary mode keeps line ends as they were written. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // 2026-12-30T05:00:00Z, moved on by one second per line.
    RotatingLog::Clock steppingClock()
    {
        // The expected stamps hold only if append asks the clock once per line. Clocks made in one
        // test share ticks through the captured fixture.
        return [this] { return system_clock::time_point(seconds(1798606800 + ticks++)); };
    }

    fs::path folder;
    int ticks = 0;
};

TEST_F(RotatingLogTest, StampsUtcAndCreatesMissingFolders)
{
    const fs::path file = folder / "deep" / "er" / "render.log";
    RotatingLog log(file.wstring(), 262144, 2, steppingClock());
    log.append("first");
    log.append("second");
    EXPECT_EQ(read(file), "2026-12-30T05:00:00Z | first\n2026-12-30T05:00:01Z | second\n");
    EXPECT_EQ(RotatingLog::utcStamp(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
    // This is one millisecond before 29 February 2000: the fraction is cut off, since rounding up
    // would give the next day.
    EXPECT_EQ(RotatingLog::utcStamp(system_clock::time_point(std::chrono::milliseconds(951782399999))),
              "2000-02-28T23:59:59Z");
}

TEST_F(RotatingLogTest, ALineThatWouldPassTheCapRotatesBackupsFirst)
{
    const fs::path file = folder / "render.log";
    // Each line is 20 + 3 + 7 + 1 = 31 bytes; three fit into 100.
    RotatingLog log(file.wstring(), 100, 2, steppingClock());
    for (int i = 0; i < 9; ++i)
        log.append("line-" + std::to_string(i) + "x");
    EXPECT_EQ(fs::file_size(file), 93u);
    EXPECT_NE(read(file).find("line-6x"), std::string::npos);
    EXPECT_NE(read(log.backupPath(1)).find("line-3x"), std::string::npos);
    EXPECT_NE(read(log.backupPath(2)).find("line-0x"), std::string::npos);
    EXPECT_FALSE(fs::exists(log.backupPath(3)));

    log.append("line-9x");
    // The oldest backup went; the rest moved up by one.
    EXPECT_EQ(read(file), "2026-12-30T05:00:09Z | line-9x\n");
    EXPECT_NE(read(log.backupPath(1)).find("line-6x"), std::string::npos);
    EXPECT_NE(read(log.backupPath(2)).find("line-3x"), std::string::npos);
}

TEST_F(RotatingLogTest, OversizedLinesAndNoBackups)
{
    const fs::path file = folder / "render.log";
    // A negative backup count behaves as none, and a line above the cap of 10 is still written
    // whole.
    RotatingLog log(file.wstring(), 10, -3, steppingClock());
    log.append("longer than the whole cap");
    EXPECT_EQ(read(file), "2026-12-30T05:00:00Z | longer than the whole cap\n");
    log.append("next");
    // Without backups the old file is simply replaced.
    EXPECT_EQ(read(file), "2026-12-30T05:00:01Z | next\n");
    EXPECT_FALSE(fs::exists(log.backupPath(1)));
}

TEST_F(RotatingLogTest, FailuresDropTheMessageWithoutThrowing)
{
    // A regular file stands where the log needs a folder, so the folder cannot be created.
    const fs::path blocker = folder / "file";
    std::ofstream(blocker) << "x";
    RotatingLog underAFile((blocker / "render.log").wstring(), 100, 2, steppingClock());
    EXPECT_NO_THROW(underAFile.append("dropped"));

    const fs::path directoryAsLog = folder / "dir";
    fs::create_directory(directoryAsLog);
    RotatingLog onADirectory(directoryAsLog.wstring(), 100, 2, steppingClock());
    EXPECT_NO_THROW(onADirectory.append("dropped"));
    // The directory must survive the failed append, neither renamed to a backup nor removed.
    EXPECT_TRUE(fs::is_directory(directoryAsLog));

    // The next append on a usable path works: no error state is kept.
    RotatingLog later((folder / "ok.log").wstring(), 100, 2, steppingClock());
    later.append("kept");
    EXPECT_TRUE(fs::exists(folder / "ok.log"));
}

} // namespace
} // namespace zvui
