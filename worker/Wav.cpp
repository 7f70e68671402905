/*
 * Reads and writes WAV files. Both readers open a regular file, let walkChunks find the format and
 * the samples, and convert with convertFrames; one loads the whole file, the other keeps it open
 * and fetches the frames asked for. The writer puts down a complete header for 32-bit float
 * samples first, so the number of frames must be known at construction and is counted down with
 * each write until finish checks it. Failures in the file or its format are thrown through fail,
 * with the path in the message.
 */
#include "worker/Wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace nurvo
{
namespace
{

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason)
{
    // u8string yields char8_t, which std::string does not take as it is, hence the copy byte by
    // byte.
    const std::u8string utf8 = path.u8string();
    throw std::runtime_error("wav: " + std::string(utf8.begin(), utf8.end()) + ": " + reason);
}

// Put together from single bytes, so neither the alignment of p nor the byte order of the host
// matters.
std::uint16_t read16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Lowest byte first: 0x01020304 goes out as 04 03 02 01.
void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

// Exactly four characters, without the terminating zero.
void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Closes the descriptor however the read ends.
struct OpenFile
{
    int descriptor = -1;
    OpenFile() = default;
    explicit OpenFile(int descriptor) : descriptor(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    OpenFile(OpenFile&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept
    {
        // The descriptor held before moves to the other object, whose destructor closes it.
        std::swap(descriptor, other.descriptor);
        return *this;
    }
    ~OpenFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

// A regular file open for reading, or "cannot open" (anything else as well: a folder, a pipe, a device). The
// open does not wait, since a pipe with no writer would hold it for ever; the reads after it do, as a regular
// file's reads are meant to.
OpenFile openRegularFile(const std::filesystem::path& path, struct stat& status)
{
    // Wrapped before the checks, so that a failed check closes the descriptor when fail throws.
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.descriptor < 0 || ::fstat(file.descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        fail(path, "cannot open");
    // F_SETFL replaces the set of status flags, so the present ones are read first and only the
    // one bit is taken out.
    const int flags = ::fcntl(file.descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(file.descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(path, "cannot open");
    return file;
}

// Reading the file is one step: a file that opens but cannot be read "cannot open" as well.
std::vector<unsigned char> readWholeFile(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    const OpenFile file = openRegularFile(path, status);
    const int descriptor = file.descriptor;
    // Sized from the file's length so that a large input is read in one piece, without regrowing; a file
    // that grows meanwhile is read to its new end through the block.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    unsigned char block[1 << 16];
    for (;;)
    {
        // Once the expected length is in, reading goes on through the block until a read returns
        // 0, which alone marks the end.
        const bool inPlace = filled < bytes.size();
        const ::ssize_t got = inPlace ? ::read(descriptor, bytes.data() + filled, bytes.size() - filled)
                                      : ::read(descriptor, block, sizeof block);
        // A signal broke into the read before any byte came; it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(path, "cannot open");
        if (got == 0)
            break;
        if (!inPlace)
            bytes.insert(bytes.end(), block, block + got);
        filled += static_cast<std::size_t>(got);
    }
    // Cuts off the unfilled tail if the file became shorter after its length was taken.
    bytes.resize(filled);
    return bytes;
}

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

} // namespace

namespace
{

// Where the samples lie and how they are stored, as the chunk walk found them.
struct Layout
{
    std::int32_t sampleRate = 0;
    std::uint16_t formatTag = 0;
    std::size_t channelCount = 0;
    std::size_t bytesPerSample = 0;
    std::size_t dataStart = 0;
    std::size_t frames = 0;
};

// Walks the chunks of a file of `size` bytes, reading what it needs through read(offset, bytes, into), which
// is only asked for bytes within the file. Throws as readWav does.
template <typename Read>
Layout walkChunks(const std::filesystem::path& path, std::size_t size, const Read& read)
{
    // Stays zero for a file under 12 bytes, which the length test then turns away.
    unsigned char head[12] = {};
    if (size >= 12)
        read(0, 12, head);
    if (size < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        fail(path, "not a RIFF/WAVE file");

    std::uint16_t formatTag = 0;
    std::uint16_t channelCount = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
    bool haveData = false;
    std::size_t dataStart = 0;
    std::size_t dataSize = 0;

    // A chunk header needs 8 bytes after the first 12. The loop keeps header + 8 <= size, so the
    // read and the subtraction below stay within the file.
    if (size >= 20)
    {
        std::size_t header = 12;
        while (true)
        {
            // Room for the chunk's 8-byte header and the first 40 bytes of its body. A field at
            // offset n of the body is thus at chunk + 8 + n: the bit depth, at 14, is read from
            // 22.
            unsigned char chunk[8 + 40] = {};
            read(header, 8, chunk);
            const std::size_t remaining = size - header - 8;
            std::size_t chunkSize = read32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0)
            {
                if (chunkSize < 16 || chunkSize > remaining)
                    fail(path, "bad fmt chunk");
                read(header + 8, std::min<std::size_t>(chunkSize, 40), chunk + 8);
                formatTag = read16(chunk + 8);
                channelCount = read16(chunk + 10);
                sampleRate = read32(chunk + 12);
                bits = read16(chunk + 22);
                if (formatTag == formatExtensible)
                {
                    if (chunkSize < 40)
                        fail(path, "bad extensible fmt chunk");
                    // The extensible form keeps the real format code in the first two bytes of its
                    // subformat GUID, at offset 24 of the body.
                    formatTag = read16(chunk + 32);
                }
            }
            else if (std::memcmp(chunk, "data", 4) == 0)
            {
                haveData = true;
                dataStart = header + 8;
                // A data chunk that claims more than the file holds is cut to what is there: 1,000
                // bytes stated with 600 left count as 600.
                chunkSize = std::min(chunkSize, remaining);
                dataSize = chunkSize;
            }
            // Chunks are padded to an even length: one with 5 bytes at offset 12 ends at 25, and
            // the next starts at 26. The walk goes on after the data chunk, so a fmt chunk may
            // also follow it.
            const std::size_t next = header + 8 + chunkSize + (chunkSize & 1);
            if (next > size || size - next < 8)
                break;
            header = next;
        }
    }

    // 0 is the starting value, so it stands for a fmt chunk that was not found.
    if (formatTag == 0)
        fail(path, "no fmt chunk");
    if (!haveData)
        fail(path, "no data chunk");
    if (channelCount == 0)
        fail(path, "no channels");
    // Together with the channel test this keeps the frame size above zero for the division below.
    const bool supported = (formatTag == formatPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                           (formatTag == formatFloat && (bits == 32 || bits == 64));
    if (!supported)
        fail(path, "unsupported sample format " + std::to_string(formatTag) + " / " + std::to_string(bits) + " bit");

    Layout layout;
    layout.sampleRate = static_cast<std::int32_t>(sampleRate);
    layout.formatTag = formatTag;
    layout.channelCount = channelCount;
    layout.bytesPerSample = bits / 8;
    layout.dataStart = dataStart;
    // An incomplete last frame is dropped: 1,003 bytes of 16-bit stereo make 250 frames and leave
    // 3 bytes over.
    layout.frames = dataSize / (layout.bytesPerSample * channelCount);
    return layout;
}

// `frames` frames stored from `bytes` on, each channel c < out.size() into out[c] (null: skipped).
void convertFrames(const Layout& layout, const unsigned char* bytes, std::size_t frames,
                   const std::vector<float*>& out)
{
    const std::size_t channelCount = layout.channelCount;
    const std::size_t bytesPerSample = layout.bytesPerSample;
    // The sample format is chosen once, outside the loops, and each choice gets its own copy of
    // them. p moves on for skipped channels too, or the following samples would be read from the
    // wrong place.
    const auto convert = [&](auto sampleOf) {
        const unsigned char* p = bytes;
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (std::size_t channel = 0; channel < channelCount; ++channel, p += bytesPerSample)
                if (channel < out.size() && out[channel])
                    out[channel][frame] = sampleOf(p);
    };
    if (layout.formatTag == formatPcm && bytesPerSample == 2)
        convert([](const unsigned char* p) {
            // The cast to a signed type brings back negative values; -32768 becomes -1.0 and 32767
            // just under 1.0.
            return static_cast<float>(static_cast<std::int16_t>(read16(p))) * (1.0f / 32768.0f);
        });
    else if (layout.formatTag == formatPcm && bytesPerSample == 3)
        convert([](const unsigned char* p) {
            std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Extends the sign from bit 23: 0xFFFFFF is 16,777,215, and less 16,777,216 it is -1.
            if (v & 0x800000)
                v -= 0x1000000;
            return static_cast<float>(v) * (1.0f / 8388608.0f);
        });
    else if (layout.formatTag == formatPcm)
        convert([](const unsigned char* p) {
            // Divided as a double, which holds all 32 bits, so rounding happens once, on the way
            // to float.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(read32(p))) / 2147483648.0);
        });
    else if (bytesPerSample == 4)
        convert([](const unsigned char* p) {
            float value = 0.0f;
            // Copied rather than read through a float pointer, since p need not be aligned for a
            // float.
            std::memcpy(&value, p, 4);
            return value;
        });
    else
        convert([](const unsigned char* p) {
            double value = 0.0;
            std::memcpy(&value, p, 8);
            return static_cast<float>(value);
        });
}

} // namespace

WavData readWav(const std::filesystem::path& path)
{
    const std::vector<unsigned char> file = readWholeFile(path);
    const Layout layout = walkChunks(path, file.size(), [&](std::size_t offset, std::size_t bytes, unsigned char* into)
                                     { std::memcpy(into, file.data() + offset, bytes); });
    WavData data;
    data.sampleRate = layout.sampleRate;
    data.channels.assign(layout.channelCount, std::vector<float>(layout.frames));
    // Taken after the channels have their final size; resizing them later would leave these
    // pointers dangling.
    std::vector<float*> out;
    for (std::vector<float>& channel : data.channels)
        out.push_back(channel.data());
    convertFrames(layout, file.data() + layout.dataStart, layout.frames, out);
    return data;
}

struct WavReader::Impl
{
    std::filesystem::path path;
    OpenFile file;
    Layout layout;

    // Exactly `bytes` bytes from `offset`, or "cannot read".
    void readAt(std::size_t offset, std::size_t bytes, unsigned char* into) const
    {
        while (bytes > 0)
        {
            // pread takes its own offset and leaves the file position alone, so reads from several
            // threads do not disturb each other. It may return fewer bytes than asked for, hence
            // the loop.
            const ::ssize_t got = ::pread(file.descriptor, into, bytes, static_cast<::off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // 0 means the file now ends earlier than it did when it was opened.
            if (got <= 0)
                fail(path, "cannot read");
            into += got;
            offset += static_cast<std::size_t>(got);
            bytes -= static_cast<std::size_t>(got);
        }
    }
};

WavReader::WavReader(const std::filesystem::path& path) : impl(std::make_unique<Impl>())
{
    impl->path = path;
    struct stat status
    {
    };
    impl->file = openRegularFile(path, status);
    // The walk reads through impl->file, so the file has to be opened before this.
    impl->layout = walkChunks(path, static_cast<std::size_t>(status.st_size),
                              [this](std::size_t offset, std::size_t bytes, unsigned char* into)
                              { impl->readAt(offset, bytes, into); });
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
WavReader::~WavReader() = default;

std::int32_t WavReader::sampleRate() const { return impl->layout.sampleRate; }
std::size_t WavReader::channelCount() const { return impl->layout.channelCount; }
std::size_t WavReader::frames() const { return impl->layout.frames; }

void WavReader::read(std::size_t first, std::size_t count, float* left, float* right) const
{
    const Layout& layout = impl->layout;
    // Compared by subtraction, since first + count could wrap round for a huge count.
    if (first > layout.frames || count > layout.frames - first)
        fail(impl->path, "frames beyond the end");
    const std::size_t frameBytes = layout.bytesPerSample * layout.channelCount;
    constexpr std::size_t framesAtOnce = 16384;
    // At most 16,384 frames of raw bytes are held, however many are asked for.
    std::vector<unsigned char> block(std::min(count, framesAtOnce) * frameBytes);
    for (std::size_t done = 0; done < count; done += framesAtOnce)
    {
        const std::size_t frames = std::min(framesAtOnce, count - done);
        impl->readAt(layout.dataStart + (first + done) * frameBytes, frames * frameBytes, block.data());
        // Channels beyond the second are skipped. A mono file has its single channel copied to the
        // right side below, so callers get two sides either way.
        convertFrames(layout, block.data(), frames, {left + done, layout.channelCount > 1 ? right + done : nullptr});
        if (layout.channelCount == 1)
            std::copy(left + done, left + done + frames, right + done);
    }
}

struct WavWriter::Impl
{
    std::filesystem::path path;
    std::ofstream stream;
    std::size_t channelCount = 0;
    std::size_t remaining = 0; // frames still to come
};

WavWriter::WavWriter(const std::filesystem::path& path, std::int32_t sampleRate, std::size_t channelCount,
                     std::size_t frames)
    : impl(std::make_unique<Impl>())
{
    impl->path = path;
    impl->channelCount = channelCount;
    impl->remaining = frames;
    // Worked out in 64 bits with 4 bytes a sample, so that a length too big for the header's
    // 32-bit fields is noticed instead of wrapping.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * channelCount * 4;
    if (dataBytes > 4294967230ull)
        fail(path, "too long for a WAV file");

    std::vector<unsigned char> header;
    putTag(header, "RIFF");
    // The RIFF size covers what follows it: 4 for WAVE, 26 for the fmt chunk, 12 for fact and 8
    // for the data header make 50, plus the samples. The limit above leaves room for this sum in
    // 32 bits.
    put32(header, static_cast<std::uint32_t>(dataBytes + 50));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    // The 16 basic bytes and the 2-byte size of an extension, which is written as 0 below.
    put32(header, 18);
    put16(header, formatFloat);
    put16(header, static_cast<std::uint16_t>(channelCount));
    put32(header, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second: 44,100 Hz in stereo gives 44,100 * 2 * 4 = 352,800.
    put32(header, static_cast<std::uint32_t>(sampleRate) * static_cast<std::uint32_t>(channelCount) * 4);
    put16(header, static_cast<std::uint16_t>(channelCount * 4));
    put16(header, 32);
    put16(header, 0);
    putTag(header, "fact");
    put32(header, 4);
    // Counted per channel, not as the total number of samples.
    put32(header, static_cast<std::uint32_t>(frames));
    putTag(header, "data");
    put32(header, static_cast<std::uint32_t>(dataBytes));

    // Opened only after the length check, so a mix that is too long does not wipe an existing
    // file.
    impl->stream.open(path, std::ios::binary | std::ios::trunc);
    if (!impl->stream)
        fail(path, "cannot create");
    impl->stream.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

WavWriter::~WavWriter() = default;

void WavWriter::write(const float* interleaved, std::size_t frames)
{
    // The header already states the length, so surplus frames are refused before a byte of them is
    // written.
    if (frames > impl->remaining)
        fail(impl->path, "more frames than the file was made for");
    impl->remaining -= frames;
    // The host's little-endian float bytes are the file's order on every target here.
    impl->stream.write(reinterpret_cast<const char*>(interleaved),
                       static_cast<std::streamsize>(frames * impl->channelCount * sizeof(float)));
    if (!impl->stream)
        fail(impl->path, "write failed");
}

void WavWriter::finish()
{
    // Too few frames would leave the header promising more data than the file has.
    if (impl->remaining > 0)
        fail(impl->path, "fewer frames than the file was made for");
    // Pushes out what the stream still buffers, so that a full disk is reported here; the
    // destructor would not tell.
    impl->stream.flush();
    if (!impl->stream)
        fail(impl->path, "write failed");
}

void writeWav(const std::filesystem::path& path, std::int32_t sampleRate, const std::vector<const float*>& channels,
              std::size_t frames)
{
    // The number of pointers sets the channel count, and each must give at least `frames` samples.
    WavWriter writer(path, sampleRate, channels.size(), frames);
    constexpr std::size_t framesAtOnce = 65536;
    std::vector<float> block(std::min(frames, framesAtOnce) * channels.size());
    for (std::size_t first = 0; first < frames; first += framesAtOnce)
    {
        const std::size_t count = std::min(framesAtOnce, frames - first);
        float* out = block.data();
        // Interleaves by frame: channels L and R go out as L0 R0 L1 R1.
        for (std::size_t frame = first; frame < first + count; ++frame)
            for (const float* channel : channels)
                *out++ = channel[frame];
        writer.write(block.data(), count);
    }
    writer.finish();
}

} // namespace nurvo
