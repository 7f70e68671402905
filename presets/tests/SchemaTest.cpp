/*
 * Checks the rules a preset schema must meet and the helpers that answer questions about its
 * fields and kinds. A table starts from a valid identity and content, breaks something in each row
 * and compares the exact fault text, where an empty text means the schema is accepted. The
 * remaining tests cover the sorting of migrations, the defaults set by the field builders, which
 * values a field accepts at a given version, and which fields a kind may hold.
 */
#include "presets/Schema.h"

#include "presets/tests/support/TestIdentity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace zv::preset;
using zv::preset::fixtures::testIdentity;

// The smallest content the table needs: a number from 0 to 10, a choice whose token C arrives in
// version 2, and one complete kind. It must stay valid with testIdentity, because each row reports
// its own fault only if nothing else is broken.
SchemaContent validContent()
{
    SchemaContent content;
    content.fields.push_back(numberField("gain", 0, 10, 5));
    content.fields.push_back(choiceField("mode", {{"A", 1}, {"B", 1}, {"C", 2}}, 1));
    KindSpec kind;
    kind.name = "main";
    content.kinds.push_back(kind);
    return content;
}

// change edits fresh copies of the valid parts, and fault is the whole expected message, empty
// when the edit is allowed.
struct FaultCase
{
    const char* label;
    std::function<void(SchemaIdentity&, SchemaContent&)> change;
    std::string fault;
};

// The kind is called "part" so that its faults can be told from those of "main". The list is taken
// as given, even when empty or with unknown names, since those are cases to test.
KindSpec subsetKind(std::vector<std::string> owned)
{
    KindSpec kind;
    kind.name = "part";
    kind.coverage = Coverage::declaredSubset;
    kind.ownedFields = std::move(owned);
    return kind;
}

// A migration step that changes nothing and succeeds. Rows about version ranges need it, because a
// null step is a fault of its own and would be reported instead.
bool accept(Document&, std::string&)
{
    return true;
}

