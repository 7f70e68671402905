#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nurvo::engine
{

class CacheKeyHasher;

// Returns true when the work is to stop.
using CancelTest = std::function<bool()>;

// The audio handed to hashing and to the worker's input file: two channels of 32-bit floats
// (for mono audio both point at the same samples).
struct StereoBuffer
{
    static constexpr std::size_t blockFrames = 65536;

    const float* left = nullptr;
    const float* right = nullptr;
    std::uint64_t frames = 0;

    // Feeds the frames, interleaved left, right, to the hasher. False when cancelled.
    bool hash(CacheKeyHasher& hasher, const CancelTest& cancelled) const;
    // Writes the frames interleaved as little-endian floats. False when cancelled or a write failed.
    bool write(juce::OutputStream& stream, const CancelTest& cancelled) const;

    // Calls consume with each interleaved block (values = 2 x frames of the block), checking the
    // cancel test before each block. False when cancelled or when consume returns false.
    bool forEachBlock(const std::function<bool(const float* values, std::size_t count)>& consume,
                      const CancelTest& cancelled) const;
};

// The largest data size a RIFF file can describe: its size field (data + 36) must fit in 32 bits.
inline constexpr std::uint64_t maxWavDataBytes = 4294967259ull;

enum class WriteResult
{
    Written,
    Cancelled,
    Failed,
    DiskFull,   // the disk (or the user's quota) has no room for the file
    Unwritable, // the folder refuses new files
};

// Writes the audio as a 32-bit float stereo WAV (44-byte header, no "fact" chunk) into a new file
// that is created exclusively. A file of more than maxWavDataBytes of samples is refused.
WriteResult writeInputWav(const juce::File& file, const StereoBuffer& audio, std::uint32_t sampleRate,
                          const CancelTest& cancelled);

} // namespace nurvo::engine
