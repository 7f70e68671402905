/*
 * Checks the tests that text must pass before the framework's own readers get it: UTF-8, numbers,
 * JSON, XML and whole properties files. Most cases come as a list of accepted texts and a list of
 * refused ones, often with a pair just either side of a limit. The last test works on real files
 * and follows where a refused one goes.
 */
#include "platform/FrameworkText.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{

using nurvo::platform::isPlainNumberText;
using nurvo::platform::isReadableXmlText;
using nurvo::platform::isValidUtf8;
using nurvo::platform::parseJson;
using nurvo::platform::setAsideUnreadablePropertiesFile;

TEST(FrameworkText, Utf8IsCheckedStrictly)
{
    // The explicit length 3 keeps the NUL and the b after it; without it the string would end at
    // the NUL.
    for (const std::string& valid : std::initializer_list<std::string>{"", "plain", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9", std::string("a\0b", 3)})
        EXPECT_TRUE(isValidUtf8(valid)) << valid;
    // The cases cover stray, missing and overlong bytes, a surrogate and lead bytes that UTF-8
    // does not have. F4 90 80 80 decodes to 0x110000, one above the highest code point.
    for (const std::string& invalid : std::initializer_list<std::string>{"\x80", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                      "\xf0\x9f\x8e", "ok\xff", "\xf8\x88\x80\x80\x80"})
        EXPECT_FALSE(isValidUtf8(invalid)) << invalid;
}

TEST(FrameworkText, PlainNumbersAreWhatTheFrameworkWritesAndReadsSafely)
{
    for (const char* plain : {"0", "-1", "120.0", "0.125", "1e-05", "-2.5E+300", "999999999", "1.2345678901234567e-05"})
        EXPECT_TRUE(isPlainNumberText(plain)) << plain;
    // The whole text has to be a number, so a space on either side, a leading plus or trailing
    // letters are enough to refuse it. Digits are needed on both sides of the point.
    for (const char* odd : {"", "-", "nan", "inf", "-inf", "1e9999999999", "99999999999", "1.", ".5", "1e", " 1", "1 ",
                            "+1", "0x10", "1,5", "12abc"})
        EXPECT_FALSE(isPlainNumberText(odd)) << odd;
}

TEST(FrameworkText, JsonThatTheReaderWouldMisreadIsRefused)
{
    // Long digit runs stand inside both double-quoted and single-quoted strings here, and neither
    // may trip the check on number length.
    const auto parsed = parseJson(R"({"size": 131470, "ratio": -0.25e-3, "name": "a 9999999999999999999 b", "q": ['12345678901234567890']})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(static_cast<int>((*parsed)["size"]), 131470);
    EXPECT_EQ(static_cast<double>((*parsed)["ratio"]), -0.00025);
    EXPECT_EQ((*parsed)["name"].toString(), "a 9999999999999999999 b"); // digits inside a string are text
    EXPECT_TRUE(parseJson("[999999999999999]"));
    EXPECT_TRUE(parseJson("[1.5e308]"));
    EXPECT_EQ(static_cast<int>((*parseJson("[-7]"))[0]), -7);

    // The run of nines accepted above is refused once it is one digit longer. A minus must be
    // followed directly by a digit: a space, a quote, a letter or the end of the text after it is
    // refused.
    for (const std::string& bad : std::initializer_list<std::string>{"[9999999999999999]", "[1234567890123456789012]", "[1e9999999999]", "[1.5E-1234]",
                                  "{\"v\": \"\xf4\"}", "{\"v\": \"\xc0\xaf\"}", std::string(65, '[') + std::string(65, ']'),
                                  "{ broken", "[-\"99999999999999999999\"]", "[- 99999999999999999999]",
                                  "[-'99999999999999999999']", "[-x999999999999999]", "[-\xf4\x8f\xbf\xbf" "999999999999999]",
                                  "[-]", "[1, -"})
        EXPECT_FALSE(parseJson(bad)) << bad;
    // Together with the 65 brackets refused above, this fixes the deepest accepted nesting at 64.
    EXPECT_TRUE(parseJson(std::string(64, '[') + std::string(64, ']')));
}

TEST(FrameworkText, XmlTheReaderWouldLoopOnOrReadPastIsRefused)
{
    // Passing does not mean well-formed XML: plain text without a tag passes, even with a loose
    // ampersand. Ampersands inside a finished comment or CDATA section are not references. Both
    // numeric references name the highest code point, as 0x10FFFF is 1114111.
    for (const char* readable : {"<A/>", "<?xml version=\"1.0\"?><A b=\"1\"/>", " \r\n<?xml version=\"1.0\"?>\n<A>?</A>",
                                 "<A>a > b</A>", "not xml at all", "<A><!-- a comment --></A>", "<A b=\"&lt;!DOCTYPE\"/>",
                                 "<A b=\"&amp;&#x10FFFF;&#1114111;&quot;\">&apos;&my-entity.2;</A>",
                                 "<A><!-- & --><![CDATA[a & b]]></A>", "Tom & Jerry"})
        EXPECT_TRUE(isReadableXmlText(readable)) << readable;
    // The backslash in the first text stops two question marks and a bracket from forming a
    // trigraph. An XML declaration is accepted only at the start, after whitespace at most.
    // Numeric references are refused at eight decimal or seven hexadecimal digits, one more than
    // the longest accepted above.
    for (const char* refused : {"<A><?\?>*</A>", "<?xml version=\"1.0\"?><A><?x?>*</A>", "<A/><?x?>",
                                "<?xml version=\"1.0\"", "x<?xml version=\"1.0\"?><A/>", "<A>\xc3</A>",
                                "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\"><PROPERTIES v=\"&e;\"/>",
                                "<!DOCTYPE A [<!ENTITY e \"&e;\">]><A>&e;</A>", " <!doctype a><a/>",
                                // Unfinished references, which the reader finishes past the end of the text.
                                "<NurvoState>&#x", "<A>&</A>", "<A b=\"&amp\"/>", "<A>&#;</A>", "<A>&#x;</A>",
                                "<A>& b;</A>", "<A>&#12345678;</A>", "<A>&#x1234567;</A>", "<A><!-- &</A>",
                                "<A><![CDATA[ &</A>"})
        EXPECT_FALSE(isReadableXmlText(refused)) << refused;
}

// The framework parses values of a properties file as XML of their own (the standalone wrapper's device
// set-up): a document type escaped inside a value sets the file aside as one in the file itself does.
TEST(FrameworkText, PropertiesFilesAreCheckedWithTheXmlInTheirValues)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp / "Nurvo.settings";
    const auto aside = temp / "Nurvo.settings.damaged";
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const juce::String readable = header + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;?xml version=&quot;1.0&quot;?&gt;"
                                           "&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;\"/></PROPERTIES>";
    // Some of these are harmless as outer XML and are refused only for the value inside. There
    // &amp;a; is read as &a;, a reference to the entity that the inner document type declares.
    const juce::String damagedTexts[] = {
        header + "<!DOCTYPE PROPERTIES SYSTEM \"fifo\"><PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>",
        header + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE D [&lt;!ENTITY a &quot;&amp;xa;&quot;&gt;]&gt;"
                 "&lt;DEVICESETUP deviceType=&quot;&amp;a;&quot;/&gt;\"/></PROPERTIES>",
        header + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;D&gt;&lt;?x?&gt;*&lt;/D&gt;\"/></PROPERTIES>",
        header + "<PROPERTIES><VALUE name=\"audioSetup\"><D>t<M><c/></M></D></VALUE></PROPERTIES>",
        "PROP\x01<PROPERTIES/>",
        "CPRP\x01<PROPERTIES/>",
    };
    // The framework stores a value that is XML as the VALUE's element, as it keeps the device set-up.
    for (const auto& kept : {readable, header + "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\">"
                                                "<MIDIINPUT name=\"Keys &amp; pads\"/></DEVICESETUP></VALUE></PROPERTIES>"})
    {
        ASSERT_TRUE(file.replaceWithText(kept));
        EXPECT_TRUE(setAsideUnreadablePropertiesFile(file));
        EXPECT_EQ(file.loadFileAsString(), kept);
        // This loop has to run before the damaged texts, which leave a file at the aside path.
        EXPECT_FALSE(aside.exists());
    }
    for (const auto& damaged : damagedTexts)
    {
        ASSERT_TRUE(file.replaceWithText(damaged));
        // True is returned for a file that was moved away as well as for one left in place, so the
        // result alone does not tell which happened.
        EXPECT_TRUE(setAsideUnreadablePropertiesFile(file)) << damaged;
        EXPECT_FALSE(file.exists()) << damaged;
        // The aside file is not deleted between rounds, so from the second text on this also shows
        // that a newer damaged file replaces an older one.
        EXPECT_EQ(aside.loadFileAsString(), damaged);
    }
    // A missing file counts as success, since there is nothing to set aside.
    EXPECT_TRUE(setAsideUnreadablePropertiesFile(temp / "missing.settings"));
}

} // namespace
