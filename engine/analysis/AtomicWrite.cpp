/*
 * Replaces a file through a temporary sibling: writeAtomically creates it, writes and syncs the
 * bytes, reads them back, renames it over the target and reads the target again. Up to the rename
 * the target is not touched, so an earlier failure costs only the temporary. replaceContents adds
 * a way back, reading the old content first and rewriting it if the final check fails.
 * cleanTempFiles recognises what an interrupted run left behind by the name pattern that
 * tempPrefix gives to both sides.
 */
#include "engine/analysis/AtomicWrite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::fs
{

namespace
{

constexpr std::size_t largestWritePiece = std::size_t(1) << 30;

bool isReplaceableKind(FileKind kind)
{
    return kind == FileKind::Missing || kind == FileKind::File;
}

// Writes every byte, in pieces of at most 1 GiB; nothing to write is success.
bool writeAll(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0)
    {
        // A write may take fewer bytes than asked, so the loop moves on by what was taken. An
        // interrupted call took nothing and is repeated; a result of 0 counts as failure, as
        // retrying it could loop forever.
        const ssize_t written = ::write(descriptor, bytes, std::min(count, largestWritePiece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Syncing the folder makes the new directory entry durable; syncing the file alone covers its
// data, not its name.
void syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // Best effort: the rename has happened either way, and the caller can do nothing about it.
    ::fsync(descriptor);
    ::close(descriptor);
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    const std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace

std::string tempPrefix(const std::filesystem::path& target)
{
    std::string prefix = ".";
    prefix.append(toUtf8(target.filename()));
    prefix.append(".zv-tmp-");
    return prefix;
}

WriteCode writeNewFile(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options,
                       bool& created, bool& exists)
{
    created = false;
    exists = false;
    // O_EXCL makes the call fail on any existing name, links included, so it never writes into a
    // file it did not create.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  static_cast<mode_t>(options.mode));
    if (descriptor < 0)
    {
        exists = errno == EEXIST;
        return WriteCode::CreateFailed;
    }
    created = true;
    const WriteHooks* hooks = options.hooks;
    if (hooks != nullptr && hooks->onCreated && hooks->onCreated(path))
    {
        ::close(descriptor);
        return WriteCode::WriteFailed;
    }

    const std::size_t half = bytes.size() / 2;
    bool ok = writeAll(descriptor, bytes.data(), half);
    if (ok && hooks != nullptr && hooks->onHalfWritten)
        hooks->onHalfWritten(path);
    ok = ok && writeAll(descriptor, bytes.data() + half, bytes.size() - half);
    // The data must reach the disk before the caller renames the file; otherwise a crash could
    // leave the new name pointing at empty or partial content.
    ok = ok && ::fsync(descriptor) == 0;
    if (::close(descriptor) != 0)
        ok = false;
    return ok ? WriteCode::Ok : WriteCode::WriteFailed;
}

bool verifyContents(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options)
{
    const ReadResult read = readFile(path, options.maxBytes);
    if (read.status != ReadStatus::Ok || read.data != bytes)
        return false;
    return !options.verify || options.verify(read.data);
}

bool moveReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Only a busy file is worth waiting for; a refused rename stays refused.
    for (int attempt = 1;; ++attempt)
    {
        if (::rename(from.c_str(), to.c_str()) == 0)
        {
            syncFolder(folderOf(to));
            return true;
        }
        if (errno != EBUSY && errno != ETXTBSY)
            return false;
        // Five tries with 100 ms after each, so a target that stays busy costs about half a second
        // before false comes back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (attempt == 5)
            return false;
    }
}

WriteCode writeAtomically(const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options)
{
    const std::filesystem::path name = target.filename();
    if (name.empty() || name == "." || name == "..")
        return WriteCode::BadName;
    if (bytes.size() > options.maxBytes)
        return WriteCode::TooLarge;

    const std::filesystem::path folder = folderOf(target);
    const bool folderReady =
        options.createParents ? createDirectories(folder) : kindOf(folder) == FileKind::Directory;
    if (!folderReady)
        return WriteCode::NoFolder;
    if (!isReplaceableKind(kindOf(target)))
        return WriteCode::NotAFile;

    const std::string prefix = tempPrefix(target);
    std::filesystem::path temporary;
    for (int attempt = 0;; ++attempt)
    {
        if (attempt == 8)
            return WriteCode::CreateFailed;
        // The temporary sits beside the target because rename cannot cross file systems.
        temporary = folder / (prefix + randomToken());
        bool created = false;
        bool exists = false;
        const WriteCode code = writeNewFile(temporary, bytes, options, created, exists);
        if (code == WriteCode::Ok)
            break;
        if (code == WriteCode::CreateFailed)
        {
            // Only a taken name is worth another token, up to eight in all; other create errors
            // return at once.
            if (exists)
                continue;
            return WriteCode::CreateFailed;
        }
        if (created)
            remove(temporary, false);
        return WriteCode::WriteFailed;
    }

    const WriteHooks* hooks = options.hooks;
    if (hooks != nullptr && hooks->beforeVerify)
        hooks->beforeVerify(temporary);
    if (!verifyContents(temporary, bytes, options))
    {
        remove(temporary, false);
        return WriteCode::VerifyFailed;
    }
    // The target is looked at again because a folder or other object may have appeared there while
    // the temporary was being written.
    if (!isReplaceableKind(kindOf(target)))
    {
        remove(temporary, false);
        return WriteCode::NotAFile;
    }
    if (!moveReplace(temporary, target))
    {
        remove(temporary, false);
        return WriteCode::RenameFailed;
    }
    if (hooks != nullptr && hooks->afterRename)
        hooks->afterRename(target);
    // The rename cannot be undone here, so a mismatch gets its own code, the one on which
    // replaceContents rolls back.
    return verifyContents(target, bytes, options) ? WriteCode::Ok : WriteCode::VerifyAfterRename;
}

WriteCode writeAtomically(const std::filesystem::path& target, const void* bytes, std::size_t byteCount,
                          const WriteOptions& options)
{
    return writeAtomically(target, std::string_view(static_cast<const char*>(bytes), byteCount), options);
}

ReplaceResult replaceContents(const std::filesystem::path& target, std::string_view bytes,
                              const WriteOptions& options, const ReadResult* earlierRead)
{
    ReadResult ownRead;
    if (earlierRead == nullptr)
    {
        ownRead = readFile(target, options.maxBytes);
        earlierRead = &ownRead;
    }
    const ReadResult& previous = *earlierRead;

    ReplaceResult result;
    result.previousStatus = previous.status;
    // Without a copy of the old content a rollback would be impossible, so nothing is written. A
    // missing target is fine, as removing the new file restores that state.
    if (previous.status != ReadStatus::Ok && previous.status != ReadStatus::Missing)
    {
        result.outcome = ReplaceOutcome::PreviousUnreadable;
        result.code = WriteCode::Ok;
        result.intact = true;
        return result;
    }

    result.code = writeAtomically(target, bytes, options);
    if (result.code == WriteCode::Ok)
    {
        result.outcome = ReplaceOutcome::Written;
        result.intact = true;
        return result;
    }
    if (result.code != WriteCode::VerifyAfterRename)
    {
        result.outcome = ReplaceOutcome::NotWritten;
        result.intact = true;
        return result;
    }

    result.outcome = ReplaceOutcome::RolledBack;
    if (previous.status == ReadStatus::Missing)
    {
        result.intact = remove(target, true);
        return result;
    }
    // writeAtomically refuses a target that is neither missing nor a file, so such an object is
    // cleared first.
    const FileKind kind = kindOf(target);
    if (kind != FileKind::Missing && kind != FileKind::File)
        remove(target, true);
    // The hooks and the verify callback are left out: old content has to come back even if it
    // fails the caller's check. The limit grows to fit it, so 150 old bytes with a maxBytes of 100
    // still pass.
    WriteOptions restore;
    restore.maxBytes = std::max<std::uint64_t>(options.maxBytes, previous.data.size());
    restore.createParents = options.createParents;
    restore.mode = options.mode;
    result.intact = writeAtomically(target, previous.data, restore) == WriteCode::Ok;
    return result;
}

int cleanTempFiles(const std::filesystem::path& folder, const std::filesystem::path& target)
{
    if (kindOf(folder) != FileKind::Directory)
        return 0;
    const std::string prefix = tempPrefix(target);
    // Names are gathered first and removed afterwards, as changing a folder during iteration
    // leaves unspecified what the iterator shows.
    std::vector<std::filesystem::path> leftovers;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        const std::filesystem::path& entry = entries->path();
        const std::string name = toUtf8(entry.filename());
        // Exactly 16 characters must follow the prefix. For a.txt the prefix .a.txt.zv-tmp- has
        // 14, so only names of 30 match. The temporary of a write still in progress matches too,
        // so call this when none is running.
        if (name.size() == prefix.size() + 16 && name.compare(0, prefix.size(), prefix) == 0
            && kindOf(entry) == FileKind::File)
            leftovers.push_back(entry);
    }
    int removed = 0;
    for (const auto& leftover : leftovers)
        if (remove(leftover, false))
            ++removed;
    return removed;
}

} // namespace zv::fs
