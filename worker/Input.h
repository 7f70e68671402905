#pragma once

#include "worker/Pipeline.h"
#include "worker/Wav.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nurvo
{

// An input that the worker refuses to analyse in either flow. The classic flow's run ends as for an
// unreadable input (exit code 2), Engine 1.0's as for its other errors (exit code 1).
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The longest input either flow analyses: three times the longest audio the plug-in sends. Both flows need
// memory in proportion to the audio's length at their own rates (about 8 GB for an hour), which a file of a
// few kilobytes at a low rate would otherwise claim.
inline constexpr double longestInputSeconds = 3600.0;

// Throws InputError "nurvo: input too long: " + path when `frames` at `rate` last longer than
// longestInputSeconds. Rates of 0 and below pass; the flows refuse them themselves.
void checkInputLength(std::size_t frames, std::int32_t rate, const std::filesystem::path& path);

// checkInputLength of a decoded file (0 frames without channels).
void checkInputLength(const WavData& data, const std::filesystem::path& path);

// The reader of a WAV file, its length checked by checkInputLength before any of its samples are read.
// Throws as WavReader does (anything but a regular file "cannot open"), and InputError.
std::unique_ptr<const WavReader> openInputWav(const std::filesystem::path& input);

// Sets every infinite and NaN sample to 0.
void zeroNonFinite(std::vector<float>& samples);
void zeroNonFinite(float* samples, std::size_t count);

// Reads the classic flow's input WAV into two channels at 44,100 Hz: a mono file gives two equal channels,
// channels after the second are ignored, infinite and NaN samples become 0, another rate is resampled.
// Throws std::runtime_error (the WAV reader's messages), InputError (checkInputLength) or nurvo::Error
// (resampling).
void loadInput(const std::filesystem::path& input, std::vector<float>& left, std::vector<float>& right);

// The classic flow's input read a stretch at a time: the samples loadInput gives, for a WAV file at 44,100 Hz;
// std::nullopt for one at another rate, which loadInput reads whole. Throws as loadInput does.
struct InputStretches
{
    std::size_t frames = 0;
    MixReader read;
};
std::optional<InputStretches> openInput(const std::filesystem::path& input);

} // namespace nurvo
