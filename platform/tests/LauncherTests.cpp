/*
 * Checks which requests the launcher lets through and how it hands a target to the desktop opener.
 * The first test swaps the real launch for a recording callback, so nothing opens while good and
 * bad files, folders and URLs are tried. The other two put their own folders in PATH: one holds a
 * fake xdg-open that writes down its arguments, the other holds no opener.
 */
#include "platform/Launcher.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace nurvo::platform
{
namespace
{

using Request = std::pair<Launcher::Kind, std::string>;

TEST(Launcher, OnlyCheckedRequestsReachTheLaunch)
{
    testing::TempFolder temp;
    const auto file = temp / "manual.html";
    ASSERT_TRUE(file.replaceWithText("<html></html>"));
    std::vector<Request> seen;
    // The callback accepts whatever it gets, so a false result from the calls below comes from the
    // launcher's own checks.
    Launcher::Replacement replacement(
        [&](Launcher::Kind kind, const std::string& target)
        {
            seen.emplace_back(kind, target);
            return true;
        });

    EXPECT_TRUE(Launcher::openFile(file));
    EXPECT_TRUE(Launcher::openFolder(temp.folder));
    EXPECT_TRUE(Launcher::openUrl("https://127.0.0.1/"));
    EXPECT_TRUE(Launcher::openUrl("file:///tmp/manual.html"));
    EXPECT_TRUE(Launcher::openUrl("HTTP://127.0.0.1/a?b=c"));

    // The path must exist and be of the kind asked for: a folder is refused as a file, a file as a
    // folder, and an empty juce::File as either.
    EXPECT_FALSE(Launcher::openFile(temp / "missing.html"));
    EXPECT_FALSE(Launcher::openFile(temp.folder));
    EXPECT_FALSE(Launcher::openFolder(file));
    EXPECT_FALSE(Launcher::openFolder(juce::File()));
    for (const char* url :
         {"", "javascript:alert(1)", "ftp://127.0.0.1/", "-https://127.0.0.1/", "https://127.0.0.1/a b",
          "https://127.0.0.1/\n--help", "127.0.0.1", "smb://host/share"})
        EXPECT_FALSE(Launcher::openUrl(url)) << url;

    const std::vector<Request> expected{
        {Launcher::Kind::File, file.getFullPathName().toStdString()},
        {Launcher::Kind::Folder, temp.folder.getFullPathName().toStdString()},
        {Launcher::Kind::Url, "https://127.0.0.1/"},
        {Launcher::Kind::Url, "file:///tmp/manual.html"},
        {Launcher::Kind::Url, "HTTP://127.0.0.1/a?b=c"},
    };
    // Comparing the whole list also shows that the refused requests never got to the callback, and
    // that URLs arrive unchanged, with the upper-case scheme kept.
    EXPECT_EQ(seen, expected);

    // Replacements nest; the inner one's end gives the requests back to the outer one.
    {
        int inner = 0;
        // The comma expression counts the call and then returns false, so openUrl must pass on the
        // callback's own result.
        Launcher::Replacement nested([&](Launcher::Kind, const std::string&) { return ++inner, false; });
        EXPECT_FALSE(Launcher::openUrl("https://127.0.0.1/"));
        EXPECT_EQ(inner, 1);
    }
    EXPECT_TRUE(Launcher::openUrl("https://127.0.0.1/"));
    // Six entries, not seven: the request made under the nested replacement was not recorded here.
    EXPECT_EQ(seen.size(), expected.size() + 1);
}

TEST(Launcher, TheDesktopOpenerGetsTheTargetAsOneArgumentWithoutAShell)
{
    testing::TempFolder temp;
    const auto bin = temp / "bin";
    ASSERT_TRUE(bin.createDirectory());
    const auto record = temp / "arguments.txt";
    const auto opener = bin.getChildFile("xdg-open");
    // The script writes the argument count, then each argument on its own line. A path split at
    // its spaces would give a count above 1.
    ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                           record.getFullPathName() + "'\n",
                                       false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    testing::ScopedEnvironment path("PATH",
                                    ("relative/bin:" + bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8());
    ASSERT_EQ(Launcher::opener(), opener.getFullPathName().toStdString());

    // A name that a shell would expand, split or run.
    const auto awkward = temp / "a \"b\" $(touch pwned); `touch pwned2` 'c'.html";
    ASSERT_TRUE(awkward.replaceWithText("x"));
    ASSERT_TRUE(Launcher::openFile(awkward));
    // The opener is a process of its own, so its record is read only once it has finished.
    ASSERT_TRUE(Launcher::waitForOpeners(10000));
    EXPECT_EQ(record.loadFileAsString(), "1\n" + awkward.getFullPathName() + "\n");
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("pwned").exists());
    EXPECT_FALSE((temp / "pwned").exists());
    EXPECT_FALSE((temp / "pwned2").exists());
}

TEST(Launcher, WithoutAnOpenerNothingStarts)
{
    testing::TempFolder temp;
    testing::ScopedEnvironment path("PATH", temp.folder.getFullPathName().toRawUTF8());
    EXPECT_EQ(Launcher::opener(), "");
    // The folder exists and would pass the checks, so the refusal comes from the missing opener.
    EXPECT_FALSE(Launcher::openFolder(temp.folder));
}

} // namespace
} // namespace nurvo::platform
