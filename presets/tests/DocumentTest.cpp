/*
 * Checks how preset documents are written, parsed, migrated, applied and compared, using one small
 * schema of five fields and three kinds. Most parsing tests start from a valid text, change a
 * single fragment of it and expect one particular Status. Value and owned vectors are matched to
 * fields by position: 0 gain, 1 bypass, 2 mode, 3 hold, 4 width. A change of the field order
 * therefore has to be carried through the vectors as well as the expected texts. The apply tests
 * use a sink that logs its calls as strings, so that their order can be compared.
 */
#include "presets/Document.h"
#include "presets/PresetApply.h"

#include "presets/tests/support/TestIdentity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

using namespace zv::preset;
using zv::preset::fixtures::testIdentity;

// gain 0..10, bypass toggle, mode A/B/C (C from version 2), hold from version 2 (older texts get 7),
// width an instance field.
SchemaContent testContent()
{
    SchemaContent content;
    content.fields.push_back(numberField("gain", 0, 10, 5));
    FieldSpec bypass = numberField("bypass", 0, 1, 0);
    bypass.type = FieldType::toggle;
    content.fields.push_back(bypass);
    // The number beside each token is the version that introduced it. A document stores the
    // position in this list, so value 2 is written as "C".
    content.fields.push_back(choiceField("mode", {{"A", 1}, {"B", 1}, {"C", 2}}, 0));
    // The two defaults differ, which lets a test tell them apart: 50 stands in when a current text
    // leaves hold out, 7 when the text is older than the field.
    content.fields.push_back(numberField("hold", 0, 100, 50).addedIn(2, 7.0));
    FieldSpec width = numberField("width", 0, 1, 1);
    // An instance field is left out of the kinds "main" and "part". Only "state" carries it,
    // through includeInstanceFields.
    width.instance = true;
    content.fields.push_back(width);

    KindSpec main;
    main.name = "main";
    main.hasIdentity = true;
    KindSpec part;
    part.name = "part";
    part.coverage = Coverage::declaredSubset;
    // The most a text of this kind may own. A single document can own fewer fields and then lists
    // them itself.
    part.ownedFields = {"gain", "mode", "hold"};
    KindSpec state;
    state.name = "state";
    state.includeInstanceFields = true;
    state.sections = {"extra"};
    content.kinds = {main, part, state};
    return content;
}

// Built once, on the first call, and shared by reference. Tests that need a variant start from a
// fresh testContent() or testIdentity() and leave this one alone.
const Schema& testSchema()
{
    static const Schema schema = makeSchema(testIdentity(), testContent());
    return schema;
}

// Byte for byte what writeDocument yields for the values 2.5, 1, 2, 3, including the indentation
// and the final line break. Several edits below match a line break plus four spaces, so a change
// of layout breaks them too.
const std::string mainText = R"({
  "format": "com.example.tool.preset",
  "productId": "com.example.tool",
  "presetKind": "main",
  "coverage": "complete",
  "schemaVersion": 2,
  "presetId": "u.abc",
  "metadata": {
    "name": "Warm",
    "author": "",
    "category": ""
  },
  "parameters": {
    "gain": 2.5,
    "bypass": true,
    "mode": "C",
    "hold": 3
  }
}
)";

// Changes the first occurrence only. A fragment that is not found is reported as a test failure,
// since the unchanged text would otherwise be parsed as if it were the edited one; the second
// check keeps replace() from throwing on npos.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(PresetDocument, WritesTheCanonicalTextAndReadsItBack)
{
    const Document made = makeDocument(testSchema(), "main", {2.5, 1, 2, 3, 0.25}, {"u.abc", "Warm", "", ""});
    // A document made from values has no version yet; writing puts the schema's version 2 into the
    // text, and that is what parsing reports further down.
    EXPECT_EQ(made.schemaVersion, 0);
    // Ownership follows from the kind: "main" covers everything except the instance field, so the
    // width of 0.25 given above never reaches the text.
    EXPECT_EQ(made.owned, (std::vector<bool>{true, true, true, true, false}));
    const auto text = writeDocument(testSchema(), made, {});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, mainText);

    const ReadResult read = parseDocument(testSchema(), *text, "main");
    ASSERT_EQ(read.status, Status::ok);
    ASSERT_TRUE(read.document.has_value());
    EXPECT_EQ(read.document->schemaVersion, 2);
    EXPECT_EQ(read.document->values,
              (std::vector<double>{2.5, 1, 2, 3, 1})); // the instance field keeps its default
    EXPECT_EQ(read.document->info.name, "Warm");
    EXPECT_NE(read.document->source, nullptr);
    EXPECT_TRUE(read.message.empty());
}

