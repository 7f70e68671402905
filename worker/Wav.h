#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace nurvo
{

struct WavData
{
    std::int32_t sampleRate = 0;              // as stored in the "fmt " chunk
    std::vector<std::vector<float>> channels; // one per channel, all of one length; PCM scaled to -1..1
};

// Reads 16/24/32-bit PCM and 32/64-bit float WAV files, plain or extensible.
// Throws std::runtime_error "wav: <path>: <reason>" on any failure.
WavData readWav(const std::filesystem::path& path);

// Writes a 32-bit float WAV file with one channel per pointer; each channel holds at least frames samples.
// Throws std::runtime_error "wav: <path>: <reason>"; a failed write may leave a partial file for the caller.
void writeWav(const std::filesystem::path& path, std::int32_t sampleRate, const std::vector<const float*>& channels,
              std::size_t frames);

// A 32-bit float WAV file written a stretch of frames at a time, its length fixed when it is created, so
// that a long signal never has to be held whole. Throws as writeWav does.
class WavWriter
{
  public:
    // Refuses a length the size fields cannot hold before anything is created.
    WavWriter(const std::filesystem::path& path, std::int32_t sampleRate, std::size_t channelCount,
              std::size_t frames);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The next `frames` frames, channel by channel within each frame.
    void write(const float* interleaved, std::size_t frames);
    // Every frame written and on disk; "write failed" otherwise.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace nurvo
