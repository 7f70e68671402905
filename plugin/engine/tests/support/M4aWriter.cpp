/*
 * Encodes float audio into an M4A file through FFmpeg. The container, stream and encoder are set
 * up first, then the header is written, the audio goes through the encoder frame by frame, and a
 * final flush and the trailer complete the file. One Encoding object owns the FFmpeg state, so
 * each early return releases whatever exists by then. A failure after the output was opened can
 * leave an incomplete file at the path.
 */
#include "plugin/engine/tests/support/M4aWriter.h"

// These are C headers without C++ guards of their own; without this block the linker would look
// for mangled names.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>

namespace nurvo::testing
{

namespace
{

struct Encoding
{
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // Works on a half-built object too, since the FFmpeg free functions used here accept pointers
    // that are still null. The output handle is closed before the container that holds it is
    // freed.
    ~Encoding()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (container != nullptr)
        {
            if (container->pb != nullptr)
                avio_closep(&container->pb);
            avformat_free_context(container);
        }
    }

    // Sends one frame (or the end, with none) and writes every packet the encoder has ready.
    bool send(const AVFrame* input)
    {
        if (avcodec_send_frame(encoder, input) < 0)
            return false;
        for (;;)
        {
            const int received = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input and EOF that a flush is complete. Both end
            // the loop as success.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // Writing the header may change the stream's time base, so the encoder's sample-based
            // times have to be converted for each packet.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(container, packet) < 0)
                return false;
        }
    }
};

} // namespace

bool writeM4a(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              M4aCodec codec, int bitRate)
{
    if (channels.empty())
        return false;
    // The level applies to the whole process and stays set after the call.
    av_log_set_level(AV_LOG_ERROR); // the encoder reports its statistics at the info level
    Encoding e;
    // "ipod" is FFmpeg's name for its M4A muxer.
    if (avformat_alloc_output_context2(&e.container, nullptr, "ipod", path.c_str()) < 0)
        return false;
    const AVCodec* encoderCodec = avcodec_find_encoder(codec == M4aCodec::aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
    if (encoderCodec == nullptr || (e.stream = avformat_new_stream(e.container, nullptr)) == nullptr ||
        (e.encoder = avcodec_alloc_context3(encoderCodec)) == nullptr)
        return false;
    const int channelCount = static_cast<int>(channels.size());
    av_channel_layout_default(&e.encoder->ch_layout, channelCount);
    e.encoder->sample_rate = sampleRate;
    e.encoder->sample_fmt = codec == M4aCodec::aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
    e.encoder->time_base = AVRational{1, sampleRate};
    if (codec == M4aCodec::aac)
        e.encoder->bit_rate = bitRate;
    // Such a container keeps the codec setup in its header and not in the packets. The flag has to
    // be set before the encoder is opened.
    if ((e.container->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        e.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.encoder, encoderCodec, nullptr) < 0 ||
        avcodec_parameters_from_context(e.stream->codecpar, e.encoder) < 0)
        return false;
    e.stream->time_base = e.encoder->time_base;
    if (avio_open(&e.container->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(e.container, nullptr) < 0)
        return false;

    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (e.frame == nullptr || e.packet == nullptr)
        return false;
    // A frame size of 0 means the encoder sets no fixed size. With 1024, for example, 2500 samples
    // go out as 1024, 1024 and 452.
    const int frameSize = e.encoder->frame_size > 0 ? e.encoder->frame_size : 4096;
    // The first channel sets the length and the loop indexes the others up to it, so all vectors
    // must be equally long.
    const auto length = static_cast<std::int64_t>(channels.front().size());
    for (std::int64_t start = 0; start < length; start += frameSize)
    {
        const int count = static_cast<int>(std::min<std::int64_t>(frameSize, length - start));
        // The encoder may still hold the previous buffer, so the frame drops its reference and
        // gets a new buffer each round.
        av_frame_unref(e.frame);
        e.frame->nb_samples = count;
        e.frame->format = e.encoder->sample_fmt;
        e.frame->sample_rate = sampleRate;
        if (av_channel_layout_copy(&e.frame->ch_layout, &e.encoder->ch_layout) < 0 ||
            av_frame_get_buffer(e.frame, 0) < 0)
            return false;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i)
            {
                const float value = channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(start + i)];
                // AAC takes the floats as they are. For ALAC, 0.5 becomes 16384 and -1.0 becomes
                // -32768, while 1.0 is clamped first and gives 32767, as 32768 does not fit in 16
                // bits.
                if (codec == M4aCodec::aac)
                    reinterpret_cast<float*>(e.frame->extended_data[c])[i] = value;
                else
                    reinterpret_cast<std::int16_t*>(e.frame->extended_data[c])[i] =
                        static_cast<std::int16_t>(std::clamp(value, -1.0f, 32767.0f / 32768.0f) * 32768.0f);
            }
        // The time base is one sample, so the start index is the timestamp.
        e.frame->pts = start;
        if (!e.send(e.frame))
            return false;
    }
    // The null frame flushes packets the encoder still holds. They must be written before the
    // trailer, which completes the file's index.
    return e.send(nullptr) && av_write_trailer(e.container) == 0;
}

} // namespace nurvo::testing
