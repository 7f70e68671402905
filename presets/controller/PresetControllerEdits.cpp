/*
 * Turns the parameters or a stored entry into a document, writes or removes its file, and brings
 * the menu back in line. An edit of the current preset first finds its entry by identity, so it
 * works only while that preset is listed as a user file. After a successful edit the new document
 * is marked current and the list is reloaded. The identity travels inside the document, which lets
 * a file change its name without becoming another preset.
 */
#include "presets/controller/PresetController.h"

#include "engine/analysis/FileSystem.h"
#include "presets/FileStore.h"
#include "presets/ProductPresets.h"

#include <system_error>

// The operations that write or remove the user's preset files. Each reports a status and never
// throws for a file-system problem; on failure the current preset stays as it was.
namespace nurvo::presets
{
namespace
{

constexpr std::size_t maxNameCharacters = 64;
constexpr std::uint64_t maxStemBytes = 96;
constexpr std::int32_t reloadWaitMilliseconds = 100;

zv::preset::SaveOptions saveOptions()
{
    zv::preset::SaveOptions options;
    options.maxBytes = 16384;
    options.maxStemBytes = maxStemBytes;
    // Octal permission bits: the owner may read and write, group and others get nothing.
    options.fileMode = 0600;
    options.hooks = nullptr;
    return options;
}

const std::string& extension()
{
    return identity().extension;
}

std::size_t codePoints(std::string_view text)
{
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the two bytes
    // C3 A9 count as one.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

PresetStatus checkName(const std::string& trimmed)
{
    // Both limits apply: 65 ASCII letters break the first, while 33 characters of three bytes each
    // pass it but take 99 bytes and break the second. Length is tested first so that a long name
    // gets its own message.
    if (codePoints(trimmed) > maxNameCharacters || trimmed.size() > maxStemBytes)
        return PresetStatus::nameTooLong;
    if (!zv::preset::isValidStem(trimmed, maxStemBytes))
        return PresetStatus::invalidName;
    return PresetStatus::ok;
}

PresetStatus statusOf(zv::preset::SaveResult result)
{
    switch (result)
    {
    case zv::preset::SaveResult::saved:
        return PresetStatus::ok;
    case zv::preset::SaveResult::invalidName:
        return PresetStatus::invalidName;
    case zv::preset::SaveResult::notStorable:
        return PresetStatus::notStorable;
    case zv::preset::SaveResult::pathInTheWay:
        return PresetStatus::pathInTheWay;
    // Results without a case of their own are reported as a failed write.
    default:
        return PresetStatus::writeFailed;
    }
}

// A file that does not exist (or cannot be examined) is no file's twin.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

std::filesystem::path presetPath(const std::filesystem::path& folder, const std::string& stem)
{
    // The extension is appended rather than replaced, so a stem such as "Pad 1.5" keeps its ".5".
    return folder / zv::fs::fromUtf8(stem + extension());
}

} // namespace

zv::preset::Document PresetController::captureDocument(zv::preset::PresetInfo info) const
{
    return zv::preset::makeDocument(productSchema(), "main", currentValues(), std::move(info));
}

PresetStatus PresetController::storeDocument(const std::filesystem::path& folder, const std::string& stem,
                                             const zv::preset::Document& document) const
{
    // The optional text is passed on even when empty, leaving savePresetFile to decide the result.
    const std::optional<std::string> text = zv::preset::writeDocument(productSchema(), document, {});
    return statusOf(
        zv::preset::savePresetFile(folder, stem, extension(), text, verifyPresetText, saveOptions()));
}

std::optional<std::filesystem::path> PresetController::userPresetFolder()
{
    return userLibrary()->writableFolder();
}

bool PresetController::userPresetExists(const std::string& name)
{
    const auto folder = userPresetFolder();
    // Trims as saveAs does, so the question and the later save concern the same file name.
    return folder && zv::preset::presetFileExists(*folder, trimName(name), extension(), maxStemBytes);
}

PresetStatus PresetController::saveCurrent()
{
    if (!currentIsUserPreset())
        return PresetStatus::factoryPreset;
    // A copy, since the reload below may replace the entries. The index is valid because
    // currentIsUserPreset has just found it.
    const PresetEntry entry = entries[static_cast<std::size_t>(currentIndex())];
    const zv::preset::Document document = captureDocument(entry.document.info);
    // Writes to the stem the file has on disk, not to the preset's name, so a file whose name
    // differs from the preset inside it is still overwritten in place.
    const PresetStatus status =
        storeDocument(entry.path.parent_path(), zv::fs::toUtf8(entry.path.stem()), document);
    if (status == PresetStatus::ok)
    {
        markCurrent(document);
        reload(reloadWaitMilliseconds);
    }
    return status;
}

PresetStatus PresetController::saveAs(const std::string& name)
{
    const std::string trimmed = trimName(name);
    if (const PresetStatus status = checkName(trimmed); status != PresetStatus::ok)
        return status;
    const auto folder = userPresetFolder();
    if (!folder)
        return PresetStatus::noWritableFolder;
    // Refreshes the list before looking for the target, so a preset file added since the last scan
    // can pass on its identity.
    rebuildList(userLibrary()->catalogScanner().refresh(reloadWaitMilliseconds));

    // Replacing a saved preset keeps its identity, so sessions that name it still find it.
    const std::filesystem::path target = presetPath(*folder, trimmed);
    std::string presetId;
    // Compares files rather than names: where the file system ignores case, saving "lead" finds
    // the existing "Lead".
    for (const auto& entry : entries)
        if (entry.user && sameFile(entry.path, target))
        {
            presetId = entry.document.info.presetId;
            break;
        }
    if (presetId.empty())
        presetId = zv::preset::newUserPresetId();

    const zv::preset::Document document = captureDocument({presetId, trimmed, "User", "User"});
    const PresetStatus status = storeDocument(*folder, trimmed, document);
    if (status == PresetStatus::ok)
    {
        markCurrent(document);
        reload(reloadWaitMilliseconds);
    }
    return status;
}

PresetStatus PresetController::renameCurrent(const std::string& name)
{
    if (!currentIsUserPreset())
        return PresetStatus::factoryPreset;
    const PresetEntry entry = entries[static_cast<std::size_t>(currentIndex())];
    const std::string trimmed = trimName(name);
    if (const PresetStatus status = checkName(trimmed); status != PresetStatus::ok)
        return status;

    // Uses the folder the file is in, which need not be the one userPresetFolder returns.
    const std::filesystem::path folder = entry.path.parent_path();
    const std::filesystem::path target = presetPath(folder, trimmed);
    // True when only the case changes on a file system that ignores it. The existing target is
    // then no conflict, and removing the old path afterwards would delete the file just written.
    const bool inPlace = sameFile(target, entry.path);
    if (!inPlace && zv::preset::presetFileExists(folder, trimmed, extension(), maxStemBytes))
        return PresetStatus::nameExists;

    // The file keeps what was saved, not the parameters as they are now.
    const zv::preset::Document document = zv::preset::makeDocument(
        productSchema(), "main", entry.document.values,
        {entry.document.info.presetId, trimmed, entry.document.info.author, entry.document.info.category});
    // The new file is written before the old one is removed, so a failed write leaves the old
    // preset in place.
    if (const PresetStatus status = storeDocument(folder, trimmed, document); status != PresetStatus::ok)
        return status;

    if (!inPlace)
    {
        const auto library = userLibrary();
        const auto removed =
            zv::preset::removePresetFile(library->rootFor(entry.path), entry.path, extension());
        if (removed != zv::preset::RemoveResult::removed)
        {
            // Two files with one identity would leave the preset under both names.
            zv::preset::removePresetFile(library->rootFor(target), target, extension());
            // The list is refreshed here too, because files were touched, but the current preset
            // is not marked again.
            reload(reloadWaitMilliseconds);
            return PresetStatus::writeFailed;
        }
    }
    markCurrent(document);
    reload(reloadWaitMilliseconds);
    return PresetStatus::ok;
}

PresetStatus PresetController::deleteCurrent()
{
    if (!currentIsUserPreset())
        return PresetStatus::factoryPreset;
    const PresetEntry entry = entries[static_cast<std::size_t>(currentIndex())];
    std::error_code error;
    // The link itself is examined, so a dangling link still goes to removal. A file that is
    // already gone skips removal and the deletion counts as done; a failed examination does not
    // report not_found and so still tries to remove.
    if (std::filesystem::symlink_status(entry.path, error).type() != std::filesystem::file_type::not_found)
    {
        const auto removed =
            zv::preset::removePresetFile(userLibrary()->rootFor(entry.path), entry.path, extension());
        if (removed == zv::preset::RemoveResult::refused)
            return PresetStatus::pathInTheWay;
        if (removed == zv::preset::RemoveResult::failed)
            return PresetStatus::writeFailed;
    }
    // Only the baseline moves to the first factory preset; the parameters keep their values, so
    // the preset may show as modified at once.
    markCurrent(factoryPresets().front().document);
    reload(reloadWaitMilliseconds);
    return PresetStatus::ok;
}

} // namespace nurvo::presets
