#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nurvo
{

// One open stream of the user's audio file, read from front to back as interleaved 32-bit floats.
// The container is recognised by its content, never by the file's name alone, and only the decoder of
// that container ever sees the bytes: libsndfile for WAV (RIFF, RF64) and AIFF, libFLAC, libvorbisfile,
// libmpg123 for MPEG audio, and libavformat with libavcodec for AAC and ALAC in MP4. These are decoders that are fuzzed continuously where they are made,
// unlike the framework's readers. Not thread-safe; one thread reads a source.
class AudioSource
{
  public:
    virtual ~AudioSource() = default;

    int channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    // The length the file's headers claim, in frames; -1 when they do not tell. Decoding may end before
    // or after it: it is a hint for the first allocation, not a promise.
    std::int64_t declaredFrames() const { return frames; }

    // Reads up to maxFrames frames of channels() values each. The frames read (0 at the end of the
    // audio), or none when the decoder reports damaged data.
    virtual std::optional<int> read(float* interleaved, int maxFrames) = 0;

  protected:
    int channelCount = 0;
    double rate = 0.0;
    std::int64_t frames = -1;
};

// Opens the file as one of the product's audio containers; none when it is not a regular file, is not
// one of them, or its decoder refuses its headers. Opening never blocks on a pipe or a device.
std::unique_ptr<AudioSource> openAudioSource(const juce::File& file);

// The description of a WAV file's broadcast chunk; empty when the file is not a readable WAV file or
// has no such chunk.
std::string wavDescription(const juce::File& file);

} // namespace nurvo
