#include "platform/InterProcessLock.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

struct ScopedEnvironment
{
    ScopedEnvironment(const char* variable, const char* value) : name(variable)
    {
        if (const char* old = std::getenv(variable))
            saved = old;
        if (value != nullptr)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
    }
    ~ScopedEnvironment()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};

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
        ScopedEnvironment data("XDG_DATA_HOME", "");
        EXPECT_EQ(nurvo::platform::userDataFolder(), home.getChildFile(".local/share"));
    }
    EXPECT_EQ(nurvo::platform::machineDataFolder().getFullPathName(), "/usr/local/share");
    EXPECT_TRUE(nurvo::platform::moduleFile().existsAsFile());
}

TEST(InterProcessLock, TwoHoldersOfOneNameExcludeEachOther)
{
    const auto folder = juce::File::createTempFile("locks");
    ASSERT_TRUE(folder.createDirectory());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8());

    nurvo::platform::InterProcessLock first("Nurvo-test-lock");
    nurvo::platform::InterProcessLock second("Nurvo-test-lock");
    nurvo::platform::InterProcessLock other("Nurvo-other-lock");
    ASSERT_TRUE(first.tryEnter());
    EXPECT_TRUE(first.tryEnter());
    EXPECT_FALSE(second.tryEnter());
    EXPECT_TRUE(other.tryEnter());
    first.exit();
    EXPECT_TRUE(second.tryEnter());
    EXPECT_TRUE(second.lockFile().existsAsFile());
    folder.deleteRecursively();
}

} // namespace