TEST(PresetDocument, NegativeZeroAndTogglesWriteTheirCanonicalForms)
{
    // Negative zero equals zero and so passes the range 0..10, but it must not show up as "-0" in
    // the text. The last check uses signbit because a comparison with == could not tell the two
    // apart.
    const Document made = makeDocument(testSchema(), "main", {-0.0, 0.0, 0, 50, 1}, {"u.z", "Z", "a", "b"});
    const auto text = writeDocument(testSchema(), made, {});
    ASSERT_TRUE(text.has_value());
    // The comma belongs to the search: it rules out forms such as 0.0.
    EXPECT_NE(text->find("\"gain\": 0,"), std::string::npos);
    EXPECT_NE(text->find("\"bypass\": false"), std::string::npos);
    const auto back = parseDocument(testSchema(), *text, "main");
    ASSERT_EQ(back.status, Status::ok);
    EXPECT_FALSE(std::signbit(back.document->values[0]));
}

// One edit of a valid text and the status that parsing the result must give.
struct TextCase
{
    std::string from;
    std::string to;
    Status expected;
};

// Every row starts again from mainText and spoils or varies one fragment, so the status can be put
// down to that fragment. Rows that expect ok mark the accepted side of a limit: an identifier of
// 64 characters passes and one of 65 does not, a gain of 10 passes and the next larger double does
// not.
TEST(PresetDocument, EachFaultOfAPresetTextHasItsStatus)
{
    // The version has to be spelled as a plain integer: 2.0 and 2e0 equal 2 and are still refused.
    // 999999 is taken as a version and is merely too new, while 1000000 is no longer accepted as
    // one. For choices the text must hold the exact token, so neither the index 2 nor a lower-case
    // "c" will do.
    const TextCase cases[] = {
        {"\"com.example.tool.preset\"", "\"other.preset\"", Status::wrongFormat},
        {"\"format\"", "\"formats\"", Status::wrongFormat},
        {"\"com.example.tool\",", "1,", Status::wrongProduct},
        {"\"presetKind\": \"main\"", "\"presetKind\": \"part\"", Status::wrongKind},
        {"\"complete\"", "\"declared-subset\"", Status::wrongCoverage},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 2.0", Status::badSchemaVersion},
        {"\"schemaVersion\": 2", "\"schemaVersion\": -2", Status::badSchemaVersion},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 2e0", Status::badSchemaVersion},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 0000002", Status::malformed}, // not even a JSON number
        {"\"schemaVersion\": 2", "\"schemaVersion\": 1000000", Status::badSchemaVersion},
        {"\"schemaVersion\": 2", "\"schemaVersion\": \"2\"", Status::badSchemaVersion},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 999999", Status::schemaTooNew},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 3", Status::schemaTooNew},
        {"\"schemaVersion\": 2", "\"schemaVersion\": 0", Status::schemaTooOld},
        {"\"schemaVersion\": 2,", "", Status::missingKey},
        {"\"presetId\": \"u.abc\",", "\"presetId\": \"u.abc\", \"other\": 1,", Status::unexpectedKey},
        {"\"presetId\": \"u.abc\",", "", Status::missingKey},
        {",\n    \"category\": \"\"", "", Status::missingKey},
        {"\"category\": \"\"", "\"category\": \"\", \"tags\": \"\"", Status::unexpectedKey},
        {"\"u.abc\"", "\"U.abc\"", Status::badText},
        {"\"u.abc\"", "\"u abc\"", Status::badText},
        {"\"u.abc\"", "\"-u\"", Status::badText},
        {"\"u.abc\"", "\".u\"", Status::badText},
        {"\"u.abc\"", "\"" + std::string(65, 'a') + "\"", Status::badText},
        {"\"u.abc\"", "\"" + std::string(64, 'a') + "\"", Status::ok},
        {"\"u.abc\"", "\"u.1\"", Status::ok},
        {"\"u.abc\"", "7", Status::wrongType},
        {"\"name\": \"Warm\"", "\"name\": \"\"", Status::badText},
        {"\"name\": \"Warm\"", "\"name\": \"" + std::string(97, 'n') + "\"", Status::badText},
        {"\"name\": \"Warm\"", "\"name\": \"Wa\\u007fm\"", Status::badText},
        {"\"name\": \"Warm\"", "\"name\": 1", Status::wrongType},
        {"\"author\": \"\"", "\"author\": \"Me\"", Status::ok},
        {"\"category\": \"\"", "\"category\": \"" + std::string(49, 'c') + "\"", Status::badText},
        {"\"metadata\": {", "\"metadata\": [ {", Status::malformed},
        {"\"mode\": \"C\"", "\"mode\": 2", Status::wrongType},
        {"\"mode\": \"C\"", "\"mode\": \"c\"", Status::badValue},
        {"\"mode\": \"C\"", "\"mode\": \"gain\"", Status::badValue},
        {"\"gain\": 2.5", "\"gain\": 10.000000000000002", Status::badValue},
        {"\"gain\": 2.5", "\"gain\": -1e-300", Status::badValue},
        {"\"gain\": 2.5", "\"gain\": 10", Status::ok},
        {"\"gain\": 2.5", "\"gain\": \"2.5\"", Status::wrongType},
        {"\"bypass\": true", "\"bypass\": 1", Status::wrongType},
        {"\"hold\": 3", "\"hold\": 3, \"width\": 1", Status::unexpectedKey},
        {",\n    \"hold\": 3", "", Status::missingKey},
        {"\"parameters\": {", "\"parameters\": [ {", Status::malformed},
        {"\"gain\": 2.5", "\"gain\": 2.5, \"gain\": 2.5", Status::malformed},
    };
    for (const auto& test : cases)
    {
        const std::string text = replaced(mainText, test.from, test.to);
        const ReadResult result = parseDocument(testSchema(), text, "main");
        EXPECT_EQ(result.status, test.expected) << test.from << " -> " << test.to;
        // A document is handed out exactly when the status is ok; a failed parse yields no
        // half-filled one.
        EXPECT_EQ(result.document.has_value(), test.expected == Status::ok);
    }
    EXPECT_EQ(parseDocument(testSchema(), "[]", "main").status, Status::wrongType);
    EXPECT_EQ(parseDocument(testSchema(), "", "main").status, Status::emptyText);
    // A kind that the schema does not declare gives the same status as a text of another kind.
    EXPECT_EQ(parseDocument(testSchema(), mainText, "nothing").status, Status::wrongKind);
    // This text has two faults, a number in place of the parameters object and an unknown key
    // beside it. The unknown key is the one reported, so the set of top-level keys is checked
    // before the type of parameters.
    EXPECT_EQ(parseDocument(testSchema(),
                            replaced(mainText, "\"parameters\": {", "\"parameters\": 5, \"x\": {"), "main")
                  .status,
              Status::unexpectedKey);
}

