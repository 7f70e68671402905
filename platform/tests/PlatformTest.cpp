/*
 * Checks that the user and machine data folders follow the XDG environment variables, with the
 * standard places as fallback, and that an InterProcessLock shuts out a second holder of the same
 * name. Each case sets its variable through a ScopedEnvironment in its own scope, so that one
 * value does not leak into the next.
 */
#include "platform/InterProcessLock.h"
#include "platform/KnownFolders.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

using nurvo::testing::ScopedEnvironment;
using nurvo::testing::TempFolder;

TEST(KnownFolders, FollowTheEnvironmentAndIgnoreRelativeValues)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    {
        ScopedEnvironment data("XDG_DATA_HOME", "/tmp/nurvo-data");
        ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(nurvo::platform::userDataFolder().getFullPathName(), "/tmp/nurvo-data");
        EXPECT_EQ(nurvo::platform::userConfigFolder(), home.getChildFile(".config"));
    }
    {
        // An empty value counts as no value, so the default below the home folder applies.
        ScopedEnvironment data("XDG_DATA_HOME", "");
        EXPECT_EQ(nurvo::platform::userDataFolder(), home.getChildFile(".local/share"));
    }
    EXPECT_TRUE(nurvo::platform::moduleFile().existsAsFile());
}

TEST(KnownFolders, MachineDataFoldersComeFromXdgDataDirsInOrder)
{
    const std::vector<juce::File> standard{juce::File("/usr/local/share"), juce::File("/usr/share")};
    struct Case
    {
        const char* value;
        std::vector<juce::File> folders;
    };
    // The last case drops the relative entry and the second /opt/share, leaving /opt/share and
    // /usr/share in the order first seen. When no usable entry is left, the standard pair is used.
    for (const Case& c :
         {Case{nullptr, standard}, Case{"", standard}, Case{"relative:also/relative", standard},
          Case{"/opt/share:relative:/usr/share:/opt/share",
               {juce::File("/opt/share"), juce::File("/usr/share")}}})
    {
        ScopedEnvironment dirs("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(nurvo::platform::machineDataFolders(), c.folders) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(nurvo::platform::productFolder(juce::File("/usr/share")).getFullPathName(),
              "/usr/share/Zorvane Sound/Nurvo");
}

TEST(InterProcessLock, TwoHoldersOfOneNameExcludeEachOther)
{
    const TempFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.folder.getFullPathName().toRawUTF8());

    nurvo::platform::InterProcessLock first("Nurvo-test-lock");
    nurvo::platform::InterProcessLock second("Nurvo-test-lock");
    nurvo::platform::InterProcessLock other("Nurvo-other-lock");
    ASSERT_TRUE(first.tryEnter());
    // Entering again on the same object succeeds but is not counted: the single exit below is
    // enough to let the second holder in.
    EXPECT_TRUE(first.tryEnter());
    EXPECT_FALSE(second.tryEnter());
    EXPECT_TRUE(other.tryEnter());
    first.exit();
    EXPECT_TRUE(second.tryEnter());
    EXPECT_TRUE(second.lockFile().existsAsFile());
}

} // namespace
