/*
 * Ties the preset schema of the product to the parameters of the plug-in host and checks the
 * factory presets, user files and catalog built on it. The first test compares every schema field
 * with its live parameter, so that a change on one side alone fails. The others write factory
 * documents to text and read them back, edit the text of user presets to try the reading rules,
 * and save files that a catalog then merges with the factory entries.
 */
#include "presets/ProductPresets.h"

#include "plugin/processor/tests/support/ParameterHost.h"
#include "presets/FileStore.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

namespace
{

using namespace nurvo::presets;
using zv::preset::Document;
using zv::preset::FieldType;

TEST(ProductPresets, SchemaIsValidAndItsFieldsAreTheHostParameters)
{
    // JUCE has to be running before the host creates its parameters, and being declared first it
    // is also shut down last.
    juce::ScopedJuceInitialiser_GUI juce;
    nurvo::test::ParameterHost host;
    EXPECT_EQ(productSchema().fault, "");
    EXPECT_EQ(identity().formatMarker, identity().productId + ".preset");
    EXPECT_EQ(identity().extension, ".nurvopreset");
    const auto& fields = schemaFields().fields;
    // The order matters as well as the names: preset values are stored by position, and the field
    // constants are used as indexes into that list.
    const char* const ids[] = {"sensitivity", "minLength", "quantize", "soundVocals",
                               "soundMusic",  "soundBass", "hold"};
    ASSERT_EQ(fields.size(), std::size(ids));
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        const auto& spec = fields[i];
        SCOPED_TRACE(spec.id);
        EXPECT_EQ(spec.id, ids[i]);
        EXPECT_FALSE(spec.instance);
        auto& parameter = host.parameter(spec.id);
        // The host keeps defaults scaled to 0..1, so this one is converted back to real units
        // before it is compared.
        EXPECT_DOUBLE_EQ(parameter.convertFrom0to1(parameter.getDefaultValue()), spec.defaultValue);
        if (spec.type == FieldType::choice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter);
            ASSERT_NE(choice, nullptr);
            ASSERT_EQ(static_cast<std::size_t>(choice->choices.size()), spec.choices.size());
            for (std::size_t k = 0; k < spec.choices.size(); ++k)
            {
                // A choice is stored as the index of its token, so the host must list the same
                // words in the same order. If two were swapped, old presets would silently select
                // another entry.
                EXPECT_EQ(choice->choices[static_cast<int>(k)].toStdString(), spec.choices[k].token);
                EXPECT_EQ(spec.choices[k].since, 1);
            }
        }
        else
        {
            ASSERT_EQ(spec.type, FieldType::number);
            const auto range = parameter.getNormalisableRange();
            EXPECT_DOUBLE_EQ(range.start, spec.min);
            EXPECT_DOUBLE_EQ(range.end, spec.max);
        }
    }
    // hold arrived with schema version 2, and its migrated default of 50 is what a version 1
    // preset receives.
    EXPECT_EQ(fields[field::hold].since, 2);
    EXPECT_EQ(fields[field::hold].migratedDefault, 50.0);
    EXPECT_EQ(fields[field::sensitivity].since, 1);
}

TEST(ProductPresets, FactoryPresetsFollowTheirTable)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ(presets.size(), 13u);
    ASSERT_EQ(factoryDocuments().size(), 13u);
    std::vector<double> defaults;
    for (const auto& spec : schemaFields().fields)
        defaults.push_back(spec.defaultValue);
    EXPECT_EQ(presets[0].document.info.presetId, "factory.default");
    EXPECT_EQ(presets[0].document.values, defaults); // a fresh plug-in shows Default unmodified
    EXPECT_EQ(presets[9].document.info.name, "Triplet Feel");
    // The value is a token index: 6 is the place of "1/16T", as the choiceIndex check near the end
    // confirms.
    EXPECT_EQ(presets[9].document.values[field::quantize], 6.0);
    EXPECT_EQ(presets[9].document.values[field::soundMusic], 2.0);
    EXPECT_EQ(presets[10].document.info.name, "Clean & Simple");
    EXPECT_EQ(presets[10].document.values[field::soundVocals], 9.0);
    EXPECT_EQ(presets[10].document.values[field::soundMusic], 4.0);
    EXPECT_EQ(presets[12].document.info.presetId, "factory.sketch");
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        const PresetEntry& entry = presets[i];
        SCOPED_TRACE(entry.document.info.name);
        EXPECT_EQ(entry.document.kind, "main");
        EXPECT_EQ(entry.document.info.author, "Zorvane Sound");
        EXPECT_EQ(entry.document.info.category, entry.group);
        // Entry 0 is Start, 1 to 7 are Source and 8 to 12 are Style, so a new preset has to go
        // into its own block and these bounds move with it.
        EXPECT_EQ(entry.group, i == 0 ? "Start" : i < 8 ? "Source" : "Style");
        EXPECT_FALSE(entry.user);
        EXPECT_TRUE(entry.path.empty());
        EXPECT_EQ(entry.document.values[field::hold], 50.0);
        // One flag for each of the seven fields: a factory preset sets them all and leaves none to
        // the current state.
        EXPECT_EQ(entry.document.owned, std::vector<bool>(7, true));
        EXPECT_EQ(factoryDocuments()[i].info.presetId, entry.document.info.presetId);
        // Every factory preset is a valid document of the schema.
        const auto text = zv::preset::writeDocument(productSchema(), entry.document, {});
        ASSERT_TRUE(text.has_value());
        // Reading the text back must return the same values, which also shows that each one is
        // within its field's range.
        const auto back = zv::preset::parseDocument(productSchema(), *text, "main");
        ASSERT_EQ(back.status, zv::preset::Status::ok);
        EXPECT_EQ(back.document->values, entry.document.values);
    }
    EXPECT_EQ(choiceIndex(field::quantize, "1/16T"), 6.0);
    EXPECT_EQ(choiceIndex(field::soundBass, "sub bass"), 7.0); // no such token: the default
}

