/*
 * Decodes AAC or ALAC audio from an MP4 container into interleaved floats through FFmpeg. openM4a
 * gives the descriptor to an M4aSource, whose open() chains FileReader, an AVIOContext, the
 * demuxer and the decoder, then decodes one frame to learn the channel count and rate. read()
 * copies out that pending frame first and calls nextFrame() whenever the current one is used up.
 * The two share `frame` and `frameOffset`, and `finished` tells read() that the stream has ended.
 * read() relies on an open() that returned true.
 */
#include "plugin/engine/AudioDecoders.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace nurvo::audio
{

namespace
{

constexpr int ioBufferBytes = 64 * 1024;

// The demuxer reads the file through the descriptor the source owns, by position, so that nothing but
// the already opened regular file is ever touched (no name is handed to the library, no protocol).
struct FileReader
{
    // Borrowed from the M4aSource that owns it; -1 until open() fills it in.
    int descriptor = -1;
    // Kept here because pread leaves the descriptor's own file offset alone.
    std::int64_t position = 0;
    // Taken once by fstat in open(); SEEK_END and size queries rely on it.
    std::int64_t size = 0;

    static int read(void* opaque, std::uint8_t* buffer, int bytes)
    {
        auto& self = *static_cast<FileReader*>(opaque);
        for (;;)
        {
            // A short read is fine: the position advances by what really came, and FFmpeg asks
            // again for the rest.
            const ssize_t got = ::pread(self.descriptor, buffer, static_cast<std::size_t>(bytes), self.position);
            if (got > 0)
            {
                self.position += got;
                return static_cast<int>(got);
            }
            // FFmpeg's read callback must report the end as AVERROR_EOF, not as zero bytes.
            if (got == 0)
                return AVERROR_EOF;
            // A call interrupted by a signal is repeated; other errors end the read.
            if (errno != EINTR)
                return AVERROR(EIO);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& self = *static_cast<FileReader*>(opaque);
        // AVSEEK_SIZE is a question about the file's length, so the position stays where it is.
        if ((whence & AVSEEK_SIZE) != 0)
            return self.size;
        std::int64_t base = 0;
        // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the
        // comparison.
        switch (whence & ~AVSEEK_FORCE)
        {
        case SEEK_SET: break;
        case SEEK_CUR: base = self.position; break;
        case SEEK_END: base = self.size; break;
        default: return AVERROR(EINVAL);
        }
        // The base is not negative, so the sum can overflow only with a positive offset, which is
        // tested before adding. With a size of 1000, SEEK_END and -200 give 800, while -1200 would
        // give -200 and is refused. A position beyond the end is accepted; the next read then
        // reports the end.
        if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0)
            return AVERROR(EINVAL);
        self.position = base + offset;
        return self.position;
    }
};

bool isWantedCodec(AVCodecID id)
{
    return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC;
}

// Copies `count` frames from `first` of a decoded frame, in any of the layouts the two decoders give, into
// interleaved floats.
template <typename Sample>
void copyFrames(const AVFrame& frame, int first, int count, int channels, float scale, float* out)
{
    // Planar frames hold one plane per channel; interleaved frames keep all channels in plane 0.
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[planar ? channel : 0]);
        const std::size_t stride = planar ? 1 : static_cast<std::size_t>(channels);
        // For channel 1 of interleaved stereo with first = 10, the stride is 2 and the samples
        // read are 21, 23, 25 and so on. In a planar frame the same call starts at 10 in the
        // channel's own plane, with stride 1.
        const std::size_t start = static_cast<std::size_t>(first) * stride + (planar ? 0 : static_cast<std::size_t>(channel));
        for (int i = 0; i < count; ++i)
            out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] =
                static_cast<float>(in[start + static_cast<std::size_t>(i) * stride]) * scale;
    }
}

