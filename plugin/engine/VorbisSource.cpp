/*
 * Decodes an Ogg Vorbis file to interleaved floats with vorbisfile, which reaches the file
 * descriptor through three static callbacks. openVorbis builds the source on the heap and then
 * opens it; the library keeps the object's address as its data source, so the object must not move
 * after open(). read() may be called only once open() has succeeded, since open() fixes the
 * channel count and rate that every later section is held to.
 */
#include "plugin/engine/AudioDecoders.h"

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>

namespace nurvo::audio
{

namespace
{

class VorbisSource final : public AudioSource
{
  public:
    explicit VorbisSource(Descriptor file) : descriptor(std::move(file)) {}
    ~VorbisSource() override
    {
        if (opened)
            ov_clear(&file);
    }

    bool open()
    {
        // With no close callback, ov_clear leaves the descriptor open and the Descriptor member
        // stays its owner.
        const ov_callbacks callbacks{readBytes, seekTo, nullptr, tellAt};
        // On failure the library clears the structure itself.
        opened = ov_open_callbacks(this, &file, nullptr, 0, callbacks) == 0;
        const vorbis_info* info = opened ? ov_info(&file, -1) : nullptr;
        if (info == nullptr)
            return false;
        channelCount = info->channels;
        rate = static_cast<double>(info->rate);
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        // A total of 0 or a negative error code becomes -1.
        frames = total > 0 ? static_cast<std::int64_t>(total) : -1;
        return true;
    }

    std::optional<int> read(float* interleaved, int maxFrames) override
    {
        for (;;)
        {
            float** channels = nullptr;
            int section = 0;
            const long got = ov_read_float(&file, &channels, maxFrames, &section);
            // A hole (a lost page) is skipped, as the framework's reader did; the next call reads on.
            if (got == OV_HOLE)
                continue;
            if (got < 0 || got > maxFrames || !sameFormat(section))
                return std::nullopt;
            // The library gives one array per channel; stereo frame i is written as
            // channels[0][i], then channels[1][i]. At the end of the file got is 0 and nothing is
            // written.
            for (long frame = 0; frame < got; ++frame)
                for (int channel = 0; channel < channelCount; ++channel)
                    *interleaved++ = channels[channel][frame];
            return static_cast<int>(got);
        }
    }

  private:
    // A chained file whose later part has another channel count or rate counts as damaged.
    bool sameFormat(int section)
    {
        const vorbis_info* info = ov_info(&file, section);
        return info != nullptr && info->channels == channelCount && static_cast<double>(info->rate) == rate;
    }

    static int fd(void* source) { return static_cast<VorbisSource*>(source)->descriptor.get(); }

    static size_t readBytes(void* buffer, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;
        // A signal can interrupt the read before a byte arrives; the loop then tries again.
        ssize_t got = 0;
        do
            got = ::read(fd(source), buffer, size * count);
        while (got < 0 && errno == EINTR);
        // The library expects a count of whole items, as fread returns: 4096 bytes read with size
        // 1 give 4096.
        return got < 0 ? 0 : static_cast<size_t>(got) / size;
    }

    static int seekTo(void* source, ogg_int64_t offset, int whence)
    {
        return ::lseek(fd(source), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
    }

    static long tellAt(void* source) { return static_cast<long>(::lseek(fd(source), 0, SEEK_CUR)); }

    Descriptor descriptor;
    OggVorbis_File file{};
    bool opened = false;
};

} // namespace

std::unique_ptr<AudioSource> openVorbis(Descriptor descriptor)
{
    auto source = std::make_unique<VorbisSource>(std::move(descriptor));
    if (!source->open())
        return nullptr;
    return source;
}

} // namespace nurvo::audio
