/*
 * Keeps compiled programs in two layers: a map in memory and one file per key in a folder chosen
 * by back end and identity. load asks the map first, then reads and decodes the file and remembers
 * the result; store fills the map and then writes the file through a temporary name.
 * openShaderCache checks the folder's identity file and hands out one live object per folder from
 * a process-wide registry. The state mutex guards the map and the counters, while entry files are
 * read and written outside it.
 */
#include "zvui/render/PersistentShaderCache.h"

#include "zvui/render/ShaderCacheFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <optional>
#include <system_error>

namespace zvui::detail
{

namespace
{

// Together with the process id this keeps the temporary names of threads and processes apart.
std::atomic<std::uint64_t> temporaryNameCounter{0};

// Owns one descriptor and closes it on every return path. close() exists beside the destructor
// because a writer needs to know whether closing succeeded.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor; }
    bool close()
    {
        const int result = ::close(descriptor);
        // Cleared even when closing failed, so that the destructor cannot close a number which
        // another thread has been given since.
        descriptor = -1;
        return result == 0;
    }

private:
    int descriptor;
};

// The whole of a regular file whose size lies in [minimumSize, maximumSize]. Never follows a link at the last
// step and never waits on a pipe or device planted under the name.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t minimumSize,
                                           std::uint64_t maximumSize)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    struct stat status {};
    // The check is made on the open descriptor, not on the path, so the file examined is the file
    // that gets read.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // The bounds are tested before the buffer is allocated, so an oversized file costs no memory.
    if (size < minimumSize || size > maximumSize)
        return std::nullopt;
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero here means the file shrank after its size was taken; a partial read counts as a
        // failure.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    // A file that grew while being read is another writer's half-done work.
    char extra;
    if (::read(file.get(), &extra, 1) != 0)
        return std::nullopt;
    return bytes;
}

