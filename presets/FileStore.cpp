/*
 * Finds the per-user and machine-wide preset folders and saves, deletes and looks up single preset
 * files. A save runs as a chain: savePresetFile checks the name and the text, has ensureFolder
 * create and resolve the folder, builds the target path and hands it to writeVerified, which reads
 * the old file, writes the new one and checks what was read back. Failures travel as result codes
 * or empty optionals, and savePresetFile, ensureFolder and removePresetFile turn exceptions into
 * the same kinds of answer.
 */
#include "presets/FileStore.h"

#include "engine/analysis/FileSystem.h"
#include "presets/Json.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace zv::preset
{
namespace
{

// Floor for reading the old file, so that a small save limit does not keep writeVerified from
// loading a larger file it may have to put back.
constexpr std::uint64_t smallestReadLimit = 4194304;

// The nearest thing to the read-only attribute: nobody may write the file, not even its owner.
bool isReadOnly(const std::filesystem::path& path)
{
    struct stat info
    {
    };
    // lstat looks at the name itself, so a link is not a regular file here and gives false, as
    // does a missing file; writeVerified sorts those out from its own read.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The mode bits are tested instead of asking for access, because root may write to a file
    // whose write bits are all clear. Mode 0444 gives true; 0644 gives false through the owner's
    // bit.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A trailing slash makes the path iterator yield an empty last element. Dropping it lets "/a/b/"
// and "/a/b" give the same list: "/", "a", "b".
std::vector<std::filesystem::path> elementsOf(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> elements;
    for (const auto& element : path)
        if (!element.empty())
            elements.push_back(element);
    return elements;
}

// The flag carries what the verify callback saw, since that callback can answer only true or false
// and cannot say that the folder was the reason.
SaveResult failedWrite(bool folderLost, zv::fs::WriteCode code)
{
    if (folderLost || code == zv::fs::WriteCode::NotAFile)
        return SaveResult::pathInTheWay;
    return SaveResult::writeFailed;
}

} // namespace

// The C library owns the characters it returns and a later change to the environment may overwrite
// them, so the value is copied. An empty value counts as unset, so a caller that gets a string may
// read its first character.
std::optional<std::wstring> getEnvironment(std::wstring_view name)
{
#ifdef _WIN32
    const wchar_t* value = ::_wgetenv(std::wstring(name).c_str());
    if (value == nullptr || *value == L'\0')
        return std::nullopt;
    return std::wstring(value);
#else
    const char* value = std::getenv(std::filesystem::path(name).string().c_str());
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::filesystem::path(value).wstring();
#endif
}

namespace
{

#ifndef _WIN32
// An absolute folder named by an environment variable; relative values are ignored, as the XDG rules ask.
std::filesystem::path absoluteFolder(std::wstring_view variable)
{
    const auto value = getEnvironment(variable);
    if (!value || value->front() != L'/')
        return {};
    return std::filesystem::path(*value);
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path userDataBase()
{
    if (auto folder = absoluteFolder(L"XDG_DATA_HOME"); !folder.empty())
        return folder;
    if (auto home = absoluteFolder(L"HOME"); !home.empty())
        return home / ".local" / "share";
    return {};
}

// The first machine-wide data folder: the first absolute entry of $XDG_DATA_DIRS, else /usr/local/share.
std::filesystem::path machineDataBase()
{
    const auto value = getEnvironment(L"XDG_DATA_DIRS");
    if (!value)
        return "/usr/local/share";
    std::wstring_view rest = *value;
    while (!rest.empty())
    {
        // With ":data:/opt/share" the first entry is empty and the second relative, so both are
        // passed over and "/opt/share" is returned. The last entry has no colon, and substr with
        // npos then takes the whole rest.
        const auto colon = rest.find(L':');
        const auto entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == L'/')
            return std::filesystem::path(std::wstring(entry));
        if (colon == std::wstring_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}
#endif

} // namespace

FolderPair standardFolders(std::string_view makerName, std::string_view productName)
{
#ifdef _WIN32
    const auto base = [](std::wstring_view variable) -> std::filesystem::path
    {
        const auto value = getEnvironment(variable);
        return value ? std::filesystem::path(*value) : std::filesystem::path();
    };
    const std::filesystem::path roaming = base(L"APPDATA");
    const std::filesystem::path local = base(L"LOCALAPPDATA");
#else
    // The per-user and the machine-wide XDG data folders take the places of the roaming and local
    // application data, so Save As has a folder and an administrator can install presets for everyone.
    const std::filesystem::path roaming = userDataBase();
    const std::filesystem::path local = machineDataBase();
#endif
    const auto presetsUnder = [&](const std::filesystem::path& base) -> std::filesystem::path
    {
        // Joining onto an empty base would give a relative path that depends on the working
        // directory. An empty result makes chooseWritableFolder skip the location.
        if (base.empty())
            return {};
        return base / zv::fs::fromUtf8(makerName) / zv::fs::fromUtf8(productName) / "Presets";
    };
    return FolderPair{presetsUnder(roaming), presetsUnder(local)};
}

std::optional<std::filesystem::path> chooseWritableFolder(const std::filesystem::path& preferred,
                                                          const std::filesystem::path& fallback)
{
    for (const auto* candidate : {&preferred, &fallback})
    {
        // A candidate has to pass both the probe and ensureFolder; failing either one gives the
        // fallback its turn.
        if (candidate->empty() || !zv::fs::probeWritable({*candidate}))
            continue;
        if (auto folder = ensureFolder(*candidate))
            return folder;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ensureFolder(const std::filesystem::path& path)
{
    try
    {
        if (path.empty() || !path.is_absolute())
            return std::nullopt;
        // Checked before creating anything: a link at the last element is refused even if it leads
        // to a folder. An existing directory or a missing path goes on to createDirectories.
        const zv::fs::FileKind kind = zv::fs::kindOf(path);
        if (kind == zv::fs::FileKind::Link || kind == zv::fs::FileKind::File ||
            kind == zv::fs::FileKind::Device)
            return std::nullopt;
        if (!zv::fs::createDirectories(path))
            return std::nullopt;
        std::error_code error;
        // Links higher up are resolved here, not refused: if /home/u leads to /data/u, then
        // /home/u/Presets comes back as /data/u/Presets. Callers must go on with the returned
        // path, as the one passed in may fail isPlainFolder.
        auto canonical = std::filesystem::canonical(path, error);
        if (error || !isPlainFolder(canonical))
            return std::nullopt;
        return canonical;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

bool isPlainFolder(const std::filesystem::path& path)
{
    if (!path.has_root_directory())
        return false;
    // The prefix grows by one element per round, so "/a/b" tests "/a" and then "/a/b". The root
    // itself is not tested, and "/" alone gives true.
    std::filesystem::path prefix = path.root_path();
    for (const auto& element : path.relative_path())
    {
        if (element.empty())
            continue;
        prefix /= element;
        if (zv::fs::kindOf(prefix) != zv::fs::FileKind::Directory)
            return false;
    }
    return true;
}

bool isReservedDeviceName(std::string_view stem)
{
    // Only the part before the first dot counts, in any ASCII case, so "NUL.tar" is reserved just
    // like "nul".
    const std::string base = toLowerAscii(stem.substr(0, stem.find('.')));
    static const std::array<std::string_view, 6> names{"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(names.begin(), names.end(), base) != names.end())
        return true;
    const bool numberedPrefix = base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0;
    if (!numberedPrefix)
        return false;
    // "com5" is reserved, while "com" and "com10" are ordinary names.
    if (base.size() == 4)
        return base[3] >= '0' && base[3] <= '9';
    if (base.size() == 5)
    {
        // Sizes are in bytes: five bytes leave room for the three letters and one two-byte UTF-8
        // character.
        const std::string_view tail = std::string_view(base).substr(3);
        return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
    }
    return false;
}

bool isValidStem(std::string_view stem, std::uint64_t maxBytes)
{
    if (stem.empty() || stem.size() > maxBytes || !json::isValidUtf8(stem))
        return false;
    // Windows drops trailing dots and spaces from names, and a leading dot would make the preset a
    // hidden file, which the folder scan passes over.
    const auto isEdge = [](char c) { return c == ' ' || c == '.'; };
    if (isEdge(stem.front()) || isEdge(stem.back()) || isReservedDeviceName(stem))
        return false;
    for (const char c : stem)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        // Both slashes are in this set, so a valid stem cannot name a subfolder or climb out of
        // the folder.
        if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string toLowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Whole elements are compared, so "/a/bc" does not start with "/a/b". Nothing is looked up on disk
// and ".." is not resolved, so callers normalise the path first. An empty prefix matches every
// path.
bool pathStartsWith(const std::filesystem::path& path, const std::filesystem::path& prefix)
{
    const auto pathElements = elementsOf(path);
    const auto prefixElements = elementsOf(prefix);
    if (prefixElements.size() > pathElements.size())
        return false;
    return std::equal(prefixElements.begin(), prefixElements.end(), pathElements.begin());
}

SaveResult savePresetFile(const std::filesystem::path& folder, std::string_view stem,
                          std::string_view extension, const std::optional<std::string>& text,
                          const TextCheck& verify, const SaveOptions& options)
{
    if (!isValidStem(stem, options.maxStemBytes))
        return SaveResult::invalidName;
    // Name and text are judged before ensureFolder, so a refused save leaves no new folder behind.
    if (!text || text->size() > options.maxBytes)
        return SaveResult::notStorable;
    const auto ensured = ensureFolder(folder);
    if (!ensured)
        return SaveResult::pathInTheWay;
    try
    {
        const std::filesystem::path target =
            *ensured / zv::fs::fromUtf8(std::string(stem) + std::string(extension));
        // The stem has been checked but the extension has not. An extension of "/b" with the stem
        // "a" would give folder/a/b, whose parent is not the ensured folder, and is refused here.
        if (!pathStartsWith(target.lexically_normal(), *ensured) || target.parent_path() != *ensured)
            return SaveResult::pathInTheWay;
        zv::fs::cleanTempFiles(*ensured, target);
        return writeVerified(*ensured, target, *text, verify, options);
    }
    catch (...)
    {
        return SaveResult::writeFailed;
    }
}

SaveResult writeVerified(const std::filesystem::path& folder, const std::filesystem::path& target,
                         std::string_view text, const TextCheck& verify, const SaveOptions& options)
{
    if (isReadOnly(target))
        return SaveResult::pathInTheWay;
    // With a save limit of 1000000 the read limit is still 4194304, so an old file of 3000000
    // bytes can be loaded and kept for the rollback.
    const zv::fs::ReadResult previous =
        zv::fs::readFile(target, std::max(options.maxBytes, smallestReadLimit));
    if (previous.status == zv::fs::ReadStatus::Link || previous.status == zv::fs::ReadStatus::NotRegular)
        return SaveResult::pathInTheWay;

    // A folder swapped for a link while the write runs must not receive the file.
    bool folderLost = false;
    zv::fs::WriteOptions writeOptions;
    writeOptions.maxBytes = options.maxBytes;
    // The callback holds references to locals and parameters of this function, so writeOptions
    // must not outlive the call.
    writeOptions.verify = [&](std::string_view readBack)
    {
        if (!folder.empty() && !isPlainFolder(folder))
        {
            folderLost = true;
            return false;
        }
        if (readBack != text)
            return false;
        // Calling an empty std::function throws, so a missing check counts as passed once the
        // bytes match.
        return verify ? verify(readBack) : true;
    };
    // The folder has to exist by now; savePresetFile gets it from ensureFolder.
    writeOptions.createParents = false;
    writeOptions.mode = static_cast<std::int32_t>(options.fileMode);
    writeOptions.hooks = options.hooks;

    // A missing file takes this path too, so that replaceContents learns from the earlier read
    // that there was none.
    if (previous.status == zv::fs::ReadStatus::Ok || previous.status == zv::fs::ReadStatus::Missing)
    {
        const zv::fs::ReplaceResult replaced = zv::fs::replaceContents(target, text, writeOptions, &previous);
        if (replaced.outcome == zv::fs::ReplaceOutcome::Written)
            return SaveResult::saved;
        if (replaced.outcome == zv::fs::ReplaceOutcome::PreviousUnreadable)
            return SaveResult::pathInTheWay;
        return failedWrite(folderLost, replaced.code);
    }
    // Too large or unreadable: there is nothing to put back, so the write goes ahead without rollback.
    const zv::fs::WriteCode code = zv::fs::writeAtomically(target, text, writeOptions);
    if (code == zv::fs::WriteCode::Ok)
        return SaveResult::saved;
    return failedWrite(folderLost, code);
}

RemoveResult removePresetFile(const std::filesystem::path& folder, const std::filesystem::path& file,
                              std::string_view extension)
{
    try
    {
        std::error_code error;
        const auto canonicalFolder = std::filesystem::canonical(folder, error);
        if (error || !isPlainFolder(canonicalFolder))
            return RemoveResult::refused;
        // Normalising comes first, because "/p/../x" begins with the elements of "/p" but names
        // something outside it.
        const std::filesystem::path normal = file.lexically_normal();
        // The file must be spelled below the canonical folder; a path that reaches it through a
        // link is refused. The extension has to match exactly, including case.
        if (!pathStartsWith(normal, canonicalFolder) || normal.extension() != zv::fs::fromUtf8(extension))
            return RemoveResult::refused;
        if (!zv::fs::isWithin(canonicalFolder, normal))
            return RemoveResult::refused;
        const zv::fs::FileKind kind = zv::fs::kindOf(normal);
        // Directories and links end here, including the preset folder itself, which passes the
        // prefix test.
        if (kind != zv::fs::FileKind::File && kind != zv::fs::FileKind::Device)
            return RemoveResult::refused;
        return zv::fs::remove(normal, false) ? RemoveResult::removed : RemoveResult::failed;
    }
    catch (...)
    {
        return RemoveResult::refused;
    }
}

bool presetFileExists(const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
                      std::uint64_t maxStemBytes)
{
    // savePresetFile refuses the same stems, so false for an invalid stem does not mean the name
    // can be used.
    if (!isValidStem(stem, maxStemBytes))
        return false;
    std::error_code error;
    const auto status =
        std::filesystem::status(folder / zv::fs::fromUtf8(std::string(stem) + std::string(extension)), error);
    // A link whose target is gone counts as absent, and so does a file whose status cannot be
    // read.
    return !error && std::filesystem::exists(status);
}

} // namespace zv::preset
