/*
 * Checks the JSON reader, the typed getters on its value tree, and the writer. The reader tests
 * feed texts to parse and compare the status, then look at the order, number text and decoded
 * strings of the tree. The getter tests show that a value is checked against type, range or length
 * before the output changes. The writer tests compare exact output, show that misuse makes the
 * writer fail for good, and send escaped text back through the reader.
 */
#include "presets/Json.h"
#include "presets/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace
{

using zv::preset::Status;
using zv::preset::json::Limits;
using zv::preset::json::parse;
using zv::preset::json::Type;
using zv::preset::json::Value;

// In order: bytes of text, nesting depth, number of values, and characters in one number. The
// cases below sit directly on both sides of each limit.
const Limits presetLimits{16384, 6, 128, 40};

// The status starts as libraryError, so a parse that forgot to set it would not pass for ok. Every
// call also checks that a value comes back exactly when the status is ok.
Status statusOf(std::string_view text, const Limits& limits = presetLimits)
{
    Status status = Status::libraryError;
    const auto value = parse(text, limits, status);
    EXPECT_EQ(value != nullptr, status == Status::ok) << text;
    return status;
}

std::unique_ptr<Value> parsed(std::string_view text)
{
    Status status = Status::libraryError;
    auto value = parse(text, presetLimits, status);
    EXPECT_EQ(status, Status::ok) << text;
    return value;
}

// Builds balanced brackets, so nested(3) gives "[[[]]]" and depth is the only thing that can be
// wrong with the text.
std::string nested(int arrays)
{
    return std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']');
}

// The array counts as a value as well: 127 numbers make 128 values and just fit, while 128 numbers
// make 129.
std::string numberArray(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "1" : ",1";
    return text + "]";
}

struct ParseCase
{
    std::string text;
    Status expected;
};

TEST(JsonParse, StatusOfEachTextIsTheFirstFailure)
{
    // Several texts break two rules at once and pin down which one is reported. Seven arrays
    // around a bad string give tooDeep, because the depth is refused before the string is reached.
    // The length of a number includes its sign: a minus and 39 digits make 40 characters and pass,
    // one digit more fails. A bad escape in a key is malformed, while the same escape in a string
    // value is badText. 1e999 passes here, as parsing does not ask whether a number fits a double.
    const ParseCase cases[] = {
        {"", Status::emptyText},
        {std::string(16385, ' '), Status::tooLarge},
        {std::string(1, '\xC0'), Status::badText},
        {"\"\xE0\x80\x80\"", Status::badText},     // overlong
        {"\"\xED\xA0\x80\"", Status::badText},     // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", Status::badText}, // beyond U+10FFFF
        {"\"\xE2\x82\"", Status::badText},         // cut off
        {"  {}  ", Status::ok},
        {"{} x", Status::malformed},
        {"{}{}", Status::malformed},
        {nested(6), Status::ok},
        {nested(7), Status::tooDeep},
        {"[[[[[[{\"a\":1}]]]]]]", Status::tooDeep},
        {numberArray(127), Status::ok},
        {numberArray(128), Status::tooManyValues},
        {"{\"a\":1,\"a\":2}", Status::malformed},
        {"{\"a\":1,\"a\":[[[[[[[]]]]]]]}",
         Status::malformed}, // the duplicate is refused before its value is read
        {"{\"a\":1,}", Status::malformed},
        {"[1,]", Status::malformed},
        {"[1 2]", Status::malformed},
        {"[1", Status::malformed},
        {"[", Status::malformed},
        {"{\"a\"}", Status::malformed},
        {"{a:1}", Status::malformed},
        {"  ", Status::malformed},
        {"01", Status::malformed},
        {"+1", Status::malformed},
        {".5", Status::malformed},
        {"1.", Status::malformed},
        {"1e", Status::malformed},
        {"1e+", Status::malformed},
        {"-", Status::malformed},
        {"NaN", Status::malformed},
        {"Infinity", Status::malformed},
        {"tru", Status::malformed},
        {"nul", Status::malformed},
        {"true", Status::ok},
        {"null", Status::ok},
        {"-0", Status::ok},
        {"1.5e3", Status::ok},
        {"1E-3", Status::ok},
        {"1e999", Status::ok},
        {"-" + std::string(39, '1'), Status::ok},
        {"-" + std::string(40, '1'), Status::malformed},
        {"\"\\ud83d\"", Status::badText},
        {"\"\\ude00\"", Status::badText},
        {"\"\\u0000\"", Status::badText},
        {"\"\\ud83d\\u0041\"", Status::badText},
        {"\"\\u00g0\"", Status::badText},
        {"\"\\x\"", Status::badText},
        {"\"\\", Status::badText},
        {"\"abc", Status::badText},
        {"\"a\tb\"", Status::badText},
        {"\"a\\tb\"", Status::ok},
        {"{\"\\ud83d\":1}", Status::malformed},
        {"{\"\\ude00\":1}", Status::malformed},
        {"{\"\\u0000\":1}", Status::malformed},
        {"[\"\\u0000\", 1 2]", Status::badText}, // the first failure is kept
        {"[[[[[[[\"\\u0000\"]]]]]]]", Status::tooDeep},
        {"{\"k\":[\"\\ude00\"]}", Status::badText}, // an inner status survives its containers
    };
    for (const auto& test : cases)
        EXPECT_EQ(statusOf(test.text), test.expected) << '"' << test.text << '"';
}

