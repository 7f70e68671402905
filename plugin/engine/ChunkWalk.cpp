#include "plugin/engine/ChunkWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace nurvo::audio
{

namespace
{

// No real file has more chunks at one level than this; a crafted one of millions of empty chunks would
// otherwise cost millions of reads.
constexpr int mostChunksPerLevel = 65536;
constexpr int deepestList = 4;

struct Chunk
{
    unsigned char id[4]{};
    std::uint64_t size = 0;
};

class Walker
{
  public:
    Walker(int descriptor, std::uint64_t length, bool bigEndian)
        : fd(descriptor), fileLength(length), bigEndian(bigEndian)
    {
    }

    bool read(std::uint64_t offset, void* into, std::size_t bytes) const
    {
        return offset + bytes <= fileLength &&
               ::pread(fd, into, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
    }

    bool header(std::uint64_t offset, Chunk& chunk) const
    {
        unsigned char bytes[8]{};
        if (!read(offset, bytes, sizeof bytes))
            return false;
        std::memcpy(chunk.id, bytes, 4);
        chunk.size = bigEndian ? (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
                                     (std::uint32_t{bytes[6]} << 8) | bytes[7]
                               : (std::uint32_t{bytes[7]} << 24) | (std::uint32_t{bytes[6]} << 16) |
                                     (std::uint32_t{bytes[5]} << 8) | bytes[4];
        return true;
    }

    std::uint64_t length() const { return fileLength; }
    bool isBigEndian() const { return bigEndian; }

  private:
    int fd;
    std::uint64_t fileLength;
    bool bigEndian;
};

bool is(const unsigned char* id, const char* tag)
{
    return std::memcmp(id, tag, 4) == 0;
}

bool printable(const unsigned char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

bool zero(const unsigned char* id)
{
    return id[0] == 0 && id[1] == 0 && id[2] == 0 && id[3] == 0;
}

std::uint64_t littleEndian64(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Where the chunk after one of `size` bytes at `offset` starts: after the pad byte that keeps chunks at
// even offsets, or without it when a writer left it out (the library accepts both), whichever leads to a
// printable chunk name; the padded place when neither does.
std::uint64_t nextChunk(const Walker& walker, std::uint64_t offset, std::uint64_t size, std::uint64_t end)
{
    const std::uint64_t unpadded = offset + 8 + size;
    if ((size & 1) == 0)
        return unpadded;
    const std::uint64_t padded = unpadded + 1;
    Chunk next;
    if (padded + 8 <= end && walker.header(padded, next) && printable(next.id))
        return padded;
    if (unpadded + 8 <= end && walker.header(unpadded, next) && printable(next.id))
        return unpadded;
    return padded;
}

// The sub-chunks of a RIFF list from `offset` to `end`, each of which must fit the list.
bool listFits(const Walker& walker, std::uint64_t offset, std::uint64_t end, int depth)
{
    if (depth > deepestList)
        return false;
    for (int count = 0; offset < end; ++count)
    {
        if (count >= mostChunksPerLevel)
            return false;
        // Too few bytes left for a sub-chunk's header: a pad the parser reads past.
        if (end - offset < 8)
            return true;
        Chunk chunk;
        if (!walker.header(offset, chunk))
            return false;
        // The library takes four zero bytes as the end of the list's contents.
        if (zero(chunk.id))
            return true;
        // The library reads a list's name and its contents as one stream: a second name or a data chunk
        // inside a list would make it see other chunk boundaries than these.
        if (!printable(chunk.id) || is(chunk.id, "INFO") || is(chunk.id, "adtl") || is(chunk.id, "data"))
            return false;
        if (chunk.size > end - offset - 8)
            return false;
        // A list too short for its own name, refused here as at the top level.
        if (is(chunk.id, "LIST") && chunk.size < 4)
            return false;
        if ((is(chunk.id, "LIST") || is(chunk.id, "exif")) &&
            !listFits(walker, offset + 8 + (is(chunk.id, "LIST") ? 4 : 0), offset + 8 + chunk.size, depth + 1))
            return false;
        offset = nextChunk(walker, offset, chunk.size, end);
    }
    return true;
}

// RF64's ds64 chunk: the 64-bit size of the data chunk, whose 32-bit size reads 0xffffffff.
bool readDataSize64(const Walker& walker, std::uint64_t offset, std::uint64_t& dataSize)
{
    Chunk chunk;
    unsigned char sizes[16]{};
    if (!walker.header(offset, chunk) || !is(chunk.id, "ds64") || chunk.size < 28 ||
        chunk.size > walker.length() - offset - 8 || !walker.read(offset + 8, sizes, sizeof sizes))
        return false;
    dataSize = littleEndian64(sizes + 8);
    return true;
}

bool topLevelFits(const Walker& walker, bool rf64)
{
    const bool aiff = walker.isBigEndian();
    const char* audioChunk = aiff ? "SSND" : "data";
    const std::uint64_t end = walker.length();
    std::uint64_t dataSize64 = 0;
    if (rf64 && !readDataSize64(walker, 12, dataSize64))
        return false;
    std::uint64_t offset = 12;
    for (int count = 0; offset + 8 <= end; ++count)
    {
        if (count >= mostChunksPerLevel)
            return false;
        Chunk chunk;
        if (!walker.header(offset, chunk))
            return false;
        // The library's parser stops at a 128-byte ID3v1 trailer and at an unprintable name at a multiple
        // of four bytes (a sparse or padded end, a tag appended without a chunk); at any other offset it
        // resynchronises byte by byte, into bytes this walk has not checked.
        if (!aiff && std::memcmp(chunk.id, "TAG", 3) == 0 && offset + 128 == end)
            return true;
        if (!printable(chunk.id))
            return offset % 4 == 0;
        if (rf64 && chunk.size == 0xffffffffu)
        {
            if (!is(chunk.id, audioChunk))
                return false;
            chunk.size = dataSize64;
        }
        if (chunk.size > end - offset - 8)
            // The audio of a recording cut short: the library reads what is there, and nothing follows.
            return is(chunk.id, audioChunk);
        if (!aiff && is(chunk.id, "LIST"))
        {
            if (chunk.size < 4)
                return false;
            if (!listFits(walker, offset + 12, offset + 8 + chunk.size, 1))
                return false;
        }
        offset = nextChunk(walker, offset, chunk.size, end);
    }
    return true;
}

} // namespace

bool chunksFitFile(int descriptor)
{
    struct stat info
    {
    };
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 12)
        return false;
    const auto length = static_cast<std::uint64_t>(info.st_size);
    unsigned char head[12]{};
    if (::pread(descriptor, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    if ((is(head, "RIFF") || is(head, "RF64")) && is(head + 8, "WAVE"))
        return topLevelFits(Walker(descriptor, length, false), is(head, "RF64"));
    if (is(head, "FORM") && (is(head + 8, "AIFF") || is(head + 8, "AIFC")))
        return topLevelFits(Walker(descriptor, length, true), false);
    return false;
}

} // namespace nurvo::audio
