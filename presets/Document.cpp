/*
 * Turns preset text into a Document and back, checking both directions against a Schema.
 * parseDocument settles the format, product, kind and version first, then the set of keys, then
 * fills identity, ownership and values, runs the migrations and tests the outcome against the
 * current schema. The helpers lean on that order: several dereference members that an earlier key
 * check has to have required. writeDocument checks the document before it builds text, and writes
 * the current schema version. The random generator behind newUserPresetId is shared mutable state,
 * guarded by a mutex.
 */
#include "presets/Document.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

namespace zv::preset
{
namespace
{

ReadResult failed(Status status)
{
    return ReadResult{std::nullopt, status, {}};
}

// Both ends are inclusive: since 2 and until 3 covers versions 2 and 3, not 4.
bool existsIn(const FieldSpec& field, std::int32_t version)
{
    return field.since <= version && version <= field.until;
}

// Takes digits alone, so 1.0, 1e0 and -1 are refused, and so is 07 for its leading zero, while 0
// passes. The limit of 6 digits keeps the later std::stoi in range, 999999 being the largest.
bool isSchemaVersionText(const std::string& text)
{
    if (text.empty() || text.size() > 6)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() == 1 || text[0] != '0';
}

bool isStorableText(std::string_view text, std::size_t minBytes, std::uint64_t maxBytes)
{
    if (text.size() < minBytes || text.size() > maxBytes || !json::isValidUtf8(text))
        return false;
    // Without the cast, bytes above 0x7F would be negative where char is signed, and UTF-8 letters
    // would be taken for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

const json::Value* member(const json::Value& object, std::string_view key)
{
    return object.find(key);
}

Status readStringMember(const json::Value& object, std::string_view key, std::string& out,
                        std::uint64_t maxBytes, bool allowEmpty)
{
    const json::Value* value = member(object, key);
    if (value == nullptr)
        return Status::missingKey;
    return value->getString(out, static_cast<std::size_t>(maxBytes), allowEmpty);
}

// Needs a root whose presetId and metadata keys were already required by checkKeys. On failure
// info may be half filled; parseDocument then drops the whole document.
Status readIdentity(const Schema& schema, const json::Value& root, PresetInfo& info)
{
    const auto& identity = schema.identity;
    const json::Value* presetId = member(root, "presetId");
    if (presetId->type != json::Type::String)
        return Status::wrongType;
    if (const Status status = presetId->getString(info.presetId, identity.maxPresetIdBytes, false);
        status != Status::ok)
        return status;
    if (!isValidPresetId(info.presetId, identity.maxPresetIdBytes))
        return Status::badText;
    const json::Value* metadata = member(root, "metadata");
    if (metadata->type != json::Type::Object)
        return Status::wrongType;
    if (const Status status = metadata->checkKeys({"name", "author", "category"}, {}); status != Status::ok)
        return status;
    if (const Status status = readStringMember(*metadata, "name", info.name, identity.maxNameBytes, false);
        status != Status::ok)
        return status;
    if (const Status status =
            readStringMember(*metadata, "author", info.author, identity.maxAuthorBytes, true);
        status != Status::ok)
        return status;
    return readStringMember(*metadata, "category", info.category, identity.maxCategoryBytes, true);
}

// Marks the fields that a preset lists as its own. owned must arrive with one false entry per
// schema field, since an entry that is already true counts as a duplicate.
Status readOwnedList(const Schema& schema, const KindSpec& kind, const json::Value& root,
                     std::int32_t version, std::vector<bool>& owned)
{
    const auto& content = schema.content;
    const json::Value* list = member(root, "ownedFields");
    if (list->type != json::Type::Array)
        return Status::wrongType;
    if (list->items.empty())
        return Status::missingKey;
    for (const auto& item : list->items)
    {
        if (item->type != json::Type::String)
            return Status::wrongType;
        const auto index = fieldIndex(content, item->text);
        // The index is tested first because the two tests after it dereference it. A field that
        // the file's own version did not have is refused like an unknown name.
        if (!index || !kindAllows(content, kind, *index) || !existsIn(content.fields[*index], version))
            return Status::unexpectedKey;
        if (owned[*index])
            return Status::malformed;
        owned[*index] = true;
    }
    return Status::ok;
}

Status readValue(const FieldSpec& field, const json::Value& value, std::int32_t version, double& out)
{
    switch (field.type)
    {
    case FieldType::number:
        return value.getNumber(out, field.min, field.max);
    case FieldType::toggle:
    {
        bool on = false;
        if (const Status status = value.getBool(on); status != Status::ok)
            return status;
        out = on ? 1.0 : 0.0;
        return Status::ok;
    }
    // A choice becomes the token's position in the full list, so a position means the same
    // whatever the file's version. A token with since 3 is refused in a version 2 file.
    case FieldType::choice:
        if (value.type != json::Type::String)
            return Status::wrongType;
        for (std::size_t i = 0; i < field.choices.size(); ++i)
            if (field.choices[i].token == value.text && field.choices[i].since <= version)
            {
                out = static_cast<double>(i);
                return Status::ok;
            }
        return Status::badValue;
    }
    return Status::badValue;
}

// Needs owned and schemaVersion to be set. values gets one entry for every schema field, owned or
// not, so that one index serves fields, values and owned alike.
Status readParameters(const Schema& schema, const json::Value& root, Document& document)
{
    const auto& fields = schema.content.fields;
    const std::int32_t version = document.schemaVersion;
    const json::Value* parameters = member(root, "parameters");
    if (parameters->type != json::Type::Object)
        return Status::wrongType;
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (document.owned[i] && existsIn(fields[i], version))
            expected.push_back(fields[i].id);
    // Has to come before the loop below, which dereferences the result of find without a test.
    if (const Status status = parameters->checkKeys(expected, {}); status != Status::ok)
        return status;
    document.values.assign(fields.size(), 0.0);
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        const FieldSpec& field = fields[i];
        // A field newer than the file has no stored value: with since 3 and a version 1 file it
        // takes migratedDefault, or defaultValue if there is none. This arises for complete kinds,
        // as readOwnedList refuses such fields. Unowned fields and those already retired in the
        // file's version take defaultValue.
        if (document.owned[i] && version < field.since)
            document.values[i] = field.migratedDefault.value_or(field.defaultValue);
        else if (document.owned[i] && existsIn(field, version))
        {
            if (const Status status =
                    readValue(field, *parameters->find(field.id), version, document.values[i]);
                status != Status::ok)
                return status;
        }
        else
            document.values[i] = field.defaultValue;
    }
    return Status::ok;
}

// Judges values by the current schema version, not the file's. Fields that are unowned or do not
// exist in it are passed over. Both lists must have one entry per field, as they are indexed
// unchecked.
bool meetsContracts(const Schema& schema, const std::vector<double>& values, const std::vector<bool>& owned)
{
    const auto& fields = schema.content.fields;
    const std::int32_t current = schema.identity.currentSchema;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (owned[i] && existsIn(fields[i], current) && !fieldAccepts(fields[i], values[i], current))
            return false;
    return true;
}

std::mutex& randomMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller must hold randomMutex, because drawing a number changes the generator's state.
std::mt19937_64& randomSource()
{
    static std::mt19937_64 generator = []
    {
        std::random_device device;
        const std::uint64_t upper = device();
        const std::uint64_t lower = device();
        // The standard lets random_device be deterministic, so the clock is mixed in to vary the
        // seed in that case too.
        const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count());
        return std::mt19937_64(now ^ ((upper << 32) | (lower & 0xFFFFFFFFu)));
    }();
    return generator;
}

// Goes from the top four bits down and keeps leading zeros, so 255 gives 00000000000000ff, and any
// value gives 16 digits.
void appendHex16(std::string& out, std::uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0x0F];
}

} // namespace

