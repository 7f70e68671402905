/*
 * Tests the SHA-256 class against published digests, against itself with the message cut into
 * pieces, and against the system's sha256sum on files up to 100 MB. A separate test runs the
 * portable and the hardware block functions on the same data and compares their states. The
 * helpers turn a message, a chunked message or a file into a digest in lowercase hex, so all
 * results compare as strings.
 */
#include "engine/analysis/Sha256.h"
#include "engine/analysis/Sha256Compression.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

std::string digestOf(const std::string& message)
{
    nurvo::Sha256 hash;
    hash.update(message.data(), message.size());
    return hash.finish();
}

// pieceSize must be above zero, or the offset would never advance. The last piece is cut to what
// remains, and an empty message reaches finish() without an update.
std::string digestInPieces(const std::string& message, std::size_t pieceSize)
{
    nurvo::Sha256 hash;
    for (std::size_t offset = 0; offset < message.size(); offset += pieceSize)
        hash.update(message.data() + offset, std::min(pieceSize, message.size() - offset));
    return hash.finish();
}

// Returns an empty string when the tool can't be started, which then fails the comparison in the
// test instead of passing it.
std::string systemDigest(const std::filesystem::path& file)
{
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char text[65] = {};
    // The tool prints the digest first, then the file name. 64 hex digits are the whole 32-byte
    // digest, so the rest isn't read.
    const std::size_t got = std::fread(text, 1, 64, pipe);
    pclose(pipe);
    return std::string(text, got);
}

std::string pseudoRandomBytes(std::size_t count, std::uint64_t seed)
{
    std::mt19937_64 generator(seed);
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; i += 8)
    {
        const std::uint64_t value = generator();
        // Shifting takes the low byte first on any machine, so a seed gives the same bytes
        // everywhere. The second condition stops inside the last group when count isn't a multiple
        // of 8.
        for (std::size_t j = 0; j < 8 && i + j < count; ++j)
            bytes[i + j] = static_cast<char>(value >> (8 * j));
    }
    return bytes;
}

TEST(Sha256, PublishedTestVectors)
{
    EXPECT_EQ(digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digestOf(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, AnyChunkingGivesTheSameDigest)
{
    // The lengths surround the 64-byte block. Padding takes at least 9 bytes, so 55 bytes still
    // fit one block, while 56 push the length field into a second one.
    for (const std::size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 1000u, 4099u})
    {
        const std::string message = pseudoRandomBytes(length, 42 + length);
        const std::string whole = digestOf(message);
        // Pieces of 63 and 65 bytes drift against the block boundary, so partly filled buffers of
        // many sizes occur. 64 hits the boundary each time.
        for (const std::size_t piece : {1u, 63u, 64u, 65u})
            EXPECT_EQ(digestInPieces(message, piece), whole) << "length " << length << " piece " << piece;
    }
}

TEST(Sha256, FinishResetsForTheNextMessage)
{
    nurvo::Sha256 hash;
    hash.update("abc", 3);
    // An update of zero bytes may pass a null pointer and must leave the digest unchanged.
    hash.update(nullptr, 0);
    EXPECT_EQ(hash.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The second finish() gives the digest of the empty message, so nothing of "abc" is left in
    // the object.
    EXPECT_EQ(hash.finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, HardwareAndPortableBlocksAgree)
{
    if (!nurvo::sha256::hasHardwareSupport())
        GTEST_SKIP() << "this CPU has no SHA instructions";
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string data = pseudoRandomBytes(64 * 37, seed);
    // Both states start from the same arbitrary words. 37 blocks in one call also test that each
    // block's result is carried into the next.
    std::uint32_t portable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint32_t hardware[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    nurvo::sha256::compressPortable(portable, reinterpret_cast<const std::uint8_t*>(data.data()), 37);
    nurvo::sha256::compressHardware(hardware, reinterpret_cast<const std::uint8_t*>(data.data()), 37);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(portable[i], hardware[i]) << "word " << i;
}

TEST(Sha256, MatchesTheSystemToolOnFiles)
{
    nurvo::testing::ScratchFolder scratch;
    // The sizes are an empty file, one byte more than 2^20, and one large enough to need many
    // repeats of the pattern.
    for (const std::size_t size : {std::size_t(0), std::size_t(1048577), std::size_t(100000000)})
    {
        const auto file = scratch / ("data-" + std::to_string(size));
        nurvo::Sha256 hash;
        {
            std::ofstream out(file, std::ios::binary);
            // Repeating a random block keeps the large file quick to make while every block boundary
            // still sees varied bytes.
            const std::string pattern = pseudoRandomBytes(1048573, 7);
            for (std::size_t written = 0; written < size;)
            {
                const std::size_t take = std::min(pattern.size(), size - written);
                out.write(pattern.data(), static_cast<std::streamsize>(take));
                // Hashes the very bytes just written, so the file is never read back here. The
                // pattern length leaves 61 over when divided by 64, so each repeat falls
                // differently on the blocks.
                hash.update(pattern.data(), take);
                written += take;
            }
        }
        // The stream's block has ended by now, so the file is flushed and closed before the tool
        // reads it.
        EXPECT_EQ(hash.finish(), systemDigest(file)) << "size " << size;
        std::filesystem::remove(file);
    }
}

} // namespace