TEST(JsonParse, SizeLimitAppliesBeforeParsing)
{
    // Four bytes are allowed: "[12]" fits exactly and "[1,2]" has five.
    const Limits tiny{4, 6, 128, 40};
    EXPECT_EQ(statusOf("[1,2]", tiny), Status::tooLarge); // valid JSON, one byte too long
    EXPECT_EQ(statusOf("[12]", tiny), Status::ok);
    EXPECT_EQ(statusOf("\xC0\xC0\xC0\xC0\xC0", tiny), Status::tooLarge); // size is checked before UTF-8
}

TEST(JsonParse, ValueTreeKeepsOrderTextAndDecodedStrings)
{
    // The string mixes a two-byte character, a surrogate pair that must become one four-byte
    // character, and the short escapes, including the optional one for the slash.
    const auto root = parsed(
        "{\"b\": [true, null, -0, 1.5e3], \"a\": \"\\u00e9\\ud83d\\ude00\\/\\\"\\\\\\b\\f\\n\\r\\t\"}");
    ASSERT_EQ(root->type, Type::Object);
    ASSERT_EQ(root->members.size(), 2u);
    // The members keep the order of the text, b before a, and are not sorted by key.
    EXPECT_EQ(root->members[0].key, "b");
    EXPECT_EQ(root->members[1].key, "a");
    const Value* array = root->find("b");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->items.size(), 4u);
    EXPECT_EQ(array->items[0]->type, Type::Bool);
    EXPECT_TRUE(array->items[0]->boolean);
    EXPECT_EQ(array->items[1]->type, Type::Null);
    // Numbers stay as written, so the sign of -0 and the exponent form survive until a getter
    // converts them.
    EXPECT_EQ(array->items[2]->text, "-0");
    EXPECT_EQ(array->items[3]->text, "1.5e3");
    EXPECT_EQ(root->find("a")->text, "\xC3\xA9\xF0\x9F\x98\x80/\"\\\b\f\n\r\t");
    EXPECT_EQ(root->find("c"), nullptr);
    // Looking up a key in something that is not an object gives null, so callers need no type
    // check first.
    EXPECT_EQ(array->find("b"), nullptr);
}

