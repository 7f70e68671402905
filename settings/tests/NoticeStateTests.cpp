/*
 * Writes notice states to a JSON file in a temporary folder, reads them back and compares them,
 * then gives the state reader and the feed parser hand-made text. Both handle wrong input on two
 * levels: broken JSON or a wrong version makes the whole result empty, while a single bad value
 * falls back to its default or drops its list entry. Times are milliseconds in NoticeState but
 * whole seconds in the file.
 */
#include "settings/NoticeState.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

using namespace zv::updatenotice;

void writeText(const juce::File& file, const std::string& text)
{
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
}

TEST(NoticeStateFile, WrittenStateReadsBackAndLeavesNoTemporaryFile)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp.folder.getChildFile("sub/Nurvo.update-notice.json");
    NoticeState state;
    state.enabled = false;
    // A whole number of seconds, since the file keeps no milliseconds and a value with a
    // millisecond part would not compare equal after reading.
    state.lastCheckUtc = 1798675200000;
    state.stable = "0.12.0";
    state.news = {{"one", "caf\xc3\xa9 news", "2027-01-31"}, {"two", "open-ended", ""}};
    state.dismissed = {"old", "older"};
    ASSERT_TRUE(writeStateFile(file, "nurvo", state)); // makes the missing folder
    EXPECT_EQ(readStateFile(file, "nurvo"), state);

    state.stable = "0.13.0";
    ASSERT_TRUE(writeStateFile(file, "nurvo", state)); // replaces the existing file
    EXPECT_EQ(readStateFile(file, "nurvo"), state);
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.contains("\"lastCheckUtc\": 1798675200")) << text;
    EXPECT_TRUE(text.indexOf("\"v\"") < text.indexOf("\"product\"")) << text;
    // Item "two" has an empty end date and nothing written after it has one, so the key is left
    // out rather than stored as an empty string.
    EXPECT_FALSE(text.fromFirstOccurrenceOf("\"two\"", false, false).contains("until")) << text;
}

TEST(NoticeStateFile, FailedWriteKeepsTheOldFile)
{
    nurvo::testing::TempFolder temp;
    const auto blocker = temp.folder.getChildFile("blocker");
    writeText(blocker, "a file where a folder should be");
    // The parent of this path is a plain file, so the missing folder cannot be made.
    EXPECT_FALSE(writeStateFile(blocker.getChildFile("state.json"), "nurvo", {}));
    EXPECT_FALSE(writeStateFile(juce::File(), "nurvo", {}));
    EXPECT_EQ(blocker.loadFileAsString(), "a file where a folder should be");
}

TEST(NoticeStateFile, InvalidFilesReadAsNone)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp.folder.getChildFile("state.json");
    // The version must be the number 1, the product must match in case, and the text must be
    // UTF-8. The last two entries are well-formed JSON, refused for nesting 300 deep and for
    // holding over 70000 bytes.
    const std::vector<std::string> invalid = {
        "",
        "not json",
        "[1, 2]",
        R"({"v": 2, "product": "nurvo"})",
        R"({"v": "1", "product": "nurvo"})",
        R"({"product": "nurvo"})",
        R"({"v": 1, "product": "other"})",
        R"({"v": 1, "product": "Nurvo"})",
        "{\"v\": 1, \"product\": \"nurvo\", \"stable\": \"\xff\"}",
        "{\"v\": 1, \"product\": \"nurvo\", \"x\": " + std::string(300, '[') + std::string(300, ']') + "}",
        R"({"v": 1, "product": "nurvo", "pad": ")" + std::string(70000, 'x') + "\"}",
    };
    for (const auto& text : invalid)
    {
        writeText(file, text);
        EXPECT_FALSE(readStateFile(file, "nurvo")) << text.substr(0, 60);
    }
    EXPECT_FALSE(readStateFile(temp.folder.getChildFile("missing.json"), "nurvo"));

    // Text after a NUL byte is not read.
    writeText(file, std::string(R"({"v": 1, "product": "nurvo"})") + std::string(1, '\0') + "\xff\xff");
    EXPECT_EQ(readStateFile(file, "nurvo"), NoticeState{});
}