TEST(PresetDocument, OlderTextsGetTheMigratedDefaultsOfNewerFields)
{
    std::string versionOne = replaced(mainText, "\"schemaVersion\": 2", "\"schemaVersion\": 1");
    // Token C is unknown in version 1, so the mode is switched to B first. That leaves hold as the
    // only thing wrong with the text.
    const std::string withHold = replaced(versionOne, "\"mode\": \"C\"", "\"mode\": \"B\"");
    EXPECT_EQ(parseDocument(testSchema(), withHold, "main").status, Status::unexpectedKey);

    const std::string withoutHold = replaced(withHold, ",\n    \"hold\": 3", "");
    const ReadResult read = parseDocument(testSchema(), withoutHold, "main");
    ASSERT_EQ(read.status, Status::ok);
    // The document keeps the version of its text, 1, although the schema is at 2.
    EXPECT_EQ(read.document->schemaVersion, 1);
    EXPECT_EQ(read.document->values[3], 7.0);
    EXPECT_EQ(read.document->values[2], 1.0);
    // Token C arrives in version 2.
    EXPECT_EQ(parseDocument(testSchema(), replaced(withoutHold, "\"B\"", "\"C\""), "main").status,
              Status::badValue);

    // The same text against a schema whose hold has no migrated default: the ordinary default 50
    // is used in place of 7.
    SchemaContent content = testContent();
    content.fields[3].migratedDefault.reset();
    const Schema plain = makeSchema(testIdentity(), content);
    EXPECT_EQ(parseDocument(plain, withoutHold, "main").document->values[3], 50.0);
}

