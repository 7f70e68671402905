/*
 * Hands out two-channel float audio in interleaved blocks and writes it as a WAV file.
 * forEachBlock does the interleaving and the cancel tests; write passes its blocks on to a stream,
 * and writeInputWav puts the header in front and turns the stream's final state into a
 * WriteResult. The sample pointers are only read, and must stay valid for the whole call.
 */
#include "plugin/engine/StereoBuffer.h"

#include "platform/PrivateFiles.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nurvo::engine
{
namespace
{

struct AlignedFree
{
    void operator()(float* values) const { std::free(values); }
};

} // namespace

bool StereoBuffer::forEachBlock(const std::function<bool(const float*, std::size_t)>& consume,
                                const CancelTest& cancelled) const
{
    if (frames == 0)
        return !(cancelled && cancelled());
    // One 512 KiB buffer for the whole file: a long recording is never held twice interleaved.
    std::unique_ptr<float, AlignedFree> block(
        static_cast<float*>(std::aligned_alloc(32, blockFrames * 2 * sizeof(float))));
    if (block == nullptr)
        return false;
    for (std::uint64_t first = 0; first < frames; first += blockFrames)
    {
        if (cancelled && cancelled())
            return false;
        // The last block may be shorter: 150000 frames go out as 65536, 65536 and 18928, the last
        // one as 37856 values.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(blockFrames, frames - first));
        float* out = block.get();
        for (std::size_t i = 0; i < count; ++i)
        {
            out[2 * i] = left[first + i];
            out[2 * i + 1] = right[first + i];
        }
        if (!consume(out, 2 * count))
            return false;
    }
    return true;
}

bool StereoBuffer::write(juce::OutputStream& stream, const CancelTest& cancelled) const
{
    return forEachBlock(
        [&stream](const float* values, std::size_t count) {
            if constexpr (std::endian::native == std::endian::big)
            {
                // The block is const for this consumer, so the swap works on a copy.
                std::vector<std::uint32_t> swapped(count);
                std::memcpy(swapped.data(), values, count * sizeof(float));
                for (auto& word : swapped)
                    word = juce::ByteOrder::swap(word);
                return stream.write(swapped.data(), count * sizeof(float));
            }
            return stream.write(values, count * sizeof(float));
        },
        cancelled);
}

namespace
{

WriteResult failureOf(const platform::ExclusiveFileOutputStream& stream)
{
    switch (stream.failureCode())
    {
    case ENOSPC:
    case EDQUOT: return WriteResult::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return WriteResult::Unwritable;
    default: return WriteResult::Failed;
    }
}

} // namespace

WriteResult writeInputWav(const juce::File& file, const StereoBuffer& audio, std::uint32_t sampleRate,
                          const CancelTest& cancelled)
{
    platform::ExclusiveFileOutputStream stream(file, 16384);
    if (!stream.openedOk() || !stream.setPosition(0))
        return failureOf(stream);
    const std::uint64_t dataBytes = audio.frames * 8;
    // The frames are compared by division because frames * 8 could wrap around in 64 bits. The
    // largest accepted count is 536870907 frames, or 4294967256 bytes.
    if (audio.frames > maxWavDataBytes / 8 || dataBytes > maxWavDataBytes)
        return WriteResult::Failed;

    const auto data32 = static_cast<int>(static_cast<std::uint32_t>(dataBytes));
    stream.write("RIFF", 4);
    // 36 is what lies between this field and the samples: 4 bytes of WAVE, 24 of the fmt chunk and
    // 8 of the data chunk's header. 44100 frames give 352800 data bytes and 352836 here.
    stream.writeInt(static_cast<int>(static_cast<std::uint32_t>(dataBytes + 36)));
    stream.write("WAVE", 4);
    stream.write("fmt ", 4);
    stream.writeInt(16);
    stream.writeShort(3); // IEEE float
    stream.writeShort(2);
    stream.writeInt(static_cast<int>(sampleRate));
    stream.writeInt(static_cast<int>(sampleRate * 8u));
    stream.writeShort(8);
    stream.writeShort(32);
    stream.write("data", 4);
    stream.writeInt(data32);

    const bool complete = audio.write(stream, cancelled);
    // Pushes out what the stream still buffers, so that good() below also covers a late write
    // error.
    stream.flush();
    // Tested before the stream's state, because a cancelled write also leaves complete false.
    if (cancelled && cancelled())
        return WriteResult::Cancelled;
    if (complete && stream.good())
        return WriteResult::Written;
    return failureOf(stream);
}

} // namespace nurvo::engine
