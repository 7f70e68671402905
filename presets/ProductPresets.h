#pragma once

#include "presets/Catalog.h"
#include "presets/Document.h"
#include "presets/PresetEntry.h"
#include "presets/Schema.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// What a preset of this product is: its identity, its seven fields (each one stands for the host
// parameter of the same identifier), the one kind "main" and the factory presets. Everything is
// process-wide, built on first use from any thread and never changed.
namespace nurvo::presets
{

inline constexpr std::string_view makerName = "Zorvane Sound";
inline constexpr std::string_view productName = "Nurvo";

// Positions of the fields in every value list.
namespace field
{
inline constexpr std::size_t sensitivity = 0;
inline constexpr std::size_t minLength = 1;
inline constexpr std::size_t quantize = 2;
inline constexpr std::size_t soundVocals = 3;
inline constexpr std::size_t soundMusic = 4;
inline constexpr std::size_t soundBass = 5;
inline constexpr std::size_t hold = 6;
inline constexpr std::size_t count = 7;
} // namespace field

const zv::preset::SchemaIdentity& identity();
const zv::preset::SchemaContent& schemaFields();
const zv::preset::Schema& productSchema();

// A new spec by value; the user library takes one copy.
zv::preset::LibrarySpec<zv::preset::Document> librarySpec();

const std::vector<PresetEntry>& factoryPresets();
const std::vector<zv::preset::Document>& factoryDocuments();

// The token's position in the field's list, or the field's default when no token matches.
double choiceIndex(std::size_t fieldIndex, std::string_view label);

// Accepts only user presets ("u." identifiers) with a name; the parsed source is not kept.
std::optional<zv::preset::Document> readPreset(std::string_view text);
bool verifyPresetText(std::string_view text);

} // namespace nurvo::presets