ReadResult parseDocument(const Schema& schema, std::string_view text, std::string_view kindName)
{
    if (!schema.fault.empty())
        return ReadResult{std::nullopt, Status::libraryError, schema.fault};
    const auto& identity = schema.identity;
    const auto& content = schema.content;
    const json::Limits limits{identity.maxTextBytes, identity.maxJsonDepth, identity.maxJsonValues,
                              identity.maxNumberChars};
    Status status = Status::ok;
    std::shared_ptr<const json::Value> root = json::parse(text, limits, status);
    if (!root)
        return failed(status);
    if (root->type != json::Type::Object)
        return failed(Status::wrongType);

    // An absent key, a value that is no string and a different text all count as unequal, so each
    // marker reports one status for the three cases.
    const auto isStringEqual = [&](std::string_view key, std::string_view expected)
    {
        const json::Value* value = root->find(key);
        return value != nullptr && value->type == json::Type::String && value->text == expected;
    };
    if (!isStringEqual("format", identity.formatMarker))
        return failed(Status::wrongFormat);
    if (!isStringEqual("productId", identity.productId))
        return failed(Status::wrongProduct);
    const KindSpec* kind = kindByName(content, kindName);
    if (kind == nullptr || !isStringEqual("presetKind", kindName))
        return failed(Status::wrongKind);
    if (!isStringEqual("coverage", coverageWord(kind->coverage)))
        return failed(Status::wrongCoverage);

    // The version is judged before the key set, so that a newer file with keys unknown here
    // reports schemaTooNew and not a key error.
    const json::Value* versionValue = root->find("schemaVersion");
    if (versionValue == nullptr)
        return failed(Status::missingKey);
    if (versionValue->type != json::Type::Number || !isSchemaVersionText(versionValue->text))
        return failed(Status::badSchemaVersion);
    const std::int32_t version = std::stoi(versionValue->text);
    if (version > identity.currentSchema)
        return failed(Status::schemaTooNew);
    if (version < identity.oldestSchema)
        return failed(Status::schemaTooOld);

    // A kind with identity, declaredSubset coverage and no sections ends up with 9 keys: these 5,
    // presetId, metadata, ownedFields and parameters. The read helpers dereference theirs without
    // a test, so they must run after checkKeys.
    std::vector<std::string_view> required{"format", "productId", "presetKind", "coverage", "schemaVersion"};
    if (kind->hasIdentity)
    {
        required.push_back("presetId");
        required.push_back("metadata");
    }
    if (kind->coverage == Coverage::declaredSubset)
        required.push_back("ownedFields");
    required.push_back("parameters");
    for (const auto& section : kind->sections)
        required.push_back(section);
    if (const Status step = root->checkKeys(required, {}); step != Status::ok)
        return failed(step);

    Document document;
    document.kind = std::string(kindName);
    document.schemaVersion = version;
    // Keeps the parsed tree alive for the product's sections, whose content is not examined here.
    document.source = root;
    if (kind->hasIdentity)
        if (const Status step = readIdentity(schema, *root, document.info); step != Status::ok)
            return failed(step);

    document.owned.assign(content.fields.size(), false);
    if (kind->coverage == Coverage::complete)
    {
        for (std::size_t i = 0; i < content.fields.size(); ++i)
            document.owned[i] = kindAllows(content, *kind, i);
    }
    else
    {
        if (const Status step = readOwnedList(schema, *kind, *root, version, document.owned);
            step != Status::ok)
            return failed(step);
    }
    if (const Status step = readParameters(schema, *root, document); step != Status::ok)
        return failed(step);

    // A version 2 file runs the steps with fromVersion 2 and up, in the order the schema lists
    // them, so each step gets the result of the one before. This loop leaves schemaVersion as it
    // was read.
    for (const auto& migration : content.migrations)
    {
        if (migration.fromVersion < version)
            continue;
        std::string error;
        if (!migration.step(document, error))
            return ReadResult{std::nullopt, Status::libraryError, migration.name + ": " + error};
    }
    // A migration may reshape the document; both lists must still fit the schema before they are indexed.
    if (document.values.size() != content.fields.size() || document.owned.size() != content.fields.size())
        return failed(Status::badValue);
    if (!meetsContracts(schema, document.values, document.owned))
        return failed(Status::badValue);
    return ReadResult{std::move(document), Status::ok, {}};
}

