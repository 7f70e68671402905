/*
 * Reads audio through libsndfile as interleaved floats and fetches the broadcast description of
 * WAV-type files. Both entry points go through one open(), which checks the chunk layout, lets the
 * library open the descriptor and turns away a file type the caller did not list. The source it
 * returns holds both the descriptor and the library handle.
 */
#include "plugin/engine/AudioDecoders.h"
#include "plugin/engine/ChunkWalk.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace nurvo::audio
{

namespace
{

class SoundFileSource final : public AudioSource
{
  public:
    SoundFileSource(Descriptor file, SNDFILE* opened, const SF_INFO& info)
        : descriptor(std::move(file)), handle(opened)
    {
        channelCount = info.channels;
        rate = info.samplerate;
        frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    }
    // Runs before the descriptor member is destroyed, so the library handle goes while its
    // descriptor still exists.
    ~SoundFileSource() override { sf_close(handle); }

    std::optional<int> read(float* interleaved, int maxFrames) override
    {
        const sf_count_t got = sf_readf_float(handle, interleaved, maxFrames);
        if (got < 0 || got > maxFrames || sf_error(handle) != SF_ERR_NO_ERROR)
            return std::nullopt;
        return static_cast<int>(got);
    }

    std::string description()
    {
        SF_BROADCAST_INFO info{};
        if (sf_command(handle, SFC_GET_BROADCAST_INFO, &info, sizeof info) != SF_TRUE)
            return {};
        // The field may fill all its bytes without a terminating zero, hence the bounded length.
        return std::string(info.description, ::strnlen(info.description, sizeof info.description));
    }

  private:
    Descriptor descriptor;
    SNDFILE* handle;
};

std::unique_ptr<SoundFileSource> open(Descriptor descriptor, std::initializer_list<int> types)
{
    if (!chunksFitFile(descriptor.get()))
        return nullptr;
    SF_INFO info{};
    // SF_FALSE leaves the closing of the descriptor to the Descriptor, not to sf_close.
    SNDFILE* handle = sf_open_fd(descriptor.get(), SFM_READ, &info, SF_FALSE);
    if (handle == nullptr)
        return nullptr;
    auto source = std::make_unique<SoundFileSource>(std::move(descriptor), handle, info);
    // The type is tested only once source holds the handle, so this return closes the handle too.
    if (std::find(types.begin(), types.end(), info.format & SF_FORMAT_TYPEMASK) == types.end())
        return nullptr;
    return source;
}

} // namespace

std::unique_ptr<AudioSource> openSoundFile(Descriptor descriptor, std::initializer_list<int> types)
{
    return open(std::move(descriptor), types);
}

std::string soundFileDescription(Descriptor descriptor)
{
    const auto source = open(std::move(descriptor), {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64});
    return source ? source->description() : std::string();
}

} // namespace nurvo::audio
