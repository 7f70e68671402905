#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A product's description of its presets, validated once before use. Validation reports the first
// broken rule as a text and never throws for bad data.
namespace zv::preset
{

struct Document;

struct SchemaIdentity
{
    std::string formatMarker;
    std::string productId;
    std::string extension; // begins with "."; compared without regard to ASCII case
    std::int32_t currentSchema = 1;
    std::int32_t oldestSchema = 1;
    std::uint64_t maxTextBytes = 0;
    std::uint64_t maxJsonDepth = 0;
    std::uint64_t maxJsonValues = 0;
    std::uint64_t maxNumberChars = 0;
    std::uint64_t maxPresetIdBytes = 0;
    std::uint64_t maxNameBytes = 0;
    std::uint64_t maxAuthorBytes = 0;
    std::uint64_t maxCategoryBytes = 0;
};

enum class FieldType : std::int32_t
{
    number = 0,
    toggle = 1,
    choice = 2,
};

struct Choice
{
    std::string token;
    std::int32_t since = 1;
};

struct FieldSpec
{
    std::string id;
    FieldType type = FieldType::number;
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    std::vector<Choice> choices;
    std::int32_t since = 1;
    std::int32_t until = std::numeric_limits<std::int32_t>::max();
    std::optional<double> migratedDefault;
    bool instance = false;

    FieldSpec addedIn(std::int32_t version, std::optional<double> valueForOlderDocuments = std::nullopt) &&;
    FieldSpec& addedIn(std::int32_t version, std::optional<double> valueForOlderDocuments = std::nullopt) &;
};

enum class Coverage : std::int32_t
{
    complete = 0,
    declaredSubset = 1,
};

struct KindSpec
{
    std::string name;
    Coverage coverage = Coverage::complete;
    bool hasIdentity = false;
    bool includeInstanceFields = false;
    std::vector<std::string> ownedFields;
    std::vector<std::string> sections;
};

struct Migration
{
    std::int32_t fromVersion = 0;
    std::string name;
    std::function<bool(Document&, std::string& error)> step;
};

struct SchemaContent
{
    std::vector<FieldSpec> fields;
    std::vector<KindSpec> kinds;
    std::vector<Migration> migrations;
};

struct Schema
{
    SchemaIdentity identity;
    SchemaContent content;
    std::string fault; // the first rule broken; a faulty schema reads and writes nothing
};

FieldSpec numberField(std::string id, double min, double max, double defaultValue);
FieldSpec choiceField(std::string id, std::vector<Choice> tokens, std::size_t defaultPosition);

// Validates, then orders the migrations by ascending fromVersion (stable).
Schema makeSchema(SchemaIdentity identity, SchemaContent content);
std::string validateSchema(const SchemaIdentity& identity, const SchemaContent& content);

std::optional<std::size_t> fieldIndex(const SchemaContent& content, std::string_view id);
const KindSpec* kindByName(const SchemaContent& content, std::string_view name);
bool kindAllows(const SchemaContent& content, const KindSpec& kind, std::size_t fieldIndex);
bool fieldAccepts(const FieldSpec& field, double value, std::int32_t version);
std::string_view coverageWord(Coverage coverage);

// The top-level keys a document section may not take.
const std::set<std::string, std::less<>>& reservedTopLevelKeys();

} // namespace zv::preset
