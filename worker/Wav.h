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

// Reads 16/24/32-bit PCM and 32/64-bit float WAV files, plain or extensible, from a regular file only
// ("cannot open" otherwise: a pipe or a device is refused at once instead of waited on).
// Throws std::runtime_error "wav: <path>: <reason>" on any failure.
WavData readWav(const std::filesystem::path& path);

// The frames of a WAV file read a stretch at a time, so that a long input is never held whole: the same
// checks, errors and samples as readWav.
class WavReader
{
  public:
    explicit WavReader(const std::filesystem::path& path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    std::int32_t sampleRate() const;
    std::size_t channelCount() const;
    std::size_t frames() const;

    // Frames [first, first + count) of the first two channels (a mono file's one channel into both); any
    // thread may read at once. Throws "cannot read" for a file that shrank.
    void read(std::size_t first, std::size_t count, float* left, float* right) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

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
