#include "worker/Wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <stdexcept>
#include <string>

namespace nurvo
{
namespace
{

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason)
{
    const std::u8string utf8 = path.u8string();
    throw std::runtime_error("wav: " + std::string(utf8.begin(), utf8.end()) + ": " + reason);
}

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

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Reading the file is one step: a file that opens but cannot be read (a folder) "cannot open" as well.
std::vector<unsigned char> readWholeFile(const std::filesystem::path& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        fail(path, "cannot open");
    // Sized from the file's length so that a large input is read in one piece, without regrowing.
    std::vector<unsigned char> bytes;
    struct stat status
    {
    };
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode))
        bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = std::fread(bytes.data(), 1, bytes.size(), file.get());
    bytes.resize(filled);
    unsigned char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
        bytes.insert(bytes.end(), block, block + got);
    if (std::ferror(file.get()))
        fail(path, "cannot open");
    return bytes;
}

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

} // namespace

WavData readWav(const std::filesystem::path& path)
{
    const std::vector<unsigned char> file = readWholeFile(path);
    const std::size_t size = file.size();
    const unsigned char* bytes = file.data();

    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        fail(path, "not a RIFF/WAVE file");

    std::uint16_t formatTag = 0;
    std::uint16_t channelCount = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
    bool haveData = false;
    std::size_t dataStart = 0;
    std::size_t dataSize = 0;

    if (size >= 20)
    {
        std::size_t header = 12;
        while (true)
        {
            const unsigned char* chunk = bytes + header;
            const std::size_t remaining = size - header - 8;
            std::size_t chunkSize = read32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0)
            {
                if (chunkSize < 16 || chunkSize > remaining)
                    fail(path, "bad fmt chunk");
                formatTag = read16(chunk + 8);
                channelCount = read16(chunk + 10);
                sampleRate = read32(chunk + 12);
                bits = read16(chunk + 22);
                if (formatTag == formatExtensible)
                {
                    if (chunkSize < 40)
                        fail(path, "bad extensible fmt chunk");
                    formatTag = read16(chunk + 32);
                }
            }
            else if (std::memcmp(chunk, "data", 4) == 0)
            {
                haveData = true;
                dataStart = header + 8;
                chunkSize = std::min(chunkSize, remaining);
                dataSize = chunkSize;
            }
            const std::size_t next = header + 8 + chunkSize + (chunkSize & 1);
            if (next > size || size - next < 8)
                break;
            header = next;
        }
    }

    if (formatTag == 0)
        fail(path, "no fmt chunk");
    if (!haveData)
        fail(path, "no data chunk");
    if (channelCount == 0)
        fail(path, "no channels");
    const bool supported = (formatTag == formatPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                           (formatTag == formatFloat && (bits == 32 || bits == 64));
    if (!supported)
        fail(path, "unsupported sample format " + std::to_string(formatTag) + " / " + std::to_string(bits) + " bit");

    const std::size_t bytesPerSample = bits / 8;
    const std::size_t frames = dataSize / (bytesPerSample * channelCount);
    WavData data;
    data.sampleRate = static_cast<std::int32_t>(sampleRate);
    data.channels.assign(channelCount, std::vector<float>(frames));

    const unsigned char* start = bytes + dataStart;
    const auto convert = [&](auto sampleOf) {
        const unsigned char* p = start;
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (std::size_t channel = 0; channel < channelCount; ++channel, p += bytesPerSample)
                data.channels[channel][frame] = sampleOf(p);
    };
    if (formatTag == formatPcm && bits == 16)
        convert([](const unsigned char* p) {
            return static_cast<float>(static_cast<std::int16_t>(read16(p))) * (1.0f / 32768.0f);
        });
    else if (formatTag == formatPcm && bits == 24)
        convert([](const unsigned char* p) {
            std::int32_t v = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            if (v & 0x800000)
                v -= 0x1000000;
            return static_cast<float>(v) * (1.0f / 8388608.0f);
        });
    else if (formatTag == formatPcm)
        convert([](const unsigned char* p) {
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(read32(p))) / 2147483648.0);
        });
    else if (bits == 32)
        convert([](const unsigned char* p) {
            float value = 0.0f;
            std::memcpy(&value, p, 4);
            return value;
        });
    else
        convert([](const unsigned char* p) {
            double value = 0.0;
            std::memcpy(&value, p, 8);
            return static_cast<float>(value);
        });
    return data;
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
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * channelCount * 4;
    if (dataBytes > 4294967230ull)
        fail(path, "too long for a WAV file");

    std::vector<unsigned char> header;
    putTag(header, "RIFF");
    put32(header, static_cast<std::uint32_t>(dataBytes + 50));
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    put32(header, 18);
    put16(header, formatFloat);
    put16(header, static_cast<std::uint16_t>(channelCount));
    put32(header, static_cast<std::uint32_t>(sampleRate));
    put32(header, static_cast<std::uint32_t>(sampleRate) * static_cast<std::uint32_t>(channelCount) * 4);
    put16(header, static_cast<std::uint16_t>(channelCount * 4));
    put16(header, 32);
    put16(header, 0);
    putTag(header, "fact");
    put32(header, 4);
    put32(header, static_cast<std::uint32_t>(frames));
    putTag(header, "data");
    put32(header, static_cast<std::uint32_t>(dataBytes));

    impl->stream.open(path, std::ios::binary | std::ios::trunc);
    if (!impl->stream)
        fail(path, "cannot create");
    impl->stream.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

WavWriter::~WavWriter() = default;

void WavWriter::write(const float* interleaved, std::size_t frames)
{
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
    if (impl->remaining > 0)
        fail(impl->path, "fewer frames than the file was made for");
    impl->stream.flush();
    if (!impl->stream)
        fail(impl->path, "write failed");
}

void writeWav(const std::filesystem::path& path, std::int32_t sampleRate, const std::vector<const float*>& channels,
              std::size_t frames)
{
    WavWriter writer(path, sampleRate, channels.size(), frames);
    constexpr std::size_t framesAtOnce = 65536;
    std::vector<float> block(std::min(frames, framesAtOnce) * channels.size());
    for (std::size_t first = 0; first < frames; first += framesAtOnce)
    {
        const std::size_t count = std::min(framesAtOnce, frames - first);
        float* out = block.data();
        for (std::size_t frame = first; frame < first + count; ++frame)
            for (const float* channel : channels)
                *out++ = channel[frame];
        writer.write(block.data(), count);
    }
    writer.finish();
}

} // namespace nurvo