TEST(PresetDocument, MigrationsRunFromTheTextsVersionAndReportTheirFailure)
{
    SchemaContent content = testContent();
    // The steps below hold a reference to this vector, so it has to outlive each schema that
    // carries them.
    std::vector<int> ran;
    // A step is keyed by the version it starts from: this one takes a version 2 text to version 3.
    // It is added before the step for version 1, and the schema accepts that order without a
    // fault.
    content.migrations.push_back({2, "two",
                                  [&](Document& d, std::string&)
                                  {
                                      ran.push_back(2);
                                      d.values[0] += 1;
                                      return true;
                                  }});
    content.migrations.push_back({1, "one",
                                  [&](Document&, std::string&)
                                  {
                                      ran.push_back(1);
                                      return true;
                                  }});
    const Schema three = makeSchema(testIdentity(3), content);
    ASSERT_EQ(three.fault, "");
    // A gain of 10 is valid as written. The step raises it to 11, which shows that ranges are
    // checked again after the migrations and not only on the text.
    const std::string atTwo = replaced(mainText, "\"gain\": 2.5", "\"gain\": 10");
    const ReadResult read = parseDocument(three, atTwo, "main");
    ASSERT_EQ(read.status, Status::badValue); // the migrated gain 11 breaks its range
    // The text is at version 2, so the step from version 1 must not run.
    EXPECT_EQ(ran, (std::vector<int>{2}));

    // Index 0 is the step from version 2, because it was pushed first. The message of a failed
    // step is its name, a colon and the error it set, here "two: cannot".
    content.migrations[0].step = [](Document&, std::string& error)
    {
        error = "cannot";
        return false;
    };
    const ReadResult failedStep = parseDocument(makeSchema(testIdentity(3), content), mainText, "main");
    EXPECT_EQ(failedStep.status, Status::libraryError);
    EXPECT_EQ(failedStep.message, "two: cannot");

    // A step may alter the document freely, even its length. Four values for five fields must end
    // as a bad value before anything reads them by index.
    content.migrations[0].step = [](Document& d, std::string&)
    {
        d.values.pop_back();
        return true;
    };
    EXPECT_EQ(parseDocument(makeSchema(testIdentity(3), content), mainText, "main").status, Status::badValue);
    // The owned flags are held to the same rule: their number has to match the fields after each
    // migration.
    content.migrations[0].step = [](Document& d, std::string&)
    {
        d.owned.clear();
        return true;
    };
    EXPECT_EQ(parseDocument(makeSchema(testIdentity(3), content), mainText, "main").status, Status::badValue);
}

