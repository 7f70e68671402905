#pragma once

#include "engine/analysis/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Replacing a file's content so that a reader never sees a half-written file and a failed write
// never destroys the previous content. Every outcome is a code; nothing throws for a file-system
// condition.
namespace zv::fs
{

// Observation and interference points for tests; each receives the path concerned.
struct WriteHooks
{
    std::function<bool(const std::filesystem::path& temporary)> onCreated; // true vetoes the write
    std::function<void(const std::filesystem::path& temporary)> onHalfWritten;
    std::function<void(const std::filesystem::path& temporary)> beforeVerify;
    std::function<void(const std::filesystem::path& target)> afterRename;
};

struct WriteOptions
{
    std::uint64_t maxBytes = 0; // largest content accepted, also the limit of every read-back
    std::function<bool(std::string_view)> verify; // extra check of the bytes read back; may be empty
    bool createParents = false;
    std::int32_t mode = 0644; // permission bits of a new file, before the process's umask
    const WriteHooks* hooks = nullptr;
};

enum class WriteCode
{
    Ok = 0,
    BadName = 1,
    TooLarge = 2,
    NoFolder = 3,
    NotAFile = 4,
    CreateFailed = 5,
    WriteFailed = 6,
    VerifyFailed = 7,
    RenameFailed = 8,
    VerifyAfterRename = 9, // the only code that leaves changed content at the target
};

enum class ReplaceOutcome
{
    Written = 0,
    PreviousUnreadable = 1,
    NotWritten = 2,
    RolledBack = 3,
};

struct ReplaceResult
{
    ReplaceOutcome outcome = ReplaceOutcome::NotWritten;
    WriteCode code = WriteCode::Ok; // Ok when nothing was written
    ReadStatus previousStatus = ReadStatus::Missing;
    bool intact = false; // the target holds the new verified content or its previous state
};

WriteCode writeAtomically(const std::filesystem::path& target, const void* bytes, std::size_t byteCount,
                          const WriteOptions& options);
WriteCode writeAtomically(const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options);

// writeAtomically that puts the previous content back when the file that arrived does not verify.
// earlierRead, when given, is a read of the target the caller already made with the same limit.
ReplaceResult replaceContents(const std::filesystem::path& target, std::string_view bytes,
                              const WriteOptions& options, const ReadResult* earlierRead = nullptr);

// Removes the temporary files that interrupted writes of target left in folder; returns how many.
int cleanTempFiles(const std::filesystem::path& folder, const std::filesystem::path& target);

// Creates path exclusively and writes, flushes and closes it: WriteCode Ok, CreateFailed or
// WriteFailed. created tells whether the file now exists because of this call; exists whether the
// create failed because the name was taken.
WriteCode writeNewFile(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options,
                       bool& created, bool& exists);

bool verifyContents(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options);

// Renames from onto to, replacing it, and makes the rename durable.
bool moveReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// "." + the target's file name + ".zv-tmp-"
std::string tempPrefix(const std::filesystem::path& target);

} // namespace zv::fs
