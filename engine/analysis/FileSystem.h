#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small file-system layer under presets, the cache and other stored files: it never follows a
// link by accident, never reads an unbounded amount of data, and reports ordinary file-system
// conditions as results instead of exceptions. Every function may be called from any thread.
namespace zv::fs
{

enum class FileKind
{
    Missing = 0,
    File = 1,
    Directory = 2,
    Link = 3, // any symbolic link, whatever it points to
    Device = 4,
    Error = 5,
};

enum class ReadStatus
{
    Ok = 0,
    Missing = 1,
    Link = 2,
    NotRegular = 3, // a folder, device, pipe or socket
    TooLarge = 4,
    Error = 5,
};

struct ReadResult
{
    ReadStatus status = ReadStatus::Missing;
    std::string data; // empty unless the status is Ok
};

struct ProbeResult
{
    std::filesystem::path folder;
    std::size_t index = 0;
};

// The kind of the path itself; a link is never followed.
FileKind kindOf(const std::filesystem::path& path);

// The form a Windows file call needs for the path: separators become backslashes, absolute paths are
// normalised and, from 240 characters on, get the "\\?\" (or "\\?\UNC\") prefix. A pure string
// function: it follows Windows rules on every system and never touches the disk.
std::wstring longPath(const std::filesystem::path& path);

// Conversions that never fail: ill-formed UTF-8 becomes U+FFFD.
std::filesystem::path fromUtf8(std::string_view text);
std::string toUtf8(const std::filesystem::path& path);

// Creates the folder and its missing parents; true when the whole path is a folder afterwards.
bool createDirectories(const std::filesystem::path& path);

// Reads a regular file of at most maxBytes bytes without following a link.
ReadResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// The second half of readFile, on a descriptor opened for reading; fills data only when Ok.
ReadStatus readOpenFile(int descriptor, std::uint64_t maxBytes, std::string& data);

// Removes a file, or with allowLink a link itself (never its target); folders are never removed.
// A missing path counts as removed.
bool remove(const std::filesystem::path& path, bool allowLink);

// 16 lowercase hex digits, unique within the process.
std::string randomToken();

// The first absolute candidate folder in which a new file can really be created.
std::optional<ProbeResult> probeWritable(const std::vector<std::filesystem::path>& candidates);

// True when path lies strictly inside root and no existing step below root is a link.
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path);

} // namespace zv::fs