// A schema with a fault can still be built and passed around. It is parsing and writing that
// refuse it, parsing with the reason as its message.
TEST(PresetDocument, AFaultySchemaReadsAndWritesNothing)
{
    SchemaIdentity identity = testIdentity();
    identity.productId.clear();
    const Schema faulty = makeSchema(identity, testContent());
    const ReadResult read = parseDocument(faulty, mainText, "main");
    EXPECT_EQ(read.status, Status::libraryError);
    EXPECT_EQ(read.message, "productId is empty");
    // Values, identifier and name all keep to their rules here, so the refusal comes from the
    // schema alone.
    EXPECT_FALSE(
        writeDocument(faulty, makeDocument(faulty, "main", {1, 0, 0, 0, 0}, {"u.a", "A", "", ""}), {}));
}

TEST(PresetDocument, DeclaredSubsetsCarryTheirOwnedList)
{
    Document part = makeDocument(testSchema(), "part", {4, 0, 1, 0, 0}, {});
    EXPECT_EQ(part.owned, (std::vector<bool>{true, false, true, true, false}));
    // Narrowed from three fields to mode alone, which a declared subset allows. Both the owned
    // list and the parameters of the text then hold only mode.
    part.owned = {false, false, true, false, false};
    const auto text = writeDocument(testSchema(), part, {});
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(
        text->find("\"ownedFields\": [\n    \"mode\"\n  ],\n  \"parameters\": {\n    \"mode\": \"B\"\n  }"),
        std::string::npos);
    EXPECT_EQ(text->find("presetId"), std::string::npos);
    const ReadResult read = parseDocument(testSchema(), *text, "part");
    ASSERT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.document->owned, part.owned);
    // Fields the text does not own come back with their defaults: gain was made with 4 and is read
    // as 5, hold was made with 0 and is read as 50.
    EXPECT_EQ(read.document->values, (std::vector<double>{5, 0, 1, 50, 1}));

    const std::string owned = "\"ownedFields\": [\n    \"mode\"\n  ]";
    // The list and the parameters must agree. A name in the list without a parameter, such as
    // gain, is a missing key; a field outside the kind, such as bypass, or one unknown to the
    // schema is an unexpected key. An empty list counts as missing.
    const TextCase cases[] = {
        {owned, "\"ownedFields\": []", Status::missingKey},
        {owned, "\"ownedFields\": {}", Status::wrongType},
        {owned, "\"ownedFields\": [1]", Status::wrongType},
        {owned, "\"ownedFields\": [\"mode\", \"mode\"]", Status::malformed},
        {owned, "\"ownedFields\": [\"bypass\"]", Status::unexpectedKey},
        {owned, "\"ownedFields\": [\"width\"]", Status::unexpectedKey},
        {owned, "\"ownedFields\": [\"nothing\"]", Status::unexpectedKey},
        {owned, "\"ownedFields\": [\"mode\", \"gain\"]", Status::missingKey},
    };
    for (const auto& test : cases)
        EXPECT_EQ(parseDocument(testSchema(), replaced(*text, test.from, test.to), "part").status,
                  test.expected)
            << test.to;
    const std::string versionOne = replaced(*text, "\"schemaVersion\": 2", "\"schemaVersion\": 1");
    EXPECT_EQ(parseDocument(testSchema(),
                            replaced(versionOne, owned, "\"ownedFields\": [\"mode\", \"hold\"]"), "part")
                  .status,
              Status::unexpectedKey); // hold does not exist in version 1

    // Writing keeps the same contract as reading. It refuses a document that owns nothing, one
    // that owns bypass, which the kind does not allow, and one whose flags do not match the five
    // fields in number.
    part.owned = {false, false, false, false, false};
    EXPECT_FALSE(writeDocument(testSchema(), part, {}));
    part.owned = {false, true, false, false, false};
    EXPECT_FALSE(writeDocument(testSchema(), part, {}));
    part.owned = {true};
    EXPECT_FALSE(writeDocument(testSchema(), part, {}));
}