std::optional<std::string> writeDocument(const Schema& schema, const Document& document,
                                         const std::vector<SectionWriter>& sections)
{
    if (!schema.fault.empty())
        return std::nullopt;
    const auto& identity = schema.identity;
    const auto& content = schema.content;
    const auto& fields = content.fields;
    const std::int32_t current = identity.currentSchema;
    const KindSpec* kind = kindByName(content, document.kind);
    if (kind == nullptr || document.values.size() != fields.size())
        return std::nullopt;

    // For a complete kind document.owned is ignored and ownership is worked out anew from the
    // schema. Otherwise the list must match the field count and own at least one field, since
    // readOwnedList refuses an empty list.
    std::vector<bool> owned(fields.size(), false);
    if (kind->coverage == Coverage::complete)
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            owned[i] = kindAllows(content, *kind, i);
    }
    else
    {
        if (document.owned.size() != fields.size() || fields.empty())
            return std::nullopt;
        bool any = false;
        for (std::size_t i = 0; i < fields.size(); ++i)
        {
            if (!document.owned[i])
                continue;
            // An owned field that the kind forbids or the current version lacks fails the whole
            // write; it is not dropped silently.
            if (!kindAllows(content, *kind, i) || !existsIn(fields[i], current))
                return std::nullopt;
            owned[i] = true;
            any = true;
        }
        if (!any)
            return std::nullopt;
    }
    // Must precede the writing, where a choice value is cast to an index into choices.
    if (!meetsContracts(schema, document.values, owned))
        return std::nullopt;
    if (kind->hasIdentity)
    {
        const PresetInfo& info = document.info;
        if (!isValidPresetId(info.presetId, identity.maxPresetIdBytes) ||
            !isStorableText(info.name, 1, identity.maxNameBytes) ||
            !isStorableText(info.author, 0, identity.maxAuthorBytes) ||
            !isStorableText(info.category, 0, identity.maxCategoryBytes))
            return std::nullopt;
    }
    for (const auto& section : sections)
    {
        const bool declared =
            std::find(kind->sections.begin(), kind->sections.end(), section.name) != kind->sections.end();
        if (!declared || !section.write)
            return std::nullopt;
    }

    std::string text;
    json::Writer writer(text);
    writer.beginObject();
    writer.key("format").string(identity.formatMarker);
    writer.key("productId").string(identity.productId);
    writer.key("presetKind").string(kind->name);
    writer.key("coverage").string(coverageWord(kind->coverage));
    // Not document.schemaVersion, because parseDocument has already migrated the values and
    // makeDocument leaves that member at 0.
    writer.key("schemaVersion").integer(current);
    if (kind->hasIdentity)
    {
        writer.key("presetId").string(document.info.presetId);
        writer.key("metadata").beginObject();
        writer.key("name").string(document.info.name);
        writer.key("author").string(document.info.author);
        writer.key("category").string(document.info.category);
        writer.endObject();
    }
    if (kind->coverage == Coverage::declaredSubset)
    {
        writer.key("ownedFields").beginArray();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (owned[i])
                writer.string(fields[i].id);
        writer.endArray();
    }
    writer.key("parameters").beginObject();
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        // A complete kind can own a retired field, which has a slot in values but no key in the
        // current version.
        if (!owned[i] || !existsIn(fields[i], current))
            continue;
        writer.key(fields[i].id);
        const double value = document.values[i];
        switch (fields[i].type)
        {
        case FieldType::number:
            writer.number(value);
            break;
        case FieldType::toggle:
            writer.boolean(value >= 0.5);
            break;
        case FieldType::choice:
            // Undoes readValue: a stored position of 2.0 picks the token at index 2.
            writer.string(fields[i].choices[static_cast<std::size_t>(value)].token);
            break;
        }
    }
    writer.endObject();
    for (const auto& section : sections)
    {
        writer.key(section.name);
        section.write(writer);
    }
    writer.endObject();
    // finish comes before failed is asked, so the verdict covers the whole text. The size is then
    // held to the same limit that parseDocument gives the parser.
    writer.finish();
    // A section writer that closed more than it opened, or wrote a key outside an object.
    if (writer.failed() || text.size() > identity.maxTextBytes)
        return std::nullopt;
    return text;
}

