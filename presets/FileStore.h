#pragma once

#include "engine/analysis/AtomicWrite.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The part of the preset library that touches the disk: where the preset folders are, which names a
// preset file may have, and writing and removing preset files so that a crash, a full disk or a
// concurrent change never leaves a half-written or wrong file. It holds no state and never throws
// for missing, unreadable or strange files; every function may run on any thread.
namespace zv::preset
{

struct FolderPair
{
    std::filesystem::path roaming; // empty when the roaming location is not set
    std::filesystem::path local;
};

struct SaveOptions
{
    std::uint64_t maxBytes = 0;
    std::uint64_t maxStemBytes = 0;
    std::uint32_t fileMode = 0600;
    const zv::fs::WriteHooks* hooks = nullptr;
};

enum class SaveResult : std::int32_t
{
    saved = 0,
    invalidName = 1,
    notStorable = 2,
    pathInTheWay = 3,
    writeFailed = 4,
};

enum class RemoveResult : std::int32_t
{
    removed = 0,
    refused = 2,
    failed = 3,
};

using TextCheck = std::function<bool(std::string_view)>;

// The variable's value; unset and empty variables give none.
std::optional<std::wstring> getEnvironment(std::wstring_view name);

// The roaming and local application-data folders (APPDATA and LOCALAPPDATA on Windows; elsewhere the
// user's XDG data folder and the first machine-wide one) joined with maker, product and "Presets".
// Nothing is created.
FolderPair standardFolders(std::string_view makerName, std::string_view productName);

// The first of the two (empty ones skipped) in which a file can really be written.
std::optional<std::filesystem::path> chooseWritableFolder(const std::filesystem::path& preferred,
                                                          const std::filesystem::path& fallback);

// The canonical path of a plain folder at that place, created when missing.
std::optional<std::filesystem::path> ensureFolder(const std::filesystem::path& path);

// Every folder from the root down exists as a folder and none is a link.
bool isPlainFolder(const std::filesystem::path& path);

bool isValidStem(std::string_view stem, std::uint64_t maxBytes);
bool isReservedDeviceName(std::string_view stem);
std::string toLowerAscii(std::string_view text);

// verify checks the text read back after the write; it may be empty.
SaveResult savePresetFile(const std::filesystem::path& folder, std::string_view stem,
                          std::string_view extension, const std::optional<std::string>& text,
                          const TextCheck& verify, const SaveOptions& options);
SaveResult writeVerified(const std::filesystem::path& folder, const std::filesystem::path& target,
                         std::string_view text, const TextCheck& verify, const SaveOptions& options);

RemoveResult removePresetFile(const std::filesystem::path& folder, const std::filesystem::path& file,
                              std::string_view extension);

// Whether anything (file, folder, device; links followed) takes the name stem + extension.
bool presetFileExists(const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
                      std::uint64_t maxStemBytes);

// Whether the prefix's elements are the first elements of the path.
bool pathStartsWith(const std::filesystem::path& path, const std::filesystem::path& prefix);

} // namespace zv::preset