TEST(PresetDocument, SectionsAreWrittenByTheCallerAndRequiredOnReading)
{
    const Document state = makeDocument(testSchema(), "state", {1, 0, 0, 0, 0.5}, {});
    // A section is refused if the kind does not declare its name, and likewise if its writer
    // function is empty.
    EXPECT_FALSE(writeDocument(testSchema(), state, {{"other", [](json::Writer& w) { w.integer(1); }}}));
    EXPECT_FALSE(writeDocument(testSchema(), state, {{"extra", nullptr}}));
    // A section that closes what it did not open leaves no text behind, not a malformed one.
    EXPECT_FALSE(writeDocument(testSchema(), state,
                               {{"extra", [](json::Writer& w) { w.beginArray().endArray().endObject().endObject(); }}}));
    const auto text = writeDocument(
        testSchema(), state, {{"extra", [](json::Writer& w) { w.beginArray().integer(3).endArray(); }}});
    ASSERT_TRUE(text.has_value());
    const ReadResult read = parseDocument(testSchema(), *text, "state");
    ASSERT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.document->values[4], 0.5);
    // The document keeps the parsed tree in source. This is how a caller gets at a section, whose
    // content the parser hands on rather than turning it into values.
    ASSERT_NE(read.document->source->find("extra"), nullptr);
    EXPECT_EQ(read.document->source->find("extra")->items.size(), 1u);
    // Leaving a declared section out does not stop the writer, yet the resulting text cannot be
    // read back: reading insists on the section.
    const auto withoutSection = writeDocument(testSchema(), state, {});
    ASSERT_TRUE(withoutSection.has_value());
    EXPECT_EQ(parseDocument(testSchema(), *withoutSection, "state").status, Status::missingKey);
}

TEST(PresetDocument, WritingRefusesValuesAndTextsOutsideTheirContract)
{
    const std::vector<double> good{2.5, 1, 2, 3, 0};
    const PresetInfo info{"u.abc", "Warm", "", ""};
    struct WriteCase
    {
        const char* label;
        std::vector<double> values;
        PresetInfo info;
    };
    // Copies the good values and changes one of them, so that a case differs from a writable
    // document in a single place.
    auto with = [&](std::size_t index, double value)
    {
        auto values = good;
        values[index] = value;
        return values;
    };
    auto infoWith = [&](auto change)
    {
        PresetInfo changed = info;
        change(changed);
        return changed;
    };
    // The range alone is not enough for toggles and choices: 0.5 lies between 0 and 1 but is
    // neither state of a toggle, nor is it an index of a token. The byte C0 can never occur in
    // valid UTF-8.
    const WriteCase cases[] = {
        {"choice fraction", with(2, 0.5), info},
        {"choice beyond tokens", with(2, 3), info},
        {"number above range", with(0, 10.5), info},
        {"number not finite", with(0, NAN), info},
        {"toggle half", with(1, 0.5), info},
        {"too few values", {1, 0, 0}, info},
        {"bad presetId", good, infoWith([](PresetInfo& i) { i.presetId = "U"; })},
        {"empty name", good, infoWith([](PresetInfo& i) { i.name.clear(); })},
        {"name with a line break", good, infoWith([](PresetInfo& i) { i.name = "a\nb"; })},
        {"author not UTF-8", good, infoWith([](PresetInfo& i) { i.author = "\xC0"; })},
        {"category too long", good, infoWith([](PresetInfo& i) { i.category = std::string(49, 'c'); })},
    };
    for (const auto& test : cases)
        EXPECT_FALSE(
            writeDocument(testSchema(), makeDocument(testSchema(), "main", test.values, test.info), {}))
            << test.label;
    // The control: the unspoiled values and texts can be written, so each refusal above is due to
    // the one change of its case.
    EXPECT_TRUE(writeDocument(testSchema(), makeDocument(testSchema(), "main", good, info), {}));
    // Making a document of an unknown kind does not fail by itself; the writer is where it is
    // turned down.
    EXPECT_FALSE(writeDocument(testSchema(), makeDocument(testSchema(), "none", good, info), {}));

    SchemaIdentity small = testIdentity();
    // The same document is longer than 200 bytes as text, so the size limit of the schema also
    // binds the writer.
    small.maxTextBytes = 200;
    EXPECT_FALSE(
        writeDocument(makeSchema(small, testContent()), makeDocument(testSchema(), "main", good, info), {}));
}