// Picks the sample type. The packed form of the format is compared, so one case serves both the
// planar and the interleaved variant. Integers are divided by their full negative range: the
// 16-bit value -32768 becomes -1.0 and 16384 becomes 0.5.
void copyFrames(const AVFrame& frame, int first, int count, int channels, float* out)
{
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format)))
    {
    case AV_SAMPLE_FMT_FLT: copyFrames<float>(frame, first, count, channels, 1.0f, out); break;
    case AV_SAMPLE_FMT_DBL: copyFrames<double>(frame, first, count, channels, 1.0f, out); break;
    case AV_SAMPLE_FMT_S16: copyFrames<std::int16_t>(frame, first, count, channels, 1.0f / 32768.0f, out); break;
    case AV_SAMPLE_FMT_S32: copyFrames<std::int32_t>(frame, first, count, channels, 1.0f / 2147483648.0f, out); break;
    default: break;
    }
}

// Must accept the same formats as the switch in copyFrames: one accepted here but absent there
// would leave the output buffer unwritten.
bool isReadableSampleFormat(int format)
{
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format)))
    {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32: return true;
    default: return false;
    }
}

class M4aSource final : public AudioSource
{
  public:
    explicit M4aSource(Descriptor file) : descriptor(std::move(file)) {}

    // Also runs after an open() that stopped halfway, which works because the FFmpeg free
    // functions accept null pointers. The container goes before the I/O context it reads through;
    // with custom I/O, closing it leaves that context to us.
    ~M4aSource() override
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
        // Freed through the context, because FFmpeg may have replaced the buffer that was
        // allocated in open().
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    bool open()
    {
        struct stat info
        {
        };
        if (::fstat(descriptor.get(), &info) != 0)
            return false;
        reader.descriptor = descriptor.get();
        reader.size = info.st_size;

        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
        if (buffer == nullptr)
            return false;
        // The context keeps the address of `reader`, so this object must stay at one place in
        // memory from here on. The 0 makes the context read-only.
        io = avio_alloc_context(buffer, ioBufferBytes, 0, &reader, &FileReader::read, nullptr, &FileReader::seek);
        if (io == nullptr)
        {
            // The context was not created, so the buffer still belongs to this function.
            av_free(buffer);
            return false;
        }
        container = avformat_alloc_context();
        if (container == nullptr)
            return false;
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        // Only the MP4 demuxer, and of its streams only the two audio codecs the product reads.
        av_dict_set(&options, "format_whitelist", "mov", 0);
        av_dict_set(&options, "codec_whitelist", "aac,alac", 0);
        const AVInputFormat* mp4 = av_find_input_format("mov");
        // The name is null because the bytes come through `pb`. On failure FFmpeg also sets
        // `container` to null, so the destructor does not free it twice.
        const int opened = mp4 != nullptr ? avformat_open_input(&container, nullptr, mp4, &options) : -1;
        av_dict_free(&options);
        if (opened < 0)
            return false; // avformat_open_input frees the context on failure

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream(container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0 || codec == nullptr)
            return false;
        // Lets the demuxer skip the packets of other streams, such as video.
        for (unsigned i = 0; i < container->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex)
                container->streams[i]->discard = AVDISCARD_ALL;
        const AVStream& stream = *container->streams[streamIndex];
        if (!isWantedCodec(stream.codecpar->codec_id))
            return false;
        decoder = avcodec_alloc_context3(codec);
        if (decoder == nullptr || avcodec_parameters_to_context(decoder, stream.codecpar) < 0)
            return false;
        // Decoding stays on the calling thread.
        decoder->thread_count = 1;
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            return false;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (frame == nullptr || packet == nullptr)
            return false;

        // The format is the first decoded frame's: a stream with spectral band replication decodes at twice
        // the rate, and with parametric stereo to two channels, whatever the container says.
        if (!nextFrame() || pendingFrames() == 0)
            return false;
        // The frame stays pending, so read() starts with these samples and nothing is lost by
        // looking ahead.
        channelCount = frame->ch_layout.nb_channels;
        rate = frame->sample_rate;
        // An unknown duration is negative in FFmpeg and leaves `frames` untouched. For a duration
        // of 220500 in units of 1/22050 s and a decoded rate of 44100, this gives 10 seconds and
        // 441000 frames.
        if (stream.duration > 0 && stream.time_base.num > 0 && stream.time_base.den > 0)
        {
            const double seconds = static_cast<double>(stream.duration) * stream.time_base.num / stream.time_base.den;
            // Keeps the conversion to a 64-bit integer in range.
            if (seconds * rate < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2))
                frames = std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds * rate + 0.5));
        }
        return channelCount > 0 && rate > 0.0;
    }

    // Returns fewer frames than asked for only at the end of the stream, and 0 once nothing is
    // left. An error gives no value, even if part of the buffer has been filled by then.
    std::optional<int> read(float* interleaved, int maxFrames) override
    {
        int written = 0;
        while (written < maxFrames)
        {
            if (pendingFrames() == 0)
            {
                if (finished)
                    break;
                if (!nextFrame())
                    return std::nullopt;
                // Back to the test, since the new frame may hold no samples or the stream may have
                // ended.
                continue;
            }
            // The caller's buffer is laid out for the format found in open(), so a change in
            // mid-stream is an error.
            if (frame->ch_layout.nb_channels != channelCount || frame->sample_rate != static_cast<int>(rate))
                return std::nullopt;
            // With maxFrames = 1500 and frames of 1024 samples, the first pass copies 1024 and the
            // second 476; the remaining 548 wait for the next call.
            const int take = std::min(maxFrames - written, pendingFrames());
            copyFrames(*frame, frameOffset, take, channelCount,
                       interleaved + static_cast<std::size_t>(written) * static_cast<std::size_t>(channelCount));
            frameOffset += take;
            written += take;
        }
        return written;
    }

  private:
    int pendingFrames() const { return frame != nullptr && frame->nb_samples > 0 ? frame->nb_samples - frameOffset : 0; }

    // Decodes the next frame into `frame`; at the end of the stream sets `finished` with no frame pending.
    // False when the container or the decoder reports damaged data it cannot go past.
    bool nextFrame()
    {
        // This also resets the sample count to 0, so pendingFrames() gives 0 if no new frame
        // follows.
        av_frame_unref(frame);
        frameOffset = 0;
        // Set when the last packet gave the decoder nothing, so the loop fetches another before
        // asking for a frame.
        bool needPacket = false;
        for (;;)
        {
            if (!needPacket)
            {
                // Asked before feeding more, as one packet can yield several frames.
                const int received = avcodec_receive_frame(decoder, frame);
                if (received >= 0)
                    return isReadableSampleFormat(frame->format) && frame->nb_samples >= 0 &&
                           frame->ch_layout.nb_channels > 0;
                if (received == AVERROR_EOF)
                {
                    finished = true;
                    return true;
                }
                // A damaged packet costs that packet: the decoder starts afresh with the next one. Every
                // retry takes a new packet, so a damaged stretch ends with the file.
                if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA)
                    return false;
            }
            needPacket = false;
            // After the flush there are no more packets to fetch, so a decoder that gives neither
            // a frame nor its end mark ends the stream here.
            if (flushed)
            {
                finished = true;
                return true;
            }
            const int demuxed = av_read_frame(container, packet);
            if (demuxed == AVERROR_EOF)
            {
                flushed = true;
                // A null packet starts draining: the decoder hands out the frames it still holds,
                // then reports the end.
                if (avcodec_send_packet(decoder, nullptr) < 0)
                    return false;
                continue;
            }
            if (demuxed < 0)
                return false;
            if (packet->stream_index == streamIndex)
            {
                const int sent = avcodec_send_packet(decoder, packet);
                if (sent == AVERROR_INVALIDDATA)
                    needPacket = true;
                else if (sent < 0)
                {
                    av_packet_unref(packet);
                    return false;
                }
            }
            else
                needPacket = true;
            // The decoder keeps its own reference to the data; ours must be dropped before the
            // packet is filled again.
            av_packet_unref(packet);
        }
    }

    Descriptor descriptor;
    FileReader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    // Samples per channel of `frame` that read() has already handed out.
    int frameOffset = 0;
    bool flushed = false;
    bool finished = false;
};

} // namespace

std::unique_ptr<AudioSource> openM4a(Descriptor descriptor)
{
    // Quiet: the libraries would print their warnings about damaged files into the host's output.
    static std::once_flag quiet;
    // The log level is global to the library, so it is set once and not per source.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto source = std::make_unique<M4aSource>(std::move(descriptor));
    if (!source->open())
        return nullptr;
    return source;
}

} // namespace nurvo::audio