// Borrows the values of the fourth factory preset and replaces only the descriptive part. Writing
// does not check the id, so this also makes the texts with forbidden ids that reading must refuse;
// value() would throw if the writer gave no text.
std::string userText(const std::string& presetId, const std::string& name)
{
    Document document = factoryPresets()[3].document;
    document.info = {presetId, name, "Me", ""};
    return zv::preset::writeDocument(productSchema(), document, {}).value();
}

TEST(ProductPresets, OnlyNamedUserPresetsAreReadFromFiles)
{
    const auto read = readPreset(userText("u.1", "Mine"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->info.name, "Mine");
    EXPECT_EQ(read->source, nullptr);
    EXPECT_EQ(read->values, factoryPresets()[3].document.values);
    EXPECT_TRUE(verifyPresetText(userText("u.1", "Mine")));

    // A user id needs "u." and something after it. The bare prefix, a factory id and "user.1" all
    // fail.
    EXPECT_FALSE(readPreset(userText("u.", "Mine")));
    EXPECT_FALSE(readPreset(userText("factory.default", "Mine")));
    EXPECT_FALSE(readPreset(userText("user.1", "Mine")));
    std::string unnamed = userText("u.1", "Mine");
    // Six characters are replaced because the quotes around the name belong to the match.
    unnamed.replace(unnamed.find("\"Mine\""), 6, "\"\"");
    EXPECT_FALSE(readPreset(unnamed));
    EXPECT_FALSE(verifyPresetText("{}"));

    std::string versionOne = userText("u.2", "Old");
    // Only the version number changes, so the text now claims version 1 while still holding the
    // version 2 field hold.
    versionOne.replace(versionOne.find("\"schemaVersion\": 2"), 18, "\"schemaVersion\": 1");
    // The match starts at the comma of the line before, so erasing it leaves valid JSON. It relies
    // on hold not being the first parameter and on its value being 50 in the borrowed preset.
    const std::string holdLine = ",\n    \"hold\": 50";
    const auto hold = versionOne.find(holdLine);
    ASSERT_NE(hold, std::string::npos);
    std::string withoutHold = versionOne;
    withoutHold.erase(hold, holdLine.size());
    // A value different from the borrowed one shows that migration keeps what the file says and
    // fills in only hold.
    withoutHold.replace(withoutHold.find("\"sensitivity\": 60"), 17, "\"sensitivity\": 61");
    const auto old = readPreset(withoutHold);
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->values[field::hold], 50.0);
    EXPECT_EQ(old->values[field::sensitivity], 61.0);
    EXPECT_FALSE(readPreset(versionOne)); // version 1 has no hold
    std::string currentWithoutHold = userText("u.3", "New");
    // In a version 2 text hold is required, so leaving it out is an error and no default is filled
    // in.
    currentWithoutHold.erase(currentWithoutHold.find(holdLine), holdLine.size());
    EXPECT_FALSE(readPreset(currentWithoutHold));
}

TEST(ProductPresets, SavedUserPresetsJoinTheCatalogAfterTheFactoryOnes)
{
    nurvo::testing::ScratchFolder scratch;
    const auto spec = librarySpec();
    EXPECT_EQ(spec.extension, ".nurvopreset");
    EXPECT_EQ(spec.limits.maxFiles, 2048u);
    EXPECT_EQ(spec.limits.maxEntries, 8192u);
    EXPECT_EQ(spec.limits.maxTotalBytes, 33554432u);
    EXPECT_EQ(spec.limits.maxDepth, 4u);
    EXPECT_EQ(spec.limits.maxFileBytes, 16384u);
    EXPECT_TRUE(spec.legacySources.empty());

    zv::preset::SaveOptions options;
    options.maxBytes = identity().maxTextBytes;
    options.maxStemBytes = 96;
    const auto folder = scratch.path() / "Presets";
    // The files are saved as b, a, f, so the order of the catalog cannot come from the order of
    // saving. The third text carries a factory id, which verifyPresetText refuses, so the save
    // reports writeFailed.
    for (const auto& [stem, id, name] : {std::tuple{"b", "u.b", "beta"}, std::tuple{"a", "u.a", "Alpha"},
                                         std::tuple{"f", "factory.default", "Fake"}})
        ASSERT_EQ(zv::preset::savePresetFile(folder, stem, spec.extension, userText(id, name),
                                             verifyPresetText, options),
                  std::string(stem) == "f" ? zv::preset::SaveResult::writeFailed
                                           : zv::preset::SaveResult::saved);

    const auto catalog = zv::preset::buildCatalog(spec, {folder}, 1, nullptr);
    // 13 factory entries and two saved files; the refused third save adds nothing.
    ASSERT_EQ(catalog->entries.size(), 15u);
    EXPECT_EQ(catalog->entries[0].document.info.name, "Default");
    // User entries follow all factory ones and are ordered among themselves, Alpha before beta.
    EXPECT_EQ(catalog->entries[13].document.info.name, "Alpha");
    EXPECT_EQ(catalog->entries[14].document.info.name, "beta");
    EXPECT_EQ(catalog->entries[14].path.filename(), "b.nurvopreset");
    EXPECT_EQ(catalog->stats.documents, 13u);
    EXPECT_EQ(catalog->stats.files, 2u);
}

} // namespace