// A single write may take only part of the bytes, so the rest is offered again until nothing is
// left. An interrupted call is repeated; a false result can leave part of the bytes written.
bool writeAll(int descriptor, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::filesystem::path temporaryPathFor(const std::filesystem::path& folder, const std::string& stem)
{
    const std::uint64_t number = temporaryNameCounter.fetch_add(1);
    // Stem "ab", process 41 and number 3 give "ab.41.3.tmp".
    return folder / (stem + "." + std::to_string(::getpid()) + "." + std::to_string(number) + ".tmp");
}

// Writes the bytes under a fresh temporary name beside the final one, makes them durable and renames them into
// place, so that the final name only ever holds a whole file. The temporary file is never left behind.
bool writeThroughTemporary(const std::filesystem::path& folder, const std::string& temporaryStem,
                           const std::filesystem::path& finalPath, std::string_view bytes)
{
    // A leftover of a crashed process with the same id can hold a name; the next number is free.
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // The temporary file lies in the same folder as the final one, because a rename cannot
        // cross file systems.
        const std::filesystem::path temporaryPath = temporaryPathFor(folder, temporaryStem);
        FileDescriptor file(
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The sync comes before the rename; otherwise a crash could leave the final name on a file
        // whose contents never reached the disk.
        const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
        // Some file systems report a failed write only on closing, so this result also decides
        // whether the rename may happen.
        const bool closed = file.close();
        if (!written || !closed || ::rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
        {
            ::unlink(temporaryPath.c_str());
            return false;
        }
        return true;
    }
    return false;
}

// Counts whatever lies in the folder, the identity file and leftover temporaries included. An
// error ends the walk and the count so far is returned.
std::uint64_t countFolderEntries(const std::filesystem::path& folder)
{
    std::uint64_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

enum class IdentityCheck
{
    matches,
    foreign
};

IdentityCheck checkIdentityFile(const std::filesystem::path& folder, const std::string& identityText)
{
    const std::filesystem::path identityPath = folder / shaderCacheIdentityFileName;
    struct stat status {};
    // lstat does not follow links, so a dangling link counts as present; readRegularFile then
    // refuses it and the folder is foreign.
    if (::lstat(identityPath.c_str(), &status) != 0)
    {
        if (errno != ENOENT)
            return IdentityCheck::foreign;
        // A failed write only means the next opener writes it again.
        writeThroughTemporary(folder, shaderCacheIdentityFileName, identityPath, identityText);
        return IdentityCheck::matches;
    }
    // Both bounds are the length of the expected text, so a file of another length is rejected
    // without being read.
    const auto content = readRegularFile(identityPath, identityText.size(), identityText.size());
    return content && *content == identityText ? IdentityCheck::matches : IdentityCheck::foreign;
}

// Accepts a single path component only: "gl" passes, while "", "..", and "a/b" would name the base
// folder itself or a place elsewhere.
bool isPlainFolderName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct Registry
{
    std::mutex mutex;
    // Weak, so the registry does not keep a cache alive once its last user lets go.
    std::map<std::filesystem::path, std::weak_ptr<PersistentShaderCache>> caches;
};

// Never destroyed: caches can be opened and released by threads that outlive static destruction.
Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

PersistentShaderCache::PersistentShaderCache(std::filesystem::path cacheFolder)
    : cacheFolder(std::move(cacheFolder)), state(std::make_shared<SharedState>())
{
}

PersistentShaderCache::~PersistentShaderCache() = default;

// The lock is not held while the file is read, so a slow disk does not block other threads. A
// program that no longer fits the memory budget is still returned, and is read from its file again
// next time.
ShaderProgramData PersistentShaderCache::load(std::string_view key)
{
    {
        const std::lock_guard lock(state->mutex);
        if (const auto found = state->programs.find(key); found != state->programs.end())
            return found->second;
    }
    const auto file = readRegularFile(cacheFolder / shaderCacheEntryFileName(key), shaderCacheEntryHeaderSize,
                                      shaderCacheEntryHeaderSize + key.size() + shaderCacheMaximumDataSize);
    if (!file)
        return nullptr;
    const auto data = decodeShaderCacheEntry(*file, key);
    if (!data)
        return nullptr;
    auto program = std::make_shared<const std::string>(*data);
    remember(key, program);
    return program;
}

void PersistentShaderCache::store(std::string_view key, std::string_view data, std::string_view)
{
    store(key, data);
}

// The two layers are independent: a program beyond the memory budget still goes to its file, and
// one beyond the file limit can still be held in memory. A key already in memory keeps its old
// data there, while its file is written anew.
void PersistentShaderCache::store(std::string_view key, std::string_view data)
{
    if (data.empty() || data.size() > shaderCacheMaximumDataSize || key.empty())
        return;
    {
        const std::lock_guard lock(state->mutex);
        const std::uint64_t size = data.size();
        if (state->bytesHeld + size <= shaderCacheMemoryBudget && state->programs.find(key) == state->programs.end())
        {
            state->programs.emplace(std::string(key), std::make_shared<const std::string>(data));
            state->bytesHeld += size;
        }
        // The folder is scanned once, at the first store that gets this far, so a run that only
        // loads never pays for it. Holding the lock keeps two threads from both counting.
        if (!state->folderCounted)
        {
            state->fileCount = countFolderEntries(cacheFolder);
            state->folderCounted = true;
        }
        if (state->fileCount >= shaderCacheMaximumFileCount)
            return;
        // Raised before the write and under the lock, so that threads storing at once cannot pass
        // the limit together. It counts attempts, so rewriting an existing entry also takes a
        // place.
        ++state->fileCount;
    }
    writeEntry(key, data);
}

void PersistentShaderCache::remember(std::string_view key, const ShaderProgramData& data)
{
    const std::lock_guard lock(state->mutex);
    if (state->bytesHeld + data->size() > shaderCacheMemoryBudget)
        return;
    // Two threads can load the same entry at once; only the one that inserts pays for it.
    if (state->programs.emplace(std::string(key), data).second)
        state->bytesHeld += data->size();
}

// The result of the write is ignored on purpose of the cache's contract: a failed write is only a
// later miss.
void PersistentShaderCache::writeEntry(std::string_view key, std::string_view data)
{
    const std::string nameHash = shaderCacheHashText(shaderCacheHash(key));
    writeThroughTemporary(cacheFolder, nameHash, cacheFolder / (nameHash + ".bin"), encodeShaderCacheEntry(key, data));
}

std::shared_ptr<PersistentShaderCache> openShaderCache(std::string backendName, std::string adapterIdentity)
{
    return openShaderCache(std::move(backendName), std::move(adapterIdentity), processShaderCacheSwitch());
}

std::shared_ptr<PersistentShaderCache> openShaderCache(std::string backendName, std::string adapterIdentity,
                                                       ShaderCacheSwitch cacheSwitch)
{
    if (cacheSwitch != ShaderCacheSwitch::on)
        return nullptr;
    // The back end name becomes a folder name; only the back ends' own constants are expected here.
    assert(isPlainFolderName(backendName));
    // Repeated after the assert because release builds drop asserts, and the name must still not
    // leave the base folder.
    if (!isPlainFolderName(backendName))
        return nullptr;
    const auto baseFolder = shaderCacheBaseFolder();
    if (!baseFolder)
        return nullptr;
    const std::string identityText = shaderCacheIdentityText(backendName, adapterIdentity);
    const std::filesystem::path folder = shaderCacheFolder(*baseFolder, backendName, identityText);

    Registry& caches = registry();
    // Held until the new cache is registered, so two threads opening the same folder cannot end up
    // with two objects and separate counters.
    const std::lock_guard lock(caches.mutex);
    if (const auto found = caches.caches.find(folder); found != caches.caches.end())
        if (auto live = found->second.lock())
            return live;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return nullptr;
    if (checkIdentityFile(folder, identityText) != IdentityCheck::matches)
        return nullptr;
    auto cache = std::make_shared<PersistentShaderCache>(folder);
    caches.caches[folder] = cache;
    // Sweeps out folders whose caches are gone. The new entry survives because the local pointer
    // still holds its cache.
    for (auto it = caches.caches.begin(); it != caches.caches.end();)
        it = it->second.expired() ? caches.caches.erase(it) : std::next(it);
    return cache;
}

} // namespace zvui::detail