TEST(PresetIdentifiers, RuleAndNewUserIdentifiers)
{
    EXPECT_TRUE(isValidPresetId("u.1", 64));
    EXPECT_TRUE(isValidPresetId("factory.default_2-b", 64));
    EXPECT_FALSE(isValidPresetId("", 64));
    EXPECT_FALSE(isValidPresetId("abcd", 3));
    EXPECT_FALSE(isValidPresetId("a/b", 64));
    // A letter outside ASCII is refused even though it is valid UTF-8.
    EXPECT_FALSE(isValidPresetId("\xC3\xA9", 64));
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
    {
        const std::string id = newUserPresetId();
        // Two characters for the prefix "u." and 32 hexadecimal digits. The digit search below
        // starts at position 2 because the prefix itself is not hexadecimal.
        ASSERT_EQ(id.size(), 34u);
        EXPECT_EQ(id.substr(0, 2), "u.");
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
        EXPECT_TRUE(isValidPresetId(id, 64));
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 100 means that no identifier came up twice.
    EXPECT_EQ(seen.size(), 100u);
}

// Holds parameter values and logs each call that changes or signals something. Plain reads through
// value() are not logged, so the expected lists show effects only.
class RecordingSink : public ParameterSink
{
  public:
    explicit RecordingSink(std::vector<double> values) : values_(std::move(values)) {}
    double value(std::size_t index) const override { return values_[index]; }
    void setValue(std::size_t index, double value) override
    {
        values_[index] = value;
        // An odd counter means that an apply is under way. The mark on the entry proves that the
        // value was written within that span.
        calls.push_back("set" + std::to_string(index) + (lock && lock->counter % 2 == 1 ? "@locked" : ""));
    }
    void announce(std::size_t index) override { calls.push_back("announce" + std::to_string(index)); }
    void beginGesture(std::size_t index) override { calls.push_back("begin" + std::to_string(index)); }
    void endGesture(std::size_t index) override { calls.push_back("end" + std::to_string(index)); }
    void commit() override { calls.push_back("commit"); }

    std::vector<std::string> calls;
    // Not owned and optional. Without it the log entries carry no mark.
    ApplyLock* lock = nullptr;

  private:
    std::vector<double> values_;
};

TEST(PresetApply, ChangesOnlyCoveredFieldsBeyondTheToleranceInOneOrder)
{
    const auto& content = testSchema().content;
    // The numbers are chosen against the sink below: gain is equal, bypass and mode differ, and
    // hold is off by 0.0005, which is under the tolerance of 0.001.
    const Document main = makeDocument(testSchema(), "main", {2.5, 1, 2, 50.0005, 0}, {"u.a", "A", "", ""});
    RecordingSink sink({2.5, 0, 1, 50, 1});
    ApplyLock lock;
    sink.lock = &lock;
    const auto changed = apply(content, main, sink, ApplyOptions{true, true, 0.001, &lock});
    EXPECT_EQ(changed,
              (std::vector<std::size_t>{1, 2})); // hold is within the tolerance, width is not covered
    // The work goes in phases over all changed fields and not field by field. No announcement is
    // made until the last value is set, so a listener never sees a half-applied preset.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin1", "begin2", "set1@locked", "set2@locked",
                                                    "announce1", "announce2", "end1", "end2", "commit"}));
    // Raised once before the values are written and once after them, which leaves the counter even
    // again.
    EXPECT_EQ(lock.counter.load(), 2);

    // Nothing differs, even with a tolerance of zero, so there are no gestures, but the commit
    // still takes place.
    RecordingSink same({2.5, 1, 2, 50.0005, 0});
    EXPECT_TRUE(apply(content, main, same, ApplyOptions{true, true, 0.0, nullptr}).empty());
    EXPECT_EQ(same.calls, (std::vector<std::string>{"commit"}));

    // Comparisons with NaN are false, so a plain "difference above tolerance" would leave it
    // standing. It has to count as changed and be replaced.
    RecordingSink notANumber({NAN, 1, 2, 50.0005, 0});
    EXPECT_EQ(apply(content, main, notANumber, ApplyOptions{}), (std::vector<std::size_t>{0}));
    EXPECT_EQ(notANumber.calls, (std::vector<std::string>{"set0", "announce0"}));

    Document part = makeDocument(testSchema(), "part", {9, 1, 1, 9, 0}, {});
    part.owned = {true, true, false, false, false}; // owned but outside the kind still is applied by its flag
    RecordingSink partSink({0, 0, 0, 0, 0});
    EXPECT_EQ(apply(content, part, partSink, ApplyOptions{}), (std::vector<std::size_t>{0, 1}));

    Document shortDocument = main;
    // With four values for five fields nothing is applied at all: no partial change and not even
    // the commit.
    shortDocument.values.pop_back();
    RecordingSink untouched({0, 0, 0, 0, 0});
    EXPECT_TRUE(apply(content, shortDocument, untouched, ApplyOptions{true, true, 0, nullptr}).empty());
    EXPECT_TRUE(untouched.calls.empty());
}

