/*
 * Decodes a FLAC file from an open descriptor into interleaved float samples with libFLAC's stream
 * decoder. openFlac creates the decoder and reads the metadata, which sets the channel count, rate
 * and length before the first read. After that, read hands out what is pending and, when that is
 * used up, has the decoder take one more step, during which libFLAC calls back for file bytes and
 * delivers a decoded frame into pending. The static callbacks reach the object through the client
 * pointer.
 */
#include "plugin/engine/AudioDecoders.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace nurvo::audio
{

namespace
{

// Holds the descriptor and owns the decoder. Its address is registered with libFLAC in open(), so
// the object must not move afterwards.
class FlacSource final : public AudioSource
{
  public:
    FlacSource(Descriptor file, FLAC__StreamDecoder* opened) : descriptor(std::move(file)), decoder(opened) {}
    ~FlacSource() override { FLAC__stream_decoder_delete(decoder); }

    // The channel count is tested because read divides by it; a stream whose metadata gave none is
    // refused here.
    bool open()
    {
        return FLAC__stream_decoder_init_stream(decoder, readBytes, seekTo, tellAt, lengthOf, atEnd,
                                                writeFrame, takeMetadata, noteError,
                                                this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
               FLAC__stream_decoder_process_until_end_of_metadata(decoder) && channelCount > 0;
    }

    // Gives fewer than maxFrames only at the end of the stream, and 0 once nothing is left. After
    // a fatal error the result is empty, even if this call had already copied some frames.
    std::optional<int> read(float* interleaved, int maxFrames) override
    {
        int given = 0;
        while (given < maxFrames)
        {
            // For stereo, 10 pending values of which 4 are taken leave (10 - 4) / 2 = 3 frames.
            const auto waiting =
                static_cast<int>((pending.size() - taken) / static_cast<std::size_t>(channelCount));
            if (waiting > 0)
            {
                const int count = std::min(waiting, maxFrames - given);
                const auto values = static_cast<std::size_t>(count) * static_cast<std::size_t>(channelCount);
                std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(taken), values,
                            interleaved +
                                static_cast<std::size_t>(given) * static_cast<std::size_t>(channelCount));
                taken += values;
                given += count;
                continue;
            }
            // Both are reset together: a taken larger than pending.size() would make the unsigned
            // subtraction above wrap round.
            pending.clear();
            taken = 0;
            // Looked at only when pending has run dry, so the last decoded frame is handed out
            // before the end is reported.
            if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
            // False only for a fatal read, memory or write error; damaged frames are skipped by libFLAC,
            // which searches for the next one as the framework's reader let it.
            if (!FLAC__stream_decoder_process_single(decoder))
                return std::nullopt;
        }
        return given;
    }

  private:
    static FlacSource& self(void* client) { return *static_cast<FlacSource*>(client); }

    static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                   size_t* bytes, void* client)
    {
        // A read interrupted by a signal is repeated. Fewer bytes than asked for are fine; zero
        // alone means the end of the file.
        ssize_t got = 0;
        do
            got = ::read(self(client).descriptor.get(), buffer, *bytes);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = static_cast<size_t>(got);
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        return ::lseek(self(client).descriptor.get(), static_cast<off_t>(offset), SEEK_SET) < 0
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                   : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tellAt(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                void* client)
    {
        const off_t at = ::lseek(self(client).descriptor.get(), 0, SEEK_CUR);
        if (at < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthOf(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                    void* client)
    {
        // The struct keyword is needed because the function stat hides the type of the same name.
        struct stat info
        {
        };
        if (::fstat(self(client).descriptor.get(), &info) != 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        *length = static_cast<FLAC__uint64>(info.st_size);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd(const FLAC__StreamDecoder*, void* client)
    {
        const int fd = self(client).descriptor.get();
        struct stat info
        {
        };
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        // If the position or the size cannot be found, the stream counts as ended.
        return at < 0 || ::fstat(fd, &info) != 0 || at >= info.st_size;
    }

    static void takeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        // The stream_info member of the union is valid for this block type only.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& source = self(client);
        const auto& info = metadata->data.stream_info;
        source.channelCount = static_cast<int>(info.channels);
        source.rate = static_cast<double>(info.sample_rate);
        // STREAMINFO holds 0 when the total is unknown, which is passed on as -1.
        source.frames = info.total_samples > 0 ? static_cast<std::int64_t>(info.total_samples) : -1;
    }

    // A frame whose channels differ from the stream's ends the decoding as damaged data.
    static FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const channels[], void* client)
    {
        auto& source = self(client);
        const unsigned bits = frame->header.bits_per_sample;
        // Holding every frame to one channel count keeps pending a whole number of frames, as
        // read's arithmetic expects.
        if (static_cast<int>(frame->header.channels) != source.channelCount || bits == 0 || bits > 32)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        const auto count = static_cast<std::size_t>(source.channelCount);
        const std::size_t blocksize = frame->header.blocksize;
        // Brings full scale to the range -1 to 1: for 16 bits the factor is 2^-15, so -32768
        // becomes -1.0 and 16384 becomes 0.5.
        const auto scale = static_cast<float>(std::ldexp(1.0, 1 - static_cast<int>(bits)));
        source.pending.resize(source.pending.size() + blocksize * count);
        // Worked out after the resize, which may have moved the storage.
        float* out = source.pending.data() + source.pending.size() - blocksize * count;
        for (std::size_t i = 0; i < blocksize; ++i)
            for (std::size_t channel = 0; channel < count; ++channel)
                *out++ = static_cast<float>(channels[channel][i]) * scale;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC demands an error callback; there is nothing to do in it, as the decoder looks for
    // the next frame by itself.
    static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    Descriptor descriptor;
    FLAC__StreamDecoder* decoder;
    std::vector<float> pending; // decoded, interleaved values not yet handed out
    // Index of the first value in pending not yet handed out, counted in single values and not in
    // frames.
    std::size_t taken = 0;
};

} // namespace

std::unique_ptr<AudioSource> openFlac(Descriptor descriptor)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return nullptr;
    // From here the source owns the decoder, so a failed open() frees it along with the source.
    auto source = std::make_unique<FlacSource>(std::move(descriptor), decoder);
    if (!source->open())
        return nullptr;
    return source;
}

} // namespace nurvo::audio
