/*
 * Loads the classic flow's WAV input either whole or through a reading callback, with the length
 * checked before any resampling and non-finite samples zeroed on both paths. loadInput moves the
 * decoded channels out, cleans them and converts the rate. openInput keeps a checked reader open
 * and cleans each stretch as it is read, declining rates other than 44,100 Hz.
 */
#include "worker/Input.h"

#include "engine/analysis/Resample.h"

#include <cstring>
#include <memory>
#include <span>

namespace nurvo
{
namespace
{

std::string narrowPath(const std::filesystem::path& path)
{
    // UTF-8 whatever the platform's narrow encoding, so a path outside that encoding still fits
    // the message.
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

void zeroNonFinite(std::vector<float>& samples) { zeroNonFinite(samples.data(), samples.size()); }

void zeroNonFinite(float* samples, std::size_t count)
{
    // On the bits, so that no compiler option about non-finite values changes the outcome.
    for (float& sample : std::span(samples, count))
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        // All eight exponent bits set means infinity or NaN, whatever the sign and mantissa.
        if ((bits & 0x7F800000u) == 0x7F800000u)
            sample = 0.0f;
    }
}

void checkInputLength(std::size_t frames, std::int32_t rate, const std::filesystem::path& path)
{
    // At 44,100 Hz the limit is 158,760,000 frames, and exactly that many pass; the product is a
    // double, so it cannot overflow an integer.
    if (rate > 0 && static_cast<double>(frames) > longestInputSeconds * rate)
        throw InputError("nurvo: input too long: " + narrowPath(path));
}

void checkInputLength(const WavData& data, const std::filesystem::path& path)
{
    checkInputLength(data.channels.empty() ? 0 : data.channels.front().size(), data.sampleRate, path);
}

void loadInput(const std::filesystem::path& input, std::vector<float>& left, std::vector<float>& right)
{
    WavData data = readWav(input);
    if (data.channels.empty())
        throw std::runtime_error("no audio channels in " + input.string());
    checkInputLength(data, input);
    left = std::move(data.channels[0]);
    // Copies from left, since channel 0 has already been moved out.
    right = data.channels.size() >= 2 ? std::move(data.channels[1]) : left;
    data.channels.clear();
    // A float file can carry them. The analysis counts them as silence, as the level and the note models'
    // front end already do, and before the resampler, which would spread them into their neighbours.
    zeroNonFinite(left);
    zeroNonFinite(right);
    if (data.sampleRate != 44100)
    {
        left = resample(left.data(), left.size(), data.sampleRate, 44100.0);
        right = resample(right.data(), right.size(), data.sampleRate, 44100.0);
    }
}

std::unique_ptr<const WavReader> openInputWav(const std::filesystem::path& input)
{
    auto reader = std::make_unique<const WavReader>(input);
    checkInputLength(reader->frames(), reader->sampleRate(), input);
    return reader;
}

std::optional<InputStretches> openInput(const std::filesystem::path& input)
{
    // Shared, so that the closure in read keeps the reader alive after this function returns.
    std::shared_ptr<const WavReader> reader = openInputWav(input);
    if (reader->sampleRate() != 44100)
        return std::nullopt;
    InputStretches stretches;
    stretches.frames = reader->frames();
    stretches.read = [reader](std::size_t first, std::size_t count, float* left, float* right)
    {
        reader->read(first, count, left, right);
        zeroNonFinite(left, count);
        zeroNonFinite(right, count);
    };
    return stretches;
}

} // namespace nurvo
