#include "plugin/processor/OptionsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

juce::String valueInFile(const juce::File& file, const char* key)
{
    const auto xml = juce::XmlDocument::parse(file);
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return "<unreadable>";
    for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
        if (value->getStringAttribute("name") == key)
            return value->getStringAttribute("val");
    return "<missing>";
}

class OptionsFileTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    void SetUp() override { ASSERT_TRUE(folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F(OptionsFileTest, MissingOrDamagedFileGivesTheDefaultAndCreatesNothing)
{
    const auto missing = folder.getFile().getChildFile("sub/options.settings");
    EXPECT_TRUE(nurvo::options::detail::readAdjustOnLoad(missing));
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.getParentDirectory().exists());

    const auto damaged = folder.getFile().getChildFile("options.settings");
    ASSERT_TRUE(damaged.replaceWithText("<PROPERTIES><VALUE name=\"adjustOnLoad\""));
    EXPECT_TRUE(nurvo::options::detail::readAdjustOnLoad(damaged));
}

// The framework's XML reader never returns from a processing instruction between elements, and through a
// document type it reads whatever file the type names (a device that never ends, here a file beside it whose
// entity would turn the option off). Such a file is set aside unread: the option reads its default, and the
// next change writes a fresh file.
TEST_F(OptionsFileTest, AFileTheFrameworkWouldLoopOnOrFollowIsSetAsideUnread)
{
    const auto file = folder.getFile().getChildFile("options.settings");
    ASSERT_TRUE(folder.getFile().getChildFile("entities.dtd").replaceWithText("<!ENTITY off \"0\">"));
    const juce::String damagedTexts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES>"
        "<VALUE name=\"adjustOnLoad\" val=\"0\"/><?\?>*</PROPERTIES>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE PROPERTIES SYSTEM \"entities.dtd\"><PROPERTIES>"
        "<VALUE name=\"adjustOnLoad\" val=\"&off;\"/></PROPERTIES>",
        // Text beside an element below a value: the framework's writer printed a null line ending.
        "<PROPERTIES><VALUE name=\"adjustOnLoad\"><a>t<b><c/></b></a></VALUE></PROPERTIES>",
        // The framework's binary format, which it tries first.
        juce::String("PROP") + "\x7f\x7f\x7f\x7f<PROPERTIES/>",
    };
    for (const auto& damaged : damagedTexts)
    {
        ASSERT_TRUE(file.replaceWithText(damaged));
        EXPECT_TRUE(nurvo::options::detail::readAdjustOnLoad(file)) << damaged;
        const auto aside = folder.getFile().getChildFile("options.settings.damaged");
        EXPECT_EQ(aside.loadFileAsString(), damaged);
        EXPECT_FALSE(file.exists());

        ASSERT_TRUE(file.replaceWithText(damaged));
        nurvo::options::detail::writeAdjustOnLoad(file, false);
        EXPECT_EQ(valueInFile(file, "adjustOnLoad"), "0");
        EXPECT_FALSE(nurvo::options::detail::readAdjustOnLoad(file));
        ASSERT_TRUE(file.deleteFile());
    }
}

TEST_F(OptionsFileTest, ObsoleteKeyIsRemovedOnLoadAndTheOptionKept)
{
    const auto file = folder.getFile().getChildFile("options.settings");
    ASSERT_TRUE(file.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                     "  <VALUE name=\"accurateSingle\" val=\"1\"/>\n"
                                     "  <VALUE name=\"adjustOnLoad\" val=\"0\"/>\n</PROPERTIES>\n"));
    EXPECT_FALSE(nurvo::options::detail::readAdjustOnLoad(file));
    EXPECT_EQ(valueInFile(file, "accurateSingle"), "<missing>");
    EXPECT_EQ(valueInFile(file, "adjustOnLoad"), "0");
}

// The process-wide value: the location follows the user's settings root, the first read creates
// nothing, and a change is seen at once and written to the file.
TEST_F(OptionsFileTest, ProcessWideOptionLivesInTheMakersFolder)
{
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1), 0);
    const auto expected = folder.getFile().getChildFile("Zorvane Sound").getChildFile("Nurvo").getChildFile(
        "options.settings");
    EXPECT_EQ(nurvo::options::settingsFile(), expected);
    EXPECT_EQ(nurvo::options::appDataFolder(), expected.getParentDirectory());

    EXPECT_TRUE(nurvo::options::adjustOnLoad());
    EXPECT_FALSE(expected.exists());

    nurvo::options::setAdjustOnLoad(false);
    EXPECT_FALSE(nurvo::options::adjustOnLoad());
    EXPECT_EQ(valueInFile(expected, "adjustOnLoad"), "0");

    nurvo::options::setAdjustOnLoad(true);
    EXPECT_TRUE(nurvo::options::adjustOnLoad());
    EXPECT_EQ(valueInFile(expected, "adjustOnLoad"), "1");
}

} // namespace
