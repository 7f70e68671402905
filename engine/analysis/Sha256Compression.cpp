#include "engine/analysis/Sha256Compression.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <cpuid.h>
#define NURVO_SHA256_X86 1
#endif

namespace nurvo::sha256
{

namespace
{

constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// Bits must be 1 to 31: a count of 0 would shift left by 32, which is undefined.
inline std::uint32_t rotateRight(std::uint32_t value, int bits)
{
    return (value >> bits) | (value << (32 - bits));
}

} // namespace

void compressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount)
{
    for (; blockCount > 0; --blockCount, blocks += 64)
    {
        std::uint32_t schedule[64];
        // Words are big-endian in the message whatever the host's byte order: the bytes 61 62 63
        // 80 become 0x61626380.
        for (int i = 0; i < 16; ++i)
            schedule[i] = (std::uint32_t(blocks[4 * i]) << 24) | (std::uint32_t(blocks[4 * i + 1]) << 16)
                          | (std::uint32_t(blocks[4 * i + 2]) << 8) | std::uint32_t(blocks[4 * i + 3]);
        // Each further word depends on words 2, 7, 15 and 16 places back, so they have to be built
        // in ascending order.
        for (int i = 16; i < 64; ++i)
        {
            const std::uint32_t s0 =
                rotateRight(schedule[i - 15], 7) ^ rotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
            const std::uint32_t s1 =
                rotateRight(schedule[i - 2], 17) ^ rotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
            schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
        }

        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i)
        {
            const std::uint32_t sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
            const std::uint32_t choose = (e & f) ^ (~e & g);
            const std::uint32_t temp1 = h + sum1 + choose + roundConstants[i] + schedule[i];
            const std::uint32_t sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t temp2 = sum0 + majority;
            // The working words move down one place. The order matters, since each is copied
            // before it is overwritten, and e needs the old d.
            h = g;
            g = f;
            f = e;
            e = d + temp1;
            d = c;
            c = b;
            b = a;
            a = temp1 + temp2;
        }
        // The block's result is added to the state it started from, and the sum is the input of
        // the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if NURVO_SHA256_X86

// The target attribute enables these instructions for this function alone, so the rest of the file
// still runs on CPUs that lack them.
__attribute__((target("sha,sse4.1,ssse3"))) void compressHardware(std::uint32_t* state,
                                                                  const std::uint8_t* blocks,
                                                                  std::size_t blockCount)
{
    // Reverses the bytes within each 32-bit lane, turning big-endian message words into native
    // ones.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // The instructions keep the state as the word pairs ABEF and CDGH.
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));      // DCBA
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)); // HGFE
    low = _mm_shuffle_epi32(low, 0xB1);                                          // CDAB
    high = _mm_shuffle_epi32(high, 0x1B);                                        // EFGH
    // Joins the upper half of EFGH to the lower half of CDAB, giving ABEF; the blend below takes
    // the other two halves for CDGH.
    __m128i abef = _mm_alignr_epi8(low, high, 8);
    __m128i cdgh = _mm_blend_epi16(high, low, 0xF0);

    for (; blockCount > 0; --blockCount, blocks += 64)
    {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i words[4];

#pragma GCC unroll 16
        // Each group does four rounds. The four vectors in words act as a ring holding the latest
        // 16 schedule words, with a group's own words in slot group & 3.
        for (int group = 0; group < 16; ++group)
        {
            if (group < 4)
                words[group] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteSwap);
            const __m128i current = words[group & 3];
            __m128i message = _mm_add_epi32(
                current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * group)));
            // Two rounds turn the old ABEF into the new CDGH, so the fresh ABEF is written into
            // cdgh and the names swap roles. The second call swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // The round instruction reads only the two low lanes, so the upper two words are moved
            // down for the second pair of rounds.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);

            // The schedule of the next group finishes here, while the slot of the previous group
            // still holds its plain words; then the slot three groups ahead gets its first half.
            if (group >= 3 && group <= 14)
            {
                __m128i& next = words[(group + 1) & 3];
                // Supplies the words 7 places back. In group 3, which completes words 16 to 19,
                // this is words 9 to 12.
                const __m128i shifted = _mm_alignr_epi8(current, words[(group - 1) & 3], 4);
                next = _mm_sha256msg2_epu32(_mm_add_epi32(next, shifted), current);
            }
            // Stops at group 12, which prepares the words of group 15, the last one.
            if (group >= 1 && group <= 12)
                words[(group - 1) & 3] = _mm_sha256msg1_epu32(words[(group - 1) & 3], current);
        }

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    // Undoes the reordering done on entry, so that state again holds A to H in the order the
    // portable version uses.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Asked of the processor itself: not every compiler knows "sha" as a feature name of __builtin_cpu_supports.
bool hasHardwareSupport()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    // Both flags are taken out now because the next query overwrites ecx.
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return sse41 && ssse3 && (ebx & bit_SHA) != 0;
}

#else

// Keeps the function callable on other platforms, with the same results.
void compressHardware(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount)
{
    compressPortable(state, blocks, blockCount);
}

bool hasHardwareSupport()
{
    return false;
}

#endif

CompressFunction selectedCompress()
{
    // A local static is initialised once even when several threads arrive together, so the CPU is
    // queried a single time.
    static const CompressFunction chosen = hasHardwareSupport() ? &compressHardware : &compressPortable;
    return chosen;
}

} // namespace nurvo::sha256