TEST(JsonGetters, NumbersAreReadFromTheirTextWithinRange)
{
    const auto root = parsed("[-0, 1.5e3, 1e999, true, 100, 100.0000000001]");
    // 7.0 lies outside the results expected here and shows whether a getter wrote to its output.
    double out = 7.0;
    EXPECT_EQ(root->items[0]->getNumber(out, -1, 1), Status::ok);
    EXPECT_EQ(out, 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the getter turned it into plain
    // zero.
    EXPECT_FALSE(std::signbit(out));
    EXPECT_EQ(root->items[1]->getNumber(out, 0, 2000), Status::ok);
    EXPECT_EQ(out, 1500.0);
    out = 7.0;
    // The text is a valid number but overflows a double, so it is refused here and not by the
    // parser.
    EXPECT_EQ(root->items[2]->getNumber(out, -1e308, 1e308), Status::badValue);
    EXPECT_EQ(root->items[3]->getNumber(out, 0, 1), Status::wrongType);
    EXPECT_EQ(root->items[4]->getNumber(out, 0, 100), Status::ok);
    out = 7.0;
    // 100 itself was accepted above, so the upper bound is inclusive and nothing is rounded onto
    // it. The refused call leaves out at 7.0.
    EXPECT_EQ(root->items[5]->getNumber(out, 0, 100), Status::badValue);
    EXPECT_EQ(out, 7.0);
    EXPECT_FALSE(zv::preset::json::toNumber(*root->items[3]).has_value());
    EXPECT_EQ(zv::preset::json::toNumber(*root->items[1]), 1500.0);
}

TEST(JsonGetters, StringsAndBoolsAreCheckedBeforeTheyAreHandedOut)
{
    // 65 characters between the quotes: one too many for a limit of 64, and exactly enough for 65.
    const std::string long65 = "\"" + std::string(65, 'x') + "\"";
    const auto root = parsed("[" + long65 + ", \"\", \"a\x7F\", \"a\\u0001\", \"ok\", false]");
    std::string out = "untouched";
    EXPECT_EQ(root->items[0]->getString(out, 64, false), Status::badText);
    EXPECT_EQ(root->items[0]->getString(out, 65, false), Status::ok);
    out = "untouched";
    EXPECT_EQ(root->items[1]->getString(out, 64, false), Status::badText);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(root->items[1]->getString(out, 64, true), Status::ok);
    // DEL and U+0001 both get through the parser, but getString refuses them even when an empty
    // string would be allowed.
    EXPECT_EQ(root->items[2]->getString(out, 64, true), Status::badText);
    EXPECT_EQ(root->items[3]->getString(out, 64, true), Status::badText);
    EXPECT_EQ(root->items[4]->getString(out, 64, true), Status::ok);
    EXPECT_EQ(out, "ok");
    EXPECT_EQ(root->items[5]->getString(out, 64, true), Status::wrongType);
    bool flag = true;
    EXPECT_EQ(root->items[5]->getBool(flag), Status::ok);
    EXPECT_FALSE(flag);
    EXPECT_EQ(root->items[4]->getBool(flag), Status::wrongType);
}

TEST(JsonGetters, CheckKeysReportsMissingBeforeUnexpected)
{
    // The first list holds required keys, the second optional ones. When a required key is missing
    // and another is unexpected, as in the third check, the missing one is reported. A value that
    // is not an object gives wrongType before any key is looked at.
    const auto withExtra = parsed("{\"format\": 1, \"extra\": 2}");
    EXPECT_EQ(withExtra->checkKeys({"format"}, {}), Status::unexpectedKey);
    EXPECT_EQ(withExtra->checkKeys({"format"}, {"extra"}), Status::ok);
    EXPECT_EQ(withExtra->checkKeys({"format", "missing"}, {}), Status::missingKey);
    EXPECT_EQ(parsed("{}")->checkKeys({"format"}, {}), Status::missingKey);
    EXPECT_EQ(parsed("{}")->checkKeys({}, {}), Status::ok);
    EXPECT_EQ(parsed("[]")->checkKeys({"format"}, {}), Status::wrongType);
}

TEST(JsonWriter, WritesTheCanonicalLayout)
{
    std::string out;
    zv::preset::json::Writer writer(out);
    writer.beginObject().key("a").integer(1).key("b").beginArray().boolean(true).endArray();
    // Empty containers stay on one line while filled ones are indented by two spaces per level.
    // The last newline comes from finish; the writers below that skip it end without one.
    writer.key("c").beginObject().endObject().key("d").beginArray().endArray().endObject().finish();
    EXPECT_EQ(out, "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ],\n  \"c\": {},\n  \"d\": []\n}\n");
}

TEST(JsonWriter, KeysAndEndsWithoutTheirContainerAreRefusedInEveryBuild)
{
    using Writer = zv::preset::json::Writer;
    // Each entry pairs a label for the failure message with calls that do not match the open
    // container. A new writer and a new string per case keep one failure from hiding another.
    const std::pair<const char*, std::function<void(Writer&)>> cases[] = {
        {"key at the top level", [](Writer& w) { w.key("a"); }},
        {"key inside an array", [](Writer& w) { w.beginArray().key("a"); }},
        {"end of an object at the top level", [](Writer& w) { w.endObject(); }},
        {"end of an array at the top level", [](Writer& w) { w.endArray(); }},
        {"one end too many", [](Writer& w) { w.beginObject().endObject().endObject(); }},
    };
    for (const auto& [name, misuse] : cases)
    {
        std::string out;
        Writer writer(out);
        misuse(writer);
        EXPECT_TRUE(writer.failed()) << name;
        // The snapshot is taken after the misuse, since the valid calls before it may already have
        // written something. A failed writer must then add nothing more.
        const auto written = out;
        writer.key("b"); // still refused, nothing appended
        EXPECT_EQ(out, written) << name;
    }
    // The counterpart: a key inside an object and ends that match their beginnings leave the
    // writer usable.
    std::string out;
    Writer writer(out);
    writer.beginObject().key("a").beginArray().endArray().endObject();
    EXPECT_FALSE(writer.failed());
}

TEST(JsonWriter, NumbersUseSeventeenSignificantDigits)
{
    // Seventeen significant digits are enough to read any double back unchanged, which is why 0.1
    // shows its binary remainder while 0.5 and 60 stay short. Negative zero is written as "0",
    // matching what the getter returns for "-0".
    const std::pair<double, const char*> cases[] = {
        {60, "60"},
        {0.5, "0.5"},
        {0.1, "0.10000000000000001"},
        {1e21, "1e+21"},
        {0.00001, "1.0000000000000001e-05"},
        {0.6, "0.59999999999999998"},
        {-0.0, "0"},
        {0.0, "0"},
        {-2.5, "-2.5"},
    };
    for (const auto& [value, text] : cases)
    {
        std::string out;
        zv::preset::json::Writer(out).number(value);
        EXPECT_EQ(out, text) << value;
    }
    std::string out;
    zv::preset::json::Writer(out).beginArray().integer(-42).integer(0).endArray();
    EXPECT_EQ(out, "[\n  -42,\n  0\n]");
}

TEST(JsonWriter, EscapesControlBytesAndRoundTripsThroughTheReader)
{
    const std::string text = std::string("tab\t lf\n cr\r quote\" back\\ slash/ del\x7F \x01\x1F\b é");
    std::string out;
    zv::preset::json::Writer(out).string(text);
    EXPECT_EQ(out, "\"tab\\t lf\\n cr\\r quote\\\" back\\\\ slash/ del\x7F \\u0001\\u001f\\u0008 é\"");
    const auto back = parsed(out);
    EXPECT_EQ(back->text, text);
}

} // namespace