TEST(PresetApply, MergedValuesFollowTheSameCoverage)
{
    const auto& content = testSchema().content;
    const std::vector<double> current{0, 0, 0, 0, 0.5};
    const Document main = makeDocument(testSchema(), "main", {1, 1, 1, 1, 1}, {});
    // The document holds 1 for width, but "main" does not cover it, so the current 0.5 stays.
    EXPECT_EQ(mergedValues(content, main, current), (std::vector<double>{1, 1, 1, 1, 0.5}));
    Document part = makeDocument(testSchema(), "part", {3, 1, 2, 4, 1}, {});
    part.owned = {false, false, true, false, false};
    EXPECT_EQ(mergedValues(content, part, current), (std::vector<double>{0, 0, 2, 0, 0.5}));
    // Flags that do not match the fields in number change nothing; the current values are returned
    // as they were. The next check does the same with a current vector that is too short.
    part.owned = {false, false};
    EXPECT_EQ(mergedValues(content, part, current), current);
    EXPECT_EQ(mergedValues(content, main, {1, 2}), (std::vector<double>{1, 2}));
}

TEST(PresetTracker, ModifiedComparesTheBaselineOutsideInstanceFields)
{
    const auto& content = testSchema().content;
    CurrentPreset tracker;
    EXPECT_TRUE(tracker.presetId().empty());
    // With no baseline there is nothing to be equal to, so every state counts as modified.
    EXPECT_TRUE(tracker.isModified(content, {1, 0, 0, 50, 1}, 1e-4));
    tracker.set("u.a", "A", {1, 0, 0, 50, 1});
    EXPECT_EQ(tracker.presetId(), "u.a");
    EXPECT_EQ(tracker.name(), "A");
    EXPECT_TRUE(tracker.hasBaseline());
    EXPECT_FALSE(tracker.isModified(content, {1, 0, 0, 50, 1}, 1e-4));
    EXPECT_FALSE(tracker.isModified(content, {1, 0, 0, 50, 0}, 1e-4)); // width is an instance field
    EXPECT_TRUE(tracker.isModified(content, {1, 0, 0, 50.001, 1}, 1e-4));
    // NaN counts as modified for the same reason as in apply. A vector of the wrong length does
    // too, although the value missing from it is width, which is not compared.
    EXPECT_TRUE(tracker.isModified(content, {NAN, 0, 0, 50, 1}, 1e-4));
    EXPECT_TRUE(tracker.isModified(content, {1, 0, 0, 50}, 1e-4));
    // Setting a preset without values drops the earlier baseline, so the values that counted as
    // unmodified before are now modified.
    tracker.set("factory.x", "X");
    EXPECT_FALSE(tracker.hasBaseline());
    EXPECT_TRUE(tracker.isModified(content, {1, 0, 0, 50, 1}, 1e-4));
}

} // namespace
