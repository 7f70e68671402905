#pragma once

#include "plugin/engine/AudioSources.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

// The decoders behind openAudioSource, one per container family. Each takes the open descriptor of a
// regular file whose first bytes named its container, and none of them closes it: the source owns it.
namespace nurvo::audio
{

class Descriptor
{
  public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor();

    int get() const { return fd; }

  private:
    int fd = -1;
};

// WAV and AIFF through libsndfile: none unless its format is one of the given major types.
std::unique_ptr<AudioSource> openSoundFile(Descriptor descriptor, std::initializer_list<int> types);
// The broadcast chunk's description of a WAV file opened through libsndfile; empty without one.
std::string soundFileDescription(Descriptor descriptor);
// MPEG audio (layers I to III) through libmpg123.
std::unique_ptr<AudioSource> openMpeg(Descriptor descriptor);
// Native FLAC through libFLAC.
std::unique_ptr<AudioSource> openFlac(Descriptor descriptor);
// Ogg Vorbis through libvorbisfile.
std::unique_ptr<AudioSource> openVorbis(Descriptor descriptor);
// AAC or ALAC in an MP4 container (.m4a) through libavformat and libavcodec.
std::unique_ptr<AudioSource> openM4a(Descriptor descriptor);

} // namespace nurvo::audio
