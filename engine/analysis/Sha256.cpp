/*
 * Hashes a byte stream by collecting it into 64-byte blocks and passing them to the compression
 * function chosen for this CPU. Bytes that do not fill a block wait in the buffer for the next
 * update, and finish sends its padding through update as well.
 */
#include "engine/analysis/Sha256.h"

#include "engine/analysis/Sha256Compression.h"

#include <cstring>

namespace nurvo
{

void Sha256::reset()
{
    hashWords = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    buffered = 0;
    total = 0;
}

void Sha256::update(const void* data, std::size_t byteCount)
{
    static const sha256::CompressFunction compress = sha256::selectedCompress();
    auto* input = static_cast<const std::uint8_t*>(data);
    total += byteCount;
    while (byteCount > 0)
    {
        if (buffered > 0 || byteCount < 64)
        {
            const std::size_t take = std::min<std::size_t>(64 - buffered, byteCount);
            std::memcpy(block.data() + buffered, input, take);
            buffered += take;
            input += take;
            byteCount -= take;
            if (buffered == 64)
            {
                compress(hashWords.data(), block.data(), 1);
                buffered = 0;
            }
        }
        else
        {
            // With an empty buffer, whole blocks are compressed straight from the caller's memory,
            // leaving fewer than 64 bytes for the branch above.
            const std::size_t wholeBlocks = byteCount / 64;
            compress(hashWords.data(), input, wholeBlocks);
            input += wholeBlocks * 64;
            byteCount -= wholeBlocks * 64;
        }
    }
}

std::string Sha256::finish()
{
    // Must be read before the padding, because update adds the padding bytes to the total as well.
    const std::uint64_t bitLength = total * 8;
    const std::uint8_t marker = 0x80;
    update(&marker, 1);
    const std::uint8_t zeros[64] = {};
    // Pads to 8 bytes short of a block end. After a 3-byte message and the marker, buffered is 4
    // and 52 zeros follow; at 60 there is no room for the length, so 60 zeros run into a further
    // block.
    update(zeros, (buffered <= 56 ? 56 : 120) - buffered);
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    // These bytes complete the block, so update compresses it and the hash words are final.
    update(lengthBytes, 8);

    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const std::uint32_t word : hashWords)
        for (int shift = 28; shift >= 0; shift -= 4)
            text.push_back(digits[(word >> shift) & 0xfu]);
    reset();
    return text;
}

} // namespace nurvo
