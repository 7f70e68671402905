#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

} // namespace nurvo