TEST(NoticeStateFile, ValuesThatBreakTheirRuleReadAsDefaults)
{
    nurvo::testing::TempFolder temp;
    const auto file = temp.folder.getChildFile("state.json");
    // The second b, the id with a space and the number are dropped. With id0 to id64 that leaves
    // 66 ids, of which the first 64 stay: b at 0, id0 at 1, id62 at 63.
    std::string dismissed = "\"b\", \"b\", \"not valid\", 7";
    for (int i = 0; i < 65; ++i)
        dismissed += ", \"id" + std::to_string(i) + "\"";
    // With item d before them these ten make eleven valid items. Eight are kept, so d is at 0 and
    // n6 at 7.
    std::string news;
    for (int i = 0; i < 10; ++i)
        news += std::string(i ? "," : "") + R"({"id": "n)" + std::to_string(i) + R"(", "text": "t"})";
    // A version of 1.0 equals 1 and passes. An "until" that is a number drops its item, but null
    // counts as no end date.
    writeText(file, R"({"v": 1.0, "product": "nurvo", "enabled": "no", "lastCheckUtc": 4e10, "stable": "0.12",
        "dismissed": [)" +
                        dismissed + R"(],
        "news": [{"id": "bad id", "text": "x"}, {"id": "u", "text": "x", "until": 5}, {"id": "e", "text": "  "},
                 {"id": "d", "text": "x", "until": null}, )" +
                        news + "]}");
    const auto state = readStateFile(file, "nurvo");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->enabled);
    EXPECT_EQ(state->lastCheckUtc, 0);
    EXPECT_EQ(state->stable, "");
    ASSERT_EQ(state->dismissed.size(), 64u);
    EXPECT_EQ(state->dismissed[0], "b");
    EXPECT_EQ(state->dismissed[1], "id0");
    EXPECT_EQ(state->dismissed[63], "id62");
    ASSERT_EQ(state->news.size(), 8u);
    EXPECT_EQ(state->news[0], (News{"d", "x", ""}));
    EXPECT_EQ(state->news[7].id, "n6");

    // The fraction of a second is cut, not rounded: 1798675200.9 gives 1798675200 seconds, stored
    // as 1798675200000 ms.
    writeText(file, R"({"v": 1, "product": "nurvo", "lastCheckUtc": 1798675200.9})");
    EXPECT_EQ(readStateFile(file, "nurvo")->lastCheckUtc, 1798675200000);
}

TEST(UpdateFeed, ReadsTheProductsStableVersionAndItsNews)
{
    const auto feed = parseFeed(R"({"v": 1,
        "products": {"nurvo": {"stable": "0.12.0"}, "other": {"stable": "9.9.9"}},
        "news": [{"id": "a", "text": "for others", "products": ["other"]},
                 {"id": "b", "text": "for us", "until": "2027-01-01", "products": ["other", "nurvo"]},
                 {"id": "c", "text": "bad date", "until": "tomorrow", "products": ["nurvo"]}]})",
                                "nurvo");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->stable, "0.12.0");
    ASSERT_EQ(feed->news.size(), 1u);
    EXPECT_EQ(feed->news[0], (News{"b", "for us", "2027-01-01"}));

    // A missing product or a bad version string leaves the feed valid with an empty stable
    // version; only a broken frame, as in the next loop, gives no feed.
    for (const char* stillValid : {R"({"v": 1})", R"({"v": 1, "products": {"nurvo": {"stable": "0.12"}}})",
                                   R"({"v": 1, "products": {"nurvo": {"stable": 12}}})"})
    {
        const auto empty = parseFeed(stillValid, "nurvo");
        ASSERT_TRUE(empty) << stillValid;
        EXPECT_EQ(empty->stable, "") << stillValid;
    }
    for (const char* invalid :
         {"", "{", R"({"v": 2, "products": {"nurvo": {"stable": "0.12.0"}}})", "[]", "null"})
        EXPECT_FALSE(parseFeed(invalid, "nurvo")) << invalid;
}

} // namespace
