/*
 * Builds and checks the description of a preset format: its identity, fields, kinds and
 * migrations. Helper functions make single fields, and makeSchema joins the parts, records the
 * first fault found as text and sorts the migrations. Faults are returned rather than thrown, and
 * an empty text means none, so the caller must look at the fault before relying on a schema. The
 * lookups and fieldAccepts at the end are used by validation and also serve other code, which
 * keeps both under one set of rules.
 */
#include "presets/Schema.h"

#include <algorithm>
#include <cmath>

namespace zv::preset
{
namespace
{

// Changes only A to Z, whatever the locale, so .JSON is refused just like .json while other bytes
// stay as they are.
std::string lowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string validateIdentity(const SchemaIdentity& identity)
{
    if (identity.formatMarker.empty())
        return "formatMarker is empty";
    if (identity.productId.empty())
        return "productId is empty";
    // Two characters at least, so a lone dot is not an extension.
    if (identity.extension.size() < 2 || identity.extension.front() != '.')
        return "extension must start with '.'";
    const std::string extension = lowerAscii(identity.extension);
    if (extension == ".zvpreset")
        return "'.zvpreset' belongs to ZV DAW; products keep their own extension";
    if (extension == ".json")
        return "generic '.json' is not a product extension (read it through a legacy source)";
    // Versions start at 1, and oldest may equal current when a single schema is readable.
    if (identity.oldestSchema < 1 || identity.currentSchema < identity.oldestSchema)
        return "schema range";
    if (identity.currentSchema >= 1000000)
        return "currentSchema too large";
    return {};
}

// Checks one field against itself and the fields before it. Called for every position in turn,
// this compares each pair of ids once.
std::string validateField(const std::vector<FieldSpec>& fields, std::size_t position, std::int32_t current)
{
    const FieldSpec& field = fields[position];
    if (field.id.empty())
        return "a field has no id";
    for (std::size_t i = 0; i < position; ++i)
        if (fields[i].id == field.id)
            return "duplicate field id " + field.id;
    if (field.since < 1 || field.until < field.since)
        return field.id + ": since/until";
    // The finite tests matter because NaN would pass the min > max comparison; min equal to max is
    // allowed.
    if (!std::isfinite(field.min) || !std::isfinite(field.max) || field.min > field.max)
        return field.id + ": range";
    if (field.type == FieldType::choice)
    {
        if (field.choices.empty())
            return field.id + ": no tokens";
        for (std::size_t i = 0; i < field.choices.size(); ++i)
        {
            // Looks only at earlier tokens, so the second of two equal ones is reported. A
            // repeated token would leave its text with two positions.
            const bool repeated =
                std::any_of(field.choices.begin(), field.choices.begin() + static_cast<long>(i),
                            [&](const Choice& c) { return c.token == field.choices[i].token; });
            if (field.choices[i].token.empty() || repeated)
                return field.id + ": empty or duplicate token";
        }
    }
    // Defaults are tested at the current schema, moved into the field's own lifetime. With current
    // 2, a field that ended at 1 is tested at 1 and one starting at 3 is tested at 3. This decides
    // which choice tokens count as available.
    const std::int32_t version = std::min(field.until, std::max(current, field.since));
    if (!fieldAccepts(field, field.defaultValue, version))
        return field.id + ": default out of contract";
    if (field.migratedDefault && !fieldAccepts(field, *field.migratedDefault, version))
        return field.id + ": migrated default out of contract";
    return {};
}

// Needs fields that have already passed their own checks, since owned ids are looked up among
// them.
std::string validateKind(const KindSpec& kind, const std::vector<KindSpec>& kinds, std::size_t position,
                         const SchemaContent& content)
{
    const bool repeated = std::any_of(kinds.begin(), kinds.begin() + static_cast<long>(position),
                                      [&](const KindSpec& other) { return other.name == kind.name; });
    if (kind.name.empty() || repeated)
        return "empty or duplicate kind";
    // kindAllows ignores the list for a complete kind, so a filled one would have no effect there.
    if (kind.coverage == Coverage::complete && !kind.ownedFields.empty())
        return kind.name + ": a complete kind lists no ownedFields";
    if (kind.coverage == Coverage::declaredSubset)
    {
        if (kind.ownedFields.empty())
            return kind.name + ": a declared subset needs its allowlist";
        for (const auto& id : kind.ownedFields)
        {
            const auto index = fieldIndex(content, id);
            if (!index)
                return kind.name + ": unknown owned field " + id;
            // kindAllows does not look at the instance flag for a subset, so this check is what
            // keeps instance fields out of one.
            if (content.fields[*index].instance)
                return kind.name + ": instance field " + id + " in a preset subset";
        }
    }
    const auto& reserved = reservedTopLevelKeys();
    // A section with a reserved name would clash with one of the document's own top-level keys.
    for (const auto& section : kind.sections)
        if (section.empty() || reserved.count(section) != 0)
            return kind.name + ": bad section name";
    return {};
}

} // namespace

// For temporaries: returns a new object by move, so numberField(...).addedIn(2, 50.0) leaves no
// reference to a destroyed one.
FieldSpec FieldSpec::addedIn(std::int32_t version, std::optional<double> valueForOlderDocuments) &&
{
    since = version;
    migratedDefault = valueForOlderDocuments;
    return std::move(*this);
}

// For named objects: changes the field in place and returns it for chaining.
FieldSpec& FieldSpec::addedIn(std::int32_t version, std::optional<double> valueForOlderDocuments) &
{
    since = version;
    migratedDefault = valueForOlderDocuments;
    return *this;
}

FieldSpec numberField(std::string id, double min, double max, double defaultValue)
{
    FieldSpec field;
    field.id = std::move(id);
    field.type = FieldType::number;
    field.min = min;
    field.max = max;
    field.defaultValue = defaultValue;
    return field;
}

FieldSpec choiceField(std::string id, std::vector<Choice> tokens, std::size_t defaultPosition)
{
    FieldSpec field;
    field.id = std::move(id);
    field.type = FieldType::choice;
    field.min = 0.0;
    // Read before tokens is moved away below. Seven tokens give a maximum of 6; an empty list
    // gives 0 instead of wrapping around, and validateField then reports it.
    field.max = tokens.empty() ? 0.0 : static_cast<double>(tokens.size() - 1);
    field.defaultValue = static_cast<double>(defaultPosition);
    field.choices = std::move(tokens);
    return field;
}

// Stops at the first fault. Identity comes first because the field and migration checks use its
// version numbers, and fields come before the kinds that refer to them.
std::string validateSchema(const SchemaIdentity& identity, const SchemaContent& content)
{
    if (auto fault = validateIdentity(identity); !fault.empty())
        return fault;
    for (std::size_t i = 0; i < content.fields.size(); ++i)
        if (auto fault = validateField(content.fields, i, identity.currentSchema); !fault.empty())
            return fault;
    for (std::size_t i = 0; i < content.kinds.size(); ++i)
        if (auto fault = validateKind(content.kinds[i], content.kinds, i, content); !fault.empty())
            return fault;
    if (content.kinds.empty())
        return "no kinds";
    for (std::size_t i = 0; i < content.migrations.size(); ++i)
    {
        const auto& migration = content.migrations[i];
        if (!migration.step)
            return "migration without a step";
        // A step starts at a readable version below the current one: with schemas 1 to 2, only 1
        // is possible. A version without a step is not a fault.
        if (migration.fromVersion < identity.oldestSchema || migration.fromVersion >= identity.currentSchema)
            return "migration outside the readable range";
        for (std::size_t k = 0; k < i; ++k)
            if (content.migrations[k].fromVersion == migration.fromVersion)
                return "two migrations from one schema";
    }
    return {};
}

Schema makeSchema(SchemaIdentity identity, SchemaContent content)
{
    Schema schema{std::move(identity), std::move(content), {}};
    // Checks the stored members, because the parameters have been moved from. Sorting follows even
    // when a fault was found, and migrations may be given in any order.
    schema.fault = validateSchema(schema.identity, schema.content);
    std::stable_sort(schema.content.migrations.begin(), schema.content.migrations.end(),
                     [](const Migration& a, const Migration& b) { return a.fromVersion < b.fromVersion; });
    return schema;
}

std::optional<std::size_t> fieldIndex(const SchemaContent& content, std::string_view id)
{
    for (std::size_t i = 0; i < content.fields.size(); ++i)
        if (content.fields[i].id == id)
            return i;
    return std::nullopt;
}

// The pointer refers into content.kinds, so it is valid only while that content lives and its
// kinds are not changed.
const KindSpec* kindByName(const SchemaContent& content, std::string_view name)
{
    for (const auto& kind : content.kinds)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

// An index past the last field is refused. A complete kind takes every field except instance
// fields, which need includeInstanceFields; a subset takes only the ids it lists.
bool kindAllows(const SchemaContent& content, const KindSpec& kind, std::size_t index)
{
    if (index >= content.fields.size())
        return false;
    const auto& field = content.fields[index];
    if (kind.coverage == Coverage::complete)
        return !field.instance || kind.includeInstanceFields;
    return std::find(kind.ownedFields.begin(), kind.ownedFields.end(), field.id) != kind.ownedFields.end();
}

// Tells whether a value is legal for a field at a given schema version. Only number fields use min
// and max; a choice is judged by its token list.
bool fieldAccepts(const FieldSpec& field, double value, std::int32_t version)
{
    if (!std::isfinite(value))
        return false;
    switch (field.type)
    {
    case FieldType::number:
        return field.min <= value && value <= field.max;
    case FieldType::toggle:
        return value == 0.0 || value == 1.0;
    case FieldType::choice:
    {
        // Must be a whole position inside the list, which also makes the cast and the index below
        // valid. With seven tokens, 6 passes, while 6.5 and 7 do not.
        if (value < 0.0 || value != std::floor(value) || value >= static_cast<double>(field.choices.size()))
            return false;
        // A token introduced in a later schema is refused for an older version.
        return field.choices[static_cast<std::size_t>(value)].since <= version;
    }
    }
    // Reached only when type holds none of the enumerators above.
    return false;
}

std::string_view coverageWord(Coverage coverage)
{
    return coverage == Coverage::complete ? "complete" : "declared-subset";
}

const std::set<std::string, std::less<>>& reservedTopLevelKeys()
{
    // The transparent comparator allows lookups by string_view without building a string.
    static const std::set<std::string, std::less<>> keys{"format",   "productId",     "presetKind",
                                                         "coverage", "schemaVersion", "presetId",
                                                         "metadata", "ownedFields",   "parameters"};
    return keys;
}

} // namespace zv::preset
