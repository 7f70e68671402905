/*
 * Defines this product's presets for the shared preset library: identity and limits, fields,
 * factory presets and the reader for user files. Each table is a function-local static built from
 * the ones it needs, from identity and fields to the schema, then the factory entries and their
 * documents. These dependencies must stay one-way, because a static that re-enters its own
 * initialisation is undefined behaviour. The reader checks files against the same schema, and
 * librarySpec hands all of it over as one bundle.
 */
#include "presets/ProductPresets.h"

#include <array>
#include <cassert>

namespace nurvo::presets
{
namespace
{

// The same tokens, in the same order, as the host parameters of these identifiers: a preset
// stores positions in these lists.
constexpr const char* quantizeTokens[] = {"Off", "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
// Reordering or inserting tokens changes what stored positions mean: Synth Bass is 7 and Sub Bass
// 8, and the default of soundBass below relies on that 7.
constexpr const char* soundTokens[] = {"Soft Keys", "E-Piano", "Pluck",      "Bell",     "Organ",
                                       "Pad",       "Lead",    "Synth Bass", "Sub Bass", "Sine"};

// Takes the array by reference, so its length is deduced and no terminator is needed. Every token
// is marked as available since schema 1; a token added for a later schema would need its own
// number.
template <std::size_t count> std::vector<zv::preset::Choice> choicesOf(const char* const (&tokens)[count])
{
    std::vector<zv::preset::Choice> choices;
    for (const char* token : tokens)
        choices.push_back(zv::preset::Choice{token, 1});
    return choices;
}

// Choices are held as token text and turned into positions when the presets are built, so the rows
// stay readable and do not depend on list order.
struct FactoryRow
{
    const char* group;
    const char* presetId;
    const char* name;
    double sensitivity;
    double minLength;
    const char* quantize;
    const char* soundVocals;
    const char* soundMusic;
    const char* soundBass;
};

// Each token must match its list exactly, because choiceIndex turns a misspelt one into the
// field's default without reporting it. The first row repeats the schema's default values.
constexpr std::array<FactoryRow, 13> factoryRows{{
    {"Start", "factory.default", "Default", 60, 20, "Off", "Soft Keys", "Soft Keys", "Synth Bass"},
    {"Source", "factory.vocal-melody", "Vocal Melody", 55, 80, "1/16", "Lead", "Soft Keys", "Sub Bass"},
    {"Source", "factory.piano-keys", "Piano & Keys", 65, 40, "1/16", "E-Piano", "E-Piano", "Sub Bass"},
    {"Source", "factory.guitar", "Guitar", 60, 50, "1/16", "Pluck", "Pluck", "Synth Bass"},
    {"Source", "factory.chords-pads", "Chords & Pads", 65, 120, "1/8", "Pad", "Pad", "Sub Bass"},
    {"Source", "factory.bass-line", "Bass Line", 55, 60, "1/16", "Soft Keys", "Soft Keys", "Synth Bass"},
    {"Source", "factory.arps-fast-lines", "Arps & Fast Lines", 70, 25, "1/32", "Pluck", "Pluck",
     "Synth Bass"},
    {"Source", "factory.bells-mallets", "Bells & Mallets", 60, 40, "1/16", "Bell", "Bell", "Sub Bass"},
    {"Style", "factory.loose-performance", "Loose Performance", 60, 50, "Off", "Soft Keys", "Soft Keys",
     "Synth Bass"},
    {"Style", "factory.triplet-feel", "Triplet Feel", 60, 50, "1/16T", "Soft Keys", "Pluck", "Synth Bass"},
    {"Style", "factory.clean-simple", "Clean & Simple", 40, 100, "1/8", "Sine", "Organ", "Sub Bass"},
    {"Style", "factory.every-detail", "Every Detail", 85, 20, "Off", "Soft Keys", "Soft Keys", "Synth Bass"},
    {"Style", "factory.sketch", "Sketch", 50, 80, "1/8", "Sine", "Sine", "Sub Bass"},
}};

// The rows have no column for hold, so every factory preset gets this value, which is also the
// field's default.
constexpr double factoryHold = 50.0;

} // namespace

const zv::preset::SchemaIdentity& identity()
{
    static const zv::preset::SchemaIdentity value = []
    {
        zv::preset::SchemaIdentity made;
        made.productId = "com.zorvanesound.nurvo";
        // Built from productId, which must therefore be set first.
        made.formatMarker = made.productId + ".preset";
        made.extension = ".nurvopreset";
        made.currentSchema = 2;
        made.oldestSchema = 1;
        made.maxTextBytes = 16384;
        made.maxJsonDepth = 6;
        made.maxJsonValues = 128;
        made.maxNumberChars = 40;
        made.maxPresetIdBytes = 64;
        made.maxNameBytes = 96;
        made.maxAuthorBytes = 96;
        made.maxCategoryBytes = 48;
        return made;
    }();
    return value;
}

const zv::preset::SchemaContent& schemaFields()
{
    static const zv::preset::SchemaContent content = []
    {
        zv::preset::SchemaContent made;
        // The push order must match the constants in namespace field, since values are stored and
        // read by position alone: sensitivity is 0 and hold is 6.
        made.fields.push_back(zv::preset::numberField("sensitivity", 0, 100, 60));
        made.fields.push_back(zv::preset::numberField("minLength", 20, 500, 20));
        made.fields.push_back(zv::preset::choiceField("quantize", choicesOf(quantizeTokens), 0));
        made.fields.push_back(zv::preset::choiceField("soundVocals", choicesOf(soundTokens), 0));
        made.fields.push_back(zv::preset::choiceField("soundMusic", choicesOf(soundTokens), 0));
        made.fields.push_back(zv::preset::choiceField("soundBass", choicesOf(soundTokens), 7));
        // Exists from schema 2 on; 50 is also recorded as its value for older documents, and
        // schema validation checks it against the range 0 to 100.
        made.fields.push_back(zv::preset::numberField("hold", 0, 100, 50).addedIn(2, 50.0));
        zv::preset::KindSpec main;
        main.name = "main";
        main.coverage = zv::preset::Coverage::complete;
        main.hasIdentity = true;
        made.kinds.push_back(main);
        return made;
    }();
    return content;
}

const zv::preset::Schema& productSchema()
{
    // Copies the identity and fields into the schema, so the separate statics stay intact. A fault
    // does not throw; the assert below reports it, in builds with asserts enabled.
    static const zv::preset::Schema schema = zv::preset::makeSchema(identity(), schemaFields());
    assert(schema.fault.empty());
    return schema;
}

// Compares whole tokens, case included: 1/16 in quantize gives 3. A number field has no tokens, so
// it gives its default.
double choiceIndex(std::size_t fieldIndex, std::string_view label)
{
    const auto& fields = schemaFields().fields;
    assert(fieldIndex < fields.size());
    const auto& choices = fields[fieldIndex].choices;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].token == label)
            return static_cast<double>(i);
    return fields[fieldIndex].defaultValue;
}