TEST(Schema, EachBrokenRuleGivesItsFault)
{
    // Where a row breaks two rules, it fixes the order in which they are checked. The extension is
    // compared without regard to case, so ".JSON" is refused, while tokens are case-sensitive, so
    // "A" and "a" may stand side by side. A range whose two ends are equal is allowed.
    const FaultCase cases[] = {
        {"valid", [](auto&, auto&) {}, ""},
        {"no format", [](auto& i, auto&) { i.formatMarker.clear(); }, "formatMarker is empty"},
        {"no product", [](auto& i, auto&) { i.productId.clear(); }, "productId is empty"},
        {"bare dot", [](auto& i, auto&) { i.extension = "."; }, "extension must start with '.'"},
        {"no dot", [](auto& i, auto&) { i.extension = "toolpreset"; }, "extension must start with '.'"},
        {"maker's own", [](auto& i, auto&) { i.extension = ".ZvPreset"; },
         "'.zvpreset' belongs to ZV DAW; products keep their own extension"},
        {"json", [](auto& i, auto&) { i.extension = ".JSON"; },
         "generic '.json' is not a product extension (read it through a legacy source)"},
        {"oldest 0", [](auto& i, auto&) { i.oldestSchema = 0; }, "schema range"},
        {"current below oldest", [](auto& i, auto&) { i.oldestSchema = 3; }, "schema range"},
        {"current too large", [](auto& i, auto&) { i.currentSchema = 1000000; }, "currentSchema too large"},
        {"current 999999", [](auto& i, auto&) { i.currentSchema = 999999; }, ""},
        {"no id", [](auto&, auto& c) { c.fields[0].id.clear(); }, "a field has no id"},
        {"duplicate id", [](auto&, auto& c) { c.fields.push_back(numberField("gain", 0, 1, 0)); },
         "duplicate field id gain"},
        {"since 0", [](auto&, auto& c) { c.fields[0].since = 0; }, "gain: since/until"},
        {"until before since", [](auto&, auto& c) { c.fields[0].addedIn(2).until = 1; }, "gain: since/until"},
        {"empty range", [](auto&, auto& c) { c.fields[0] = numberField("gain", 5, 5, 5); }, ""},
        {"inverted range", [](auto&, auto& c) { c.fields[0] = numberField("gain", 6, 5, 5); }, "gain: range"},
        {"infinite range", [](auto&, auto& c) { c.fields[0].max = INFINITY; }, "gain: range"},
        {"no tokens", [](auto&, auto& c) { c.fields[1] = choiceField("mode", {}, 0); }, "mode: no tokens"},
        {"empty token", [](auto&, auto& c) { c.fields[1].choices[2].token.clear(); },
         "mode: empty or duplicate token"},
        {"duplicate token", [](auto&, auto& c) { c.fields[1].choices[2].token = "A"; },
         "mode: empty or duplicate token"},
        {"tokens differ in case", [](auto&, auto& c) { c.fields[1].choices[2].token = "a"; }, ""},
        {"default past tokens", [](auto&, auto& c) { c.fields[1].defaultValue = 3; },
         "mode: default out of contract"},
        {"default token too new",
         [](auto& i, auto& c)
         {
             // Token C at index 2 needs version 2. With the current version lowered to 1 it cannot
             // be the default, although the index itself exists.
             i.currentSchema = 1;
             c.fields[1].defaultValue = 2;
         },
         "mode: default out of contract"},
        {"default token current", [](auto&, auto& c) { c.fields[1].defaultValue = 2; }, ""},
        {"field newer than current", [](auto&, auto& c) { c.fields[1].addedIn(3).defaultValue = 2; }, ""},
        {"number default outside", [](auto&, auto& c) { c.fields[0].defaultValue = 11; },
         "gain: default out of contract"},
        {"toggle default 0.5",
         [](auto&, auto& c)
         {
             c.fields[0].type = FieldType::toggle;
             // 0.5 lies inside the range from 0 to 10, so it is the toggle type that refuses it.
             c.fields[0].defaultValue = 0.5;
         },
         "gain: default out of contract"},
        {"migrated default outside", [](auto&, auto& c) { c.fields[0].addedIn(2, 12.0); },
         "gain: migrated default out of contract"},
        {"empty kind", [](auto&, auto& c) { c.kinds[0].name.clear(); }, "empty or duplicate kind"},
        {"duplicate kind", [](auto&, auto& c) { c.kinds.push_back(c.kinds[0]); }, "empty or duplicate kind"},
        {"complete with owned", [](auto&, auto& c) { c.kinds[0].ownedFields = {"gain"}; },
         "main: a complete kind lists no ownedFields"},
        {"subset without list", [](auto&, auto& c) { c.kinds.push_back(subsetKind({})); },
         "part: a declared subset needs its allowlist"},
        {"subset unknown field",
         [](auto&, auto& c) {
             // gain exists and passes, so the fault names the second entry.
             c.kinds.push_back(subsetKind({"gain", "pan"}));
         },
         "part: unknown owned field pan"},
        {"subset instance field",
         [](auto&, auto& c)
         {
             // mode is a known field, but marked as an instance field it may not be listed in a
             // subset.
             c.fields[1].instance = true;
             c.kinds.push_back(subsetKind({"mode"}));
         },
         "part: instance field mode in a preset subset"},
        {"section reserved",
         [](auto&, auto& c) {
             // "extra" is acceptable and comes first, which shows that the names after it are
             // checked too.
             c.kinds[0].sections = {"extra", "parameters"};
         },
         "main: bad section name"},
        {"section empty", [](auto&, auto& c) { c.kinds[0].sections = {""}; }, "main: bad section name"},
        {"no kinds", [](auto&, auto& c) { c.kinds.clear(); }, "no kinds"},
        {"one kind, no fields", [](auto&, auto& c) { c.fields.clear(); }, ""},
        {"step missing before range",
         [](auto&, auto& c) {
             // Version 5 is also outside the readable range, yet the missing step is what gets
             // reported.
             c.migrations.push_back({5, "m", nullptr});
         },
         "migration without a step"},
        {"from current",
         [](auto&, auto& c) {
             // A migration leads away from the version it names, so one that starts at the current
             // version, here 2, has nowhere to go.
             c.migrations.push_back({2, "m", accept});
         },
         "migration outside the readable range"},
        {"from below oldest",
         [](auto&, auto& c) {
             c.migrations.push_back({0, "m", accept});
         },
         "migration outside the readable range"},
        {"two from one",
         [](auto& i, auto& c)
         {
             // The current version rises to 3 and both entries start from 1, so neither fails the
             // range check. Their names differ, so the clash is about the version alone.
             i.currentSchema = 3;
             c.migrations.push_back({1, "m", accept});
             c.migrations.push_back({1, "n", accept});
         },
         "two migrations from one schema"},
        {"fields before kinds",
         [](auto&, auto& c)
         {
             // Both a field and the kinds are broken, and the field is reported first.
             c.kinds.clear();
             c.fields[0].id.clear();
         },
         "a field has no id"},
    };
    for (const auto& test : cases)
    {
        // Both parts are rebuilt for every row, so no edit carries over into the next.
        auto identity = testIdentity();
        auto content = validContent();
        test.change(identity, content);
        EXPECT_EQ(validateSchema(identity, content), test.fault) << test.label;
        // makeSchema must report the same fault as the direct check, so callers can rely on its
        // fault field.
        EXPECT_EQ(makeSchema(identity, content).fault, test.fault) << test.label;
    }
}

