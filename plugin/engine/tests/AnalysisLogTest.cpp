/*
 * Runs the analysis log against the real file system and checks its place, the form of its lines,
 * its size limit and the cases in which nothing may be written. The first test points
 * XDG_DATA_HOME at a temporary folder and writes through appendLog; the other two hand appendLogTo
 * a path of their own, so that they can prepare the folder beforehand. Permissions are read back
 * with stat, since they belong to what the log promises.
 */
#include "plugin/engine/AnalysisLog.h"
#include "plugin/engine/ModelStore.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nurvo::engine
{
namespace
{

TEST(AnalysisLog, appendsTimeStampedLinesBesideTheUserModelsFolder)
{
    const nurvo::testing::TempFolder data;
    const nurvo::testing::ScopedEnvironment dataHome("XDG_DATA_HOME", data.folder.getFullPathName().toRawUTF8());
    EXPECT_EQ(analysisLogFile().getParentDirectory(), userModelsFolder().getSiblingFile("Engine1"));

    appendLog("SINGLE start classic C11");
    appendLog("backend engine1-cpu");
    const auto text = analysisLogFile().loadFileAsString();
    juce::StringArray lines;
    lines.addTokens(text, "\n", "");
    ASSERT_EQ(lines.size(), 3); // two entries and the empty rest after the last line end
    // Splitting at the line feed alone leaves the carriage return at the end of each line, which
    // shows that an entry ends in CR LF.
    EXPECT_TRUE(lines[0].endsWith(" SINGLE start classic C11\r"));
    EXPECT_TRUE(lines[1].endsWith(" backend engine1-cpu\r"));
    // Local time in ISO 8601 with milliseconds: 2026-12-30T04:01:02.345+01:00 (or Z).
    const auto stamp = lines[0].upToFirstOccurrenceOf(" ", false, false);
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[19], '.');
    // An offset such as +01:00 has its colon three characters from the end, so the check holds in
    // whatever zone the test runs.
    EXPECT_TRUE(stamp.endsWith("Z") || stamp[stamp.length() - 3] == ':') << stamp;
}

TEST(AnalysisLog, staysPrivateAndBoundedWithOneOlderPart)
{
    const nurvo::testing::TempFolder temp;
    const auto folder = temp / "Engine1";
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0755), 0); // as an earlier version made it
    const auto log = folder.getChildFile("analysis.log");
    const juce::String text = juce::String::repeatedString("x", 1000);
    // More than 3,000,000 bytes in all, which two files of at most 1,048,576 bytes cannot hold, so
    // the oldest entries have to be dropped along the way.
    for (int i = 0; i < 3000; ++i)
        appendLogTo(log, text + juce::String(i));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &info), 0);
    // The folder existed with 0755 before the first entry, so choosing the mode at creation is not
    // enough: an existing folder has to be tightened too.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto older = folder.getChildFile("analysis.log.1");
    EXPECT_LE(log.getSize(), 1024 * 1024);
    EXPECT_LE(older.getSize(), 1024 * 1024);
    // An entry is a little over 1000 bytes, so a part set aside because the next entry no longer
    // fits is nearly full.
    EXPECT_GT(older.getSize(), 1000 * 1000);
    EXPECT_TRUE(log.loadFileAsString().endsWith(text + "2999\r\n"));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2);
}

TEST(AnalysisLog, writesNothingWhereItsFolderCannotBeMadeOrIsALink)
{
    const nurvo::testing::TempFolder temp;
    const auto blocker = temp / "blocker";
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder would go"));
    appendLogTo(blocker.getChildFile("analysis.log"), "text");
    EXPECT_EQ(blocker.loadFileAsString(), "a file where the folder would go");

    // A link in the folder's place could lead the log into a folder that others read.
    const auto elsewhere = temp / "elsewhere";
    ASSERT_TRUE(elsewhere.createDirectory());
    ASSERT_EQ(::chmod(elsewhere.getFullPathName().toRawUTF8(), 0755), 0);
    const auto link = temp / "Engine1";
    ASSERT_TRUE(elsewhere.createSymbolicLink(link, false));
    appendLogTo(link.getChildFile("analysis.log"), "text");
    // Neither the entry nor the tightening of permissions may go through the link: the target
    // stays empty and, below, keeps its 0755.
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(elsewhere.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

} // namespace
} // namespace nurvo::engine
