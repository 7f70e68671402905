/*
 * Turns a key and its shader data into the bytes of one cache file and back, and derives the
 * hashes that name and verify such files. A file is a 32-byte header followed by the key and then
 * the data; the header holds the magic, version, key length, data length and check value at
 * offsets 0, 4, 8, 16 and 24. Encoding and decoding share the same check function and byte order,
 * so a layout change must be made in both and come with a new version number.
 */
#include "zvui/render/ShaderCacheFormat.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace zvui::detail
{

namespace
{

constexpr char entryMagic[4] = {'Z', 'V', 'S', 'C'};

void appendLittleEndian(std::string& out, std::uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Does no bounds check, so the caller must have checked the size first. The cast through unsigned
// char stops a byte such as 0xff from being sign-extended over the higher bytes.
std::uint64_t readLittleEndian(std::string_view bytes, std::size_t offset, int byteCount)
{
    std::uint64_t value = 0;
    for (int i = 0; i < byteCount; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

} // namespace

std::uint64_t shaderCacheHashStart()
{
    return 0xcbf29ce484222325ULL;
}

// The state can be carried from call to call: hashing "ab" and then "c" gives the same state as
// hashing "abc".
std::uint64_t shaderCacheHashBytes(std::uint64_t state, std::string_view bytes)
{
    for (const char byte : bytes)
        state = (state ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    return state;
}

std::uint64_t shaderCacheHashFinish(std::uint64_t state)
{
    const std::uint64_t mixed = (state ^ (state >> 33)) * 0xff51afd7ed558ccdULL;
    return mixed ^ (mixed >> 33);
}

std::uint64_t shaderCacheHash(std::string_view bytes)
{
    return shaderCacheHashFinish(shaderCacheHashBytes(shaderCacheHashStart(), bytes));
}

std::string shaderCacheHashText(std::uint64_t hash)
{
    // Sixteen zero-padded digits and the terminating null fill the buffer exactly.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string shaderCacheIdentityText(std::string_view backendName, std::string_view adapterIdentity)
{
    std::string text;
    text.append(backendName).append("|").append(adapterIdentity).append("|skia=").append(shaderCompilerRevision);
    return text;
}

std::string direct3DAdapterIdentity(std::uint32_t vendorId, std::uint32_t deviceId, std::uint32_t subsystemId,
                                    std::uint32_t revision, std::uint64_t userModeDriverVersion)
{
    char text[128];
    // The driver version is split into four 16-bit parts, highest first: 0x001F000000100001 prints
    // as 31.0.16.1.
    std::snprintf(text, sizeof text, "vendor=%04x device=%04x subsys=%08x rev=%02x umd=%u.%u.%u.%u", vendorId,
                  deviceId, subsystemId, revision, static_cast<unsigned>((userModeDriverVersion >> 48) & 0xffff),
                  static_cast<unsigned>((userModeDriverVersion >> 32) & 0xffff),
                  static_cast<unsigned>((userModeDriverVersion >> 16) & 0xffff),
                  static_cast<unsigned>(userModeDriverVersion & 0xffff));
    return text;
}

std::string shaderCacheEntryFileName(std::string_view key)
{
    return shaderCacheHashText(shaderCacheHash(key)) + ".bin";
}

std::uint64_t shaderCacheCheckValue(std::string_view key, std::string_view data)
{
    // Continues from the finished hash of the key, so the result covers both parts and the place
    // where one ends and the other begins.
    return shaderCacheHashFinish(shaderCacheHashBytes(shaderCacheHash(key), data));
}

std::string encodeShaderCacheEntry(std::string_view key, std::string_view data)
{
    assert(!data.empty() && data.size() <= shaderCacheMaximumDataSize);
    std::string file;
    file.reserve(shaderCacheEntryHeaderSize + key.size() + data.size());
    file.append(entryMagic, sizeof entryMagic);
    appendLittleEndian(file, shaderCacheEntryVersion, 4);
    appendLittleEndian(file, key.size(), 8);
    appendLittleEndian(file, data.size(), 8);
    appendLittleEndian(file, shaderCacheCheckValue(key, data), 8);
    file.append(key);
    file.append(data);
    return file;
}

std::optional<std::string_view> decodeShaderCacheEntry(std::string_view file, std::string_view key)
{
    // This must come first, because the reads below index the header without checking.
    if (file.size() < shaderCacheEntryHeaderSize)
        return std::nullopt;
    if (std::memcmp(file.data(), entryMagic, sizeof entryMagic) != 0)
        return std::nullopt;
    if (readLittleEndian(file, 4, 4) != shaderCacheEntryVersion)
        return std::nullopt;
    const std::uint64_t keyLength = readLittleEndian(file, 8, 8);
    const std::uint64_t dataLength = readLittleEndian(file, 16, 8);
    if (keyLength != key.size() || dataLength < 1 || dataLength > shaderCacheMaximumDataSize)
        return std::nullopt;
    // Both lengths are bounded here, so the sum cannot wrap.
    if (file.size() != shaderCacheEntryHeaderSize + keyLength + dataLength)
        return std::nullopt;
    // Two keys can hash to the same file name, so the stored key itself decides whether the entry
    // belongs to this one.
    if (file.substr(shaderCacheEntryHeaderSize, keyLength) != key)
        return std::nullopt;
    const std::string_view data = file.substr(shaderCacheEntryHeaderSize + keyLength);
    if (readLittleEndian(file, 24, 8) != shaderCacheCheckValue(key, data))
        return std::nullopt;
    // The result is a view into the caller's file buffer and is valid only as long as that buffer.
    return data;
}

} // namespace zvui::detail
