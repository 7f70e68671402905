#pragma once

#include "presets/Json.h"
#include "presets/JsonWriter.h"
#include "presets/Schema.h"
#include "presets/Status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One preset as the preset library sees it, and its text form. Reading and writing only read the
// schema, so they may run on any thread at once; reading never throws for bad input.
namespace zv::preset
{

struct PresetInfo
{
    std::string presetId;
    std::string name;
    std::string author;
    std::string category;
};

struct Document
{
    std::string kind;
    std::int32_t schemaVersion = 0;            // as read; 0 for a document made in memory
    PresetInfo info;                           // only for kinds that carry identity
    std::vector<double> values;                // one per schema field; a choice holds its token's position
    std::vector<bool> owned;                   // one per schema field
    std::shared_ptr<const json::Value> source; // the parsed text, where the kind's sections live
};

struct ReadResult
{
    std::optional<Document> document; // present exactly when status is ok
    Status status = Status::ok;
    std::string message; // only for libraryError
};

// An extra top-level member the product writes itself: write receives the writer placed after the
// key and writes exactly one value.
struct SectionWriter
{
    std::string name;
    std::function<void(json::Writer&)> write;
};

ReadResult parseDocument(const Schema& schema, std::string_view text, std::string_view kind);

// Nothing when the document breaks its schema in any way; never a partial text.
std::optional<std::string> writeDocument(const Schema& schema, const Document& document,
                                         const std::vector<SectionWriter>& sections);

Document makeDocument(const Schema& schema, std::string_view kind, std::vector<double> values,
                      PresetInfo info);

bool isValidPresetId(std::string_view presetId, std::size_t maxBytes);

// "u." + 32 lower-case hexadecimal digits from a process-wide generator; any thread.
std::string newUserPresetId();

} // namespace zv::preset
