/*
 * Derives cache keys by hashing audio and model identities, and keeps finished analysis files in
 * one folder under those keys. A key comes from start, then add for each piece of audio, then
 * finish. The cache copies files in, reads them back and evicts the oldest by modification time,
 * which a successful load renews. An entry may have a companion file with the same base name, and
 * the two are counted and deleted together.
 */
#include "plugin/engine/AnalysisCache.h"

#include "engine/analysis/AnalysisFile.h"
#include "engine/analysis/AtomicWrite.h"
#include "platform/FolderMoves.h"
#include "platform/PrivateFolders.h"
#include "plugin/engine/EngineFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace nurvo::engine
{

namespace
{

// lstat looks at the link itself, where stat would follow it. A file that cannot be examined
// counts as a link, so callers leave it alone.
bool isLink(const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK(info.st_mode);
}

// Far above the analysis of the longest audio the product takes.
constexpr std::uint64_t largestEntryBytes = 1ull << 31;

void appendLittleEndian(std::uint64_t value, std::uint8_t (&bytes)[8])
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// The frame count goes into the hash ahead of the samples, in a fixed byte order. Three frames
// hash as 3 followed by seven zero bytes, and total becomes 6 values.
std::unique_ptr<CacheKeyHasher> CacheKeyHasher::start(std::uint64_t frames)
{
    auto hasher = std::unique_ptr<CacheKeyHasher>(new CacheKeyHasher());
    hasher->hash.reset();
    std::uint8_t bytes[8];
    appendLittleEndian(frames, bytes);
    hasher->hash.update(bytes, sizeof bytes);
    hasher->total = 2 * frames;
    hasher->consumed = 0;
    return hasher;
}

void CacheKeyHasher::add(const float* values, std::size_t count)
{
    static_assert(sizeof(float) == 4, "keys hash 32-bit floats");
    const std::uint64_t begin = consumed;
    const std::uint64_t end = begin + count;
    // With total 6 and 4 values consumed, a piece of 4 gives end 8 and hashedEnd 6, so two values
    // are hashed. consumed still moves to 8, and later pieces add nothing.
    const std::uint64_t hashedEnd = std::min(total, end);
    if (hashedEnd > begin)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        hash.update(values, static_cast<std::size_t>(hashedEnd - begin) * sizeof(float));
#else
#error "cache keys are defined over little-endian floats"
#endif
    }
    consumed = end;
}

std::string CacheKeyHasher::finish(const std::string& modeText, const std::string& frontendHash,
                                   const std::string& notesHash)
{
    // Changing the order or content of these texts changes the keys, and entries stored under the
    // old ones would no longer be found.
    for (const auto* text : {&modeText, &frontendHash, &notesHash})
        hash.update(text->data(), text->size());
    return hash.finish();
}

juce::File AnalysisCache::defaultFolder()
{
    return platform::userProductDataFolder().getChildFile("cache");
}

AnalysisCache::AnalysisCache(const juce::File& folder)
    : cacheFolder(folder == juce::File() ? defaultFolder() : folder)
{
}

std::optional<Analysis> AnalysisCache::load(const std::string& key)
{
    const auto entry = cacheFolder.getChildFile(juce::String(key) + ".nurvoan");
    if (!entry.existsAsFile())
        return std::nullopt;
    try
    {
        auto analysis = loadAnalysis(entry.getFullPathName().toStdString());
        // trim sorts by this time, so a loaded entry moves to the back of the eviction order.
        entry.setLastModificationTime(juce::Time::getCurrentTime());
        return analysis;
    }
    catch (const std::exception&)
    {
        // The lock is taken only for the removal; the read above runs without it. After a removal,
        // the next load of this key is a plain miss.
        std::lock_guard lock(mutex);
        removeEntry(entry);
        return std::nullopt;
    }
}

bool AnalysisCache::store(const std::string& key, const juce::File& source)
{
    // The inner block releases the mutex before trim takes it again. std::mutex is not recursive,
    // so calling trim inside the block would deadlock.
    bool stored = false;
    {
        std::lock_guard lock(mutex);
        if (!cacheFolder.isDirectory() && !platform::createPrivateFolder(cacheFolder))
            return false;
        const auto target = cacheFolder.getChildFile(juce::String(key) + ".nurvoan");
        // The checked write reads the entry back (size and content) before it renames it into place: a
        // full disk fails the store instead of leaving a truncated entry.
        const auto read = zv::fs::readFile(source.getFullPathName().toStdString(), largestEntryBytes);
        zv::fs::WriteOptions options;
        options.maxBytes = largestEntryBytes;
        options.mode = 0600;
        stored = read.status == zv::fs::ReadStatus::Ok &&
                 zv::fs::writeAtomically(target.getFullPathName().toStdString(), read.data, options) ==
                     zv::fs::WriteCode::Ok;
    }
    if (stored)
        trim(key);
    return stored;
}

void AnalysisCache::trim(const std::string& keyToSpare)
{
    std::lock_guard lock(mutex);
    struct Entry
    {
        juce::File file;
        std::int64_t bytes = 0;
        std::int64_t time = 0;
    };
    std::vector<Entry> entries;
    std::int64_t total = 0;
    for (const auto& file : cacheFolder.findChildFiles(juce::File::findFiles, false, "*.nurvoan"))
    {
        if (isLink(file))
            continue;
        Entry entry{file, file.getSize(), file.getLastModificationTime().toMilliseconds()};
        // The companion's size counts toward its entry because removeEntry deletes both.
        const auto companion = file.withFileExtension(".marlune");
        if (companion.existsAsFile() && !isLink(companion))
            entry.bytes += companion.getSize();
        total += entry.bytes;
        entries.push_back(entry);
    }
    // Two limits keep eviction from running at each store. With the defaults, a total of
    // 500,000,000 bytes evicts nothing, while 510,000,000 evicts oldest first until the total is
    // below 400,000,000.
    if (total <= maxBytes)
        return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    const auto spared =
        keyToSpare.empty() ? juce::File() : cacheFolder.getChildFile(juce::String(keyToSpare) + ".nurvoan");
    for (const auto& entry : entries)
    {
        if (total < targetBytes)
            break;
        if (entry.file == spared)
            continue;
        // An entry that could not be deleted still counts, so newer ones go in its place.
        if (removeEntry(entry.file))
            total -= entry.bytes;
    }
}

// Takes no lock itself, because load and trim call it with the mutex held. The entry goes first:
// if that fails, its companion stays with it. The result tells only whether the entry was deleted,
// not its companion.
bool AnalysisCache::removeEntry(const juce::File& entry)
{
    if (!entry.getParentDirectory().getFullPathName().equalsIgnoreCase(cacheFolder.getFullPathName()) ||
        entry.getFileExtension() != ".nurvoan" || isLink(entry) || !entry.existsAsFile())
        return false;
    if (!entry.deleteFile())
        return false;
    const auto companion = entry.withFileExtension(".marlune");
    if (companion.existsAsFile() && !isLink(companion))
        companion.deleteFile();
    return true;
}

} // namespace nurvo::engine
