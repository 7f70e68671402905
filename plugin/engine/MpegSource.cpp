#include "plugin/engine/AudioDecoders.h"

#include <mpg123.h>

namespace nurvo::audio
{

namespace
{

class MpegSource final : public AudioSource
{
  public:
    MpegSource(Descriptor file, mpg123_handle* opened) : descriptor(std::move(file)), handle(opened) {}
    ~MpegSource() override { mpg123_delete(handle); }

    bool open()
    {
        // Quiet: the decoder would print its warnings into the host's output. No Frankenstein streams:
        // the format cannot change within the file.
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0);
        mpg123_format_none(handle);
        const long* rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (std::size_t i = 0; i < rateCount; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        long firstRate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_open_fd(handle, descriptor.get()) != MPG123_OK ||
            mpg123_getformat(handle, &firstRate, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || firstRate <= 0)
            return false;
        mpg123_format_none(handle);
        if (mpg123_format(handle, firstRate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
        // A pass over the frame headers gives the exact length for the 20-minute check; without it the
        // length is guessed from the first frame's bit rate.
        mpg123_scan(handle);
        const off_t length = mpg123_length(handle);
        channelCount = channels;
        rate = static_cast<double>(firstRate);
        frames = length > 0 ? static_cast<std::int64_t>(length) : -1;
        return true;
    }

    std::optional<int> read(float* interleaved, int maxFrames) override
    {
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channelCount);
        // A format message carries no samples; with the format fixed it can only repeat the one in use.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            std::size_t done = 0;
            const int result = mpg123_read(handle, reinterpret_cast<unsigned char*>(interleaved),
                                           frameBytes * static_cast<std::size_t>(maxFrames), &done);
            const int got = static_cast<int>(done / frameBytes);
            if (result == MPG123_OK || result == MPG123_DONE)
                return got;
            if (result != MPG123_NEW_FORMAT || !formatUnchanged())
                return std::nullopt;
            if (got > 0)
                return got;
        }
        return std::nullopt;
    }

  private:
    bool formatUnchanged()
    {
        long now = 0;
        int channels = 0;
        int encoding = 0;
        return mpg123_getformat(handle, &now, &channels, &encoding) == MPG123_OK &&
               static_cast<double>(now) == rate && channels == channelCount &&
               encoding == MPG123_ENC_FLOAT_32;
    }

    Descriptor descriptor;
    mpg123_handle* handle;
};

} // namespace

std::unique_ptr<AudioSource> openMpeg(Descriptor descriptor)
{
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr)
        return nullptr;
    auto source = std::make_unique<MpegSource>(std::move(descriptor), handle);
    if (!source->open())
        return nullptr;
    return source;
}

} // namespace nurvo::audio