const std::vector<PresetEntry>& factoryPresets()
{
    static const std::vector<PresetEntry> entries = []
    {
        std::vector<PresetEntry> made;
        for (const FactoryRow& row : factoryRows)
        {
            // Sized by field::count to match the schema's field count; every slot is then filled
            // by name, so a new field needs a line here too.
            std::vector<double> values(field::count);
            values[field::sensitivity] = row.sensitivity;
            values[field::minLength] = row.minLength;
            values[field::quantize] = choiceIndex(field::quantize, row.quantize);
            values[field::soundVocals] = choiceIndex(field::soundVocals, row.soundVocals);
            values[field::soundMusic] = choiceIndex(field::soundMusic, row.soundMusic);
            values[field::soundBass] = choiceIndex(field::soundBass, row.soundBass);
            values[field::hold] = factoryHold;
            // The row's group is used twice, in the document's info and as the entry's menu
            // heading.
            zv::preset::PresetInfo info{row.presetId, row.name, std::string(makerName), row.group};
            made.push_back(PresetEntry{
                zv::preset::makeDocument(productSchema(), "main", std::move(values), std::move(info)),
                row.group,
                false,
                {}});
        }
        return made;
    }();
    return entries;
}

const std::vector<zv::preset::Document>& factoryDocuments()
{
    static const std::vector<zv::preset::Document> documents = []
    {
        std::vector<zv::preset::Document> made;
        for (const auto& entry : factoryPresets())
            made.push_back(entry.document);
        return made;
    }();
    return documents;
}

std::optional<zv::preset::Document> readPreset(std::string_view text)
{
    // Limits, format and kind are left to the parser; the checks after it are this product's own.
    // Any failure gives an empty result without a reason.
    zv::preset::ReadResult result = zv::preset::parseDocument(productSchema(), text, "main");
    if (result.status != zv::preset::Status::ok)
        return std::nullopt;
    zv::preset::Document& document = *result.document;
    // The size test requires at least one character after the prefix, so "u." is refused and "u.a"
    // is accepted.
    const std::string& presetId = document.info.presetId;
    // Only user identifiers come from files, so no file can stand in for a factory preset.
    if (presetId.size() <= 2 || presetId.compare(0, 2, "u.") != 0 || document.info.name.empty())
        return std::nullopt;
    document.source.reset();
    // document is a reference into result, so a plain return would copy it; the move avoids that.
    return std::move(document);
}

// Runs the full read and drops the document, so text passes here exactly when readPreset accepts
// it.
bool verifyPresetText(std::string_view text)
{
    return readPreset(text).has_value();
}

zv::preset::LibrarySpec<zv::preset::Document> librarySpec()
{
    zv::preset::LibrarySpec<zv::preset::Document> spec;
    spec.extension = identity().extension;
    spec.limits = zv::preset::ScanLimits{2048, 8192, 33554432, 4, 16384};
    spec.reader = readPreset;
    spec.identifier = [](const zv::preset::Document& document) { return document.info.presetId; };
    spec.name = [](const zv::preset::Document& document) { return document.info.name; };
    // Assigned as a function, not called, so making a spec does not itself build the factory
    // documents.
    spec.factoryDocuments = factoryDocuments;
    return spec;
}

} // namespace nurvo::presets
