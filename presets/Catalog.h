/*
 * Builds one immutable snapshot of a product's presets from factory documents and scanned folders.
 * buildCatalog copies the factory documents, lets detail::scanFolders hand it file texts to parse,
 * sorts the parsed files to settle duplicates, removes factory entries that a file replaces, then
 * sorts again for display. A LibrarySpec supplies the functions that read a text and give a
 * document's identifier and name, so the code here needs no knowledge of the document's layout.
 * The result is a shared pointer to const, so a holder can keep an old catalog while a new one is
 * built.
 */
#pragma once

#include "presets/CatalogStats.h"
#include "presets/FileStore.h"
#include "presets/FolderScan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The read-only list of presets a product offers: its factory documents, then the preset files of
// its folders, without duplicate identifiers, in display-name order.
namespace zv::preset
{

template <typename DocumentType>
using DocumentReader = std::function<std::optional<DocumentType>(std::string_view text)>;

template <typename DocumentType> using DocumentText = std::function<std::string(const DocumentType&)>;

template <typename DocumentType> struct LegacySource
{
    std::string extension;
    DocumentReader<DocumentType> reader;
};

// reader, identifier and name are called without a test, and an empty std::function throws
// std::bad_function_call, so a spec has to set them. CatalogScanner also calls them on its own
// thread.
template <typename DocumentType> struct LibrarySpec
{
    std::string extension;
    ScanLimits limits;
    DocumentReader<DocumentType> reader;
    DocumentText<DocumentType> identifier;                              // the key of duplicates
    DocumentText<DocumentType> name;                                    // the key of the display order
    std::function<const std::vector<DocumentType>&()> factoryDocuments; // may be empty
    std::vector<LegacySource<DocumentType>> legacySources;              // in priority order
};

enum class EntrySource : std::int32_t
{
    factory = 0,
    file = 1,
};

template <typename DocumentType> struct CatalogEntry
{
    DocumentType document;
    EntrySource source = EntrySource::factory;
    std::filesystem::path path; // empty for a factory document
    bool legacy = false;
};

template <typename DocumentType> struct Catalog
{
    std::uint64_t generation = 0;
    std::vector<CatalogEntry<DocumentType>> entries; // factory entries first
    CatalogStats stats;
    DocumentText<DocumentType> identifier;
};

namespace detail
{

// Holds a parsed file with its sort keys worked out once, so that the two sorts compare stored
// strings and do not call the spec's functions again.
template <typename DocumentType> struct FoundFile
{
    CatalogEntry<DocumentType> entry;
    std::string identifier;
    std::string foldedName;
    std::uint64_t folderIndex = 0;
    std::string relativePath;
    std::uint64_t extensionIndex = 0;
};

} // namespace detail

// Folder and file problems never throw (they are counted); errors raised by the LibrarySpec's functions
// and memory exhaustion pass to the caller. A cancelled build holds the factory entries alone.
template <typename DocumentType>
std::shared_ptr<const Catalog<DocumentType>>
buildCatalog(const LibrarySpec<DocumentType>& spec, const std::vector<std::filesystem::path>& folders,
             std::uint64_t generation, const std::atomic<bool>* cancel)
{
    auto catalog = std::make_shared<Catalog<DocumentType>>();
    catalog->generation = generation;
    catalog->identifier = spec.identifier;
    if (spec.factoryDocuments)
        for (const auto& document : spec.factoryDocuments())
        {
            catalog->entries.push_back(CatalogEntry<DocumentType>{document, EntrySource::factory, {}, false});
            ++catalog->stats.documents;
        }

    // Index 0 is the current extension and legacySources[i] sits at i + 1, which is why the
    // callback subtracts 1 to find a legacy reader.
    std::vector<std::string> extensions{spec.extension};
    for (const auto& source : spec.legacySources)
        extensions.push_back(source.extension);

    std::vector<detail::FoundFile<DocumentType>> found;
    detail::scanFolders(folders, extensions, spec.limits, cancel, catalog->stats,
                        [&](const detail::ScanFile& file)
                        {
                            const auto& reader = file.extensionIndex == 0
                                                     ? spec.reader
                                                     : spec.legacySources[file.extensionIndex - 1].reader;
                            std::optional<DocumentType> document = reader(file.text);
                            if (!document)
                                return false;
                            detail::FoundFile<DocumentType> entry{
                                CatalogEntry<DocumentType>{std::move(*document), EntrySource::file, file.path,
                                                           file.extensionIndex != 0},
                                {},
                                {},
                                file.folderIndex,
                                file.relativePath,
                                file.extensionIndex};
                            // Read from the entry, because the optional was moved from just above.
                            entry.identifier = spec.identifier(entry.entry.document);
                            entry.foldedName = toLowerAscii(spec.name(entry.entry.document));
                            found.push_back(std::move(entry));
                            return true;
                        });
    // Files found before the cancellation are left out, as a partial scan could pick the wrong
    // survivor among duplicates. CatalogScanner tests this flag and does not publish such a
    // catalog.
    if (catalog->stats.cancelled)
        return catalog;

    // Order A decides which of several files with one identifier survives.
    std::sort(
        found.begin(), found.end(),
        [](const auto& a, const auto& b)
        {
            // False sorts before true, so a current-format file beats a legacy one even from a
            // later folder: current in folder 2 wins over legacy in folder 0. After that the
            // earlier folder wins, then the smaller path. forward_as_tuple is needed because
            // std::tie cannot bind the temporary bools.
            return std::forward_as_tuple(a.identifier, a.extensionIndex != 0, a.folderIndex, a.relativePath) <
                   std::forward_as_tuple(b.identifier, b.extensionIndex != 0, b.folderIndex, b.relativePath);
        });
    std::vector<detail::FoundFile<DocumentType>> kept;
    for (auto& file : found)
    {
        // Equal identifiers are neighbours after the sort, so looking at the last kept file is
        // enough.
        if (!kept.empty() && kept.back().identifier == file.identifier)
        {
            ++catalog->stats.dropped;
            continue;
        }
        kept.push_back(std::move(file));
    }

    // A file takes the place of a factory document with its identifier.
    auto& entries = catalog->entries;
    for (const auto& file : kept)
    {
        const auto replaced = std::find_if(entries.begin(), entries.end(),
                                           [&](const auto& entry) {
                                               return entry.source == EntrySource::factory &&
                                                      spec.identifier(entry.document) == file.identifier;
                                           });
        if (replaced != entries.end())
        {
            // With 3 factory documents and 2 kept files, one of them sharing a factory identifier,
            // documents falls to 2, files ends at 2 and this step adds 1 to dropped.
            entries.erase(replaced);
            --catalog->stats.documents;
            ++catalog->stats.dropped;
        }
    }

    // Order B is the display order.
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b)
              {
                  // Names may tie and std::sort does not keep the order of ties, so folder and
                  // path settle them.
                  return std::tie(a.foldedName, a.folderIndex, a.relativePath) <
                         std::tie(b.foldedName, b.folderIndex, b.relativePath);
              });
    for (auto& file : kept)
    {
        entries.push_back(std::move(file.entry));
        ++catalog->stats.files;
    }
    return catalog;
}

} // namespace zv::preset