TEST(Schema, MigrationsAreSortedByTheirVersion)
{
    auto identity = testIdentity();
    // With version 4 as the current one, migrations from 1, 2 and 3 are all within range.
    identity.currentSchema = 4;
    auto content = validContent();
    // Given out of order on purpose; the names show that each step moved together with its
    // version.
    content.migrations = {{3, "c", accept}, {1, "a", accept}, {2, "b", accept}};
    const Schema schema = makeSchema(identity, content);
    EXPECT_EQ(schema.fault, "");
    ASSERT_EQ(schema.content.migrations.size(), 3u);
    EXPECT_EQ(schema.content.migrations[0].name, "a");
    EXPECT_EQ(schema.content.migrations[1].name, "b");
    EXPECT_EQ(schema.content.migrations[2].name, "c");
}

TEST(Schema, FieldBuildersAndContracts)
{
    const FieldSpec plain = numberField("x", -1, 1, 0.5);
    EXPECT_EQ(plain.since, 1);
    // The largest 32-bit int means that the field has no last version.
    EXPECT_EQ(plain.until, 2147483647);
    EXPECT_FALSE(plain.migratedDefault.has_value());
    EXPECT_FALSE(plain.instance);
    const FieldSpec choice = choiceField("c", {{"A", 1}, {"B", 2}}, 1);
    // For a choice the upper bound is the last index, so two tokens give 1. An empty list gives 0
    // and not -1.
    EXPECT_EQ(choice.max, 1.0);
    EXPECT_EQ(choiceField("none", {}, 0).max, 0.0);
    // addedIn returns the field it changed, so it can be chained. Its second argument is the value
    // that older documents receive.
    const FieldSpec added = numberField("h", 0, 100, 50).addedIn(2, 50.0);
    EXPECT_EQ(added.since, 2);
    EXPECT_EQ(added.migratedDefault, 50.0);

    EXPECT_TRUE(fieldAccepts(plain, -1, 1));
    // Both ends of the range belong to it, and the smallest step beyond them is refused, as is
    // NaN.
    EXPECT_FALSE(fieldAccepts(plain, 1.0000001, 1));
    EXPECT_FALSE(fieldAccepts(plain, NAN, 1));
    EXPECT_TRUE(fieldAccepts(choice, 0, 1));
    EXPECT_FALSE(fieldAccepts(choice, 1, 1)); // token B arrives in version 2
    EXPECT_TRUE(fieldAccepts(choice, 1, 2));
    // A choice accepts only whole indexes of existing tokens: a fraction, an index past the end
    // and a negative one all fail.
    EXPECT_FALSE(fieldAccepts(choice, 0.5, 2));
    EXPECT_FALSE(fieldAccepts(choice, 2, 2));
    EXPECT_FALSE(fieldAccepts(choice, -1, 2));
    FieldSpec toggle = plain;
    toggle.type = FieldType::toggle;
    EXPECT_TRUE(fieldAccepts(toggle, 1, 1));
    EXPECT_FALSE(fieldAccepts(toggle, 0.5, 1));
    // Zero lies within the range from -1 to 1, so the refusal comes from the type value 7 and not
    // from the number.
    FieldSpec unknown = plain;
    unknown.type = static_cast<FieldType>(7);
    EXPECT_FALSE(fieldAccepts(unknown, 0, 1));
}

TEST(Schema, KindCoverageAndLookups)
{
    // The indexes used below are gain 0, mode 1 and width 2, where width is the only instance
    // field.
    SchemaContent content = validContent();
    content.fields.push_back(numberField("width", 0, 1, 0));
    content.fields.back().instance = true;
    KindSpec withInstance = content.kinds[0];
    withInstance.name = "state";
    withInstance.includeInstanceFields = true;
    content.kinds.push_back(withInstance);
    content.kinds.push_back(subsetKind({"mode"}));

    // Looked up only after the last kind was added, since a growing vector may move its elements
    // and leave earlier references dangling.
    const KindSpec& main = *kindByName(content, "main");
    EXPECT_TRUE(kindAllows(content, main, 0));
    EXPECT_FALSE(kindAllows(content, main, 2));
    // Index 3 is one past the last field and must give false.
    EXPECT_FALSE(kindAllows(content, main, 3));
    // The same field that main leaves out is allowed here, because this kind asks for instance
    // fields.
    EXPECT_TRUE(kindAllows(content, *kindByName(content, "state"), 2));
    const KindSpec& part = *kindByName(content, "part");
    EXPECT_FALSE(kindAllows(content, part, 0));
    EXPECT_TRUE(kindAllows(content, part, 1));
    // Kind names, like field ids below, are matched with regard to case.
    EXPECT_EQ(kindByName(content, "Main"), nullptr);
    EXPECT_EQ(fieldIndex(content, "width"), 2u);
    EXPECT_FALSE(fieldIndex(content, "Width").has_value());
    EXPECT_EQ(coverageWord(Coverage::complete), "complete");
    EXPECT_EQ(coverageWord(Coverage::declaredSubset), "declared-subset");
    // A value that is neither of the two gets the word for a partial document, so it is not
    // presented as complete.
    EXPECT_EQ(coverageWord(static_cast<Coverage>(9)), "declared-subset");
    EXPECT_EQ(reservedTopLevelKeys().size(), 9u);
}

} // namespace