// Checks nothing itself: an unknown kind gives a document that owns no field, and a wrong number
// of values surfaces as an empty result from writeDocument. Every field the kind allows is marked
// as owned, whatever its coverage.
Document makeDocument(const Schema& schema, std::string_view kindName, std::vector<double> values,
                      PresetInfo info)
{
    Document document;
    document.kind = std::string(kindName);
    document.info = std::move(info);
    document.values = std::move(values);
    const auto& content = schema.content;
    document.owned.assign(content.fields.size(), false);
    if (const KindSpec* kind = kindByName(content, kindName))
        for (std::size_t i = 0; i < content.fields.size(); ++i)
            document.owned[i] = kindAllows(content, *kind, i);
    return document;
}

bool isValidPresetId(std::string_view presetId, std::size_t maxBytes)
{
    // The empty test must come before presetId[0] is read. With enough room u.0a passes, while .x,
    // -x and A1 fail.
    if (presetId.empty() || presetId.size() > maxBytes || presetId[0] == '-' || presetId[0] == '.')
        return false;
    for (const char c : presetId)
    {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::string newUserPresetId()
{
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    {
        const std::lock_guard lock(randomMutex());
        auto& source = randomSource();
        first = source();
        second = source();
    }
    // 2 + 16 + 16 gives 34 characters, all from the set isValidPresetId accepts, so a schema's
    // maxPresetIdBytes must be at least 34 for these identifiers to pass.
    std::string id = "u.";
    appendHex16(id, second);
    appendHex16(id, first);
    return id;
}

} // namespace zv::preset
