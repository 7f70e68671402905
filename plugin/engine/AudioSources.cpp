#include "plugin/engine/AudioSources.h"

#include "plugin/engine/AudioDecoders.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace nurvo
{

namespace audio
{

Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace audio

namespace
{

using audio::Descriptor;

// O_NONBLOCK keeps a pipe or a device under the name from blocking the open; only regular files pass.
Descriptor openRegularFile(const juce::File& file)
{
    Descriptor descriptor(::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info
    {
    };
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return descriptor;
}

enum class Container
{
    none,
    wav,
    aiff,
    flac,
    ogg,
    mpeg,
    mp4,
};

bool hasTag(const unsigned char* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, std::strlen(tag)) == 0;
}

// An ID3v2 tag's whole length: its 10-byte header, the size in four 7-bit bytes, and a footer when flagged.
off_t id3Length(const unsigned char* header)
{
    off_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (header[i] & 0x7f);
    return 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
}

// MPEG audio may start with junk before its first frame, which the decoder skips: a file named .mp3
// goes to the MPEG decoder when nothing else claims it, as the framework's reader took such files.
Container recognise(int descriptor, bool namedMp3)
{
    const Container otherwise = namedMp3 ? Container::mpeg : Container::none;
    unsigned char head[12]{};
    if (::pread(descriptor, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return otherwise;
    if ((hasTag(head, "RIFF") || hasTag(head, "RF64")) && hasTag(head + 8, "WAVE"))
        return Container::wav;
    if (hasTag(head, "FORM") && (hasTag(head + 8, "AIFF") || hasTag(head + 8, "AIFC")))
        return Container::aiff;
    if (hasTag(head, "fLaC"))
        return Container::flac;
    if (hasTag(head, "OggS"))
        return Container::ogg;
    // An MP4 file opens with its file type box: a 32-bit size, then "ftyp".
    if (hasTag(head + 4, "ftyp"))
        return Container::mp4;
    if (hasTag(head, "ID3"))
    {
        // libFLAC reads past an ID3v2 tag in front of a FLAC stream as well.
        unsigned char next[4]{};
        if (::pread(descriptor, next, sizeof next, id3Length(head)) == static_cast<ssize_t>(sizeof next) &&
            hasTag(next, "fLaC"))
            return Container::flac;
        return Container::mpeg;
    }
    if (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)
        return Container::mpeg;
    return otherwise;
}

} // namespace

std::unique_ptr<AudioSource> openAudioSource(const juce::File& file)
{
    Descriptor descriptor = openRegularFile(file);
    if (descriptor.get() < 0)
        return nullptr;
    switch (recognise(descriptor.get(), file.hasFileExtension("mp3")))
    {
    case Container::wav:
        return audio::openSoundFile(std::move(descriptor), {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64});
    case Container::aiff:
        return audio::openSoundFile(std::move(descriptor), {SF_FORMAT_AIFF});
    case Container::flac:
        return audio::openFlac(std::move(descriptor));
    case Container::ogg:
        return audio::openVorbis(std::move(descriptor));
    case Container::mpeg:
        return audio::openMpeg(std::move(descriptor));
    case Container::mp4:
        return audio::openM4a(std::move(descriptor));
    case Container::none:
        break;
    }
    return nullptr;
}

std::string wavDescription(const juce::File& file)
{
    Descriptor descriptor = openRegularFile(file);
    if (descriptor.get() < 0 || recognise(descriptor.get(), false) != Container::wav)
        return {};
    return audio::soundFileDescription(std::move(descriptor));
}

} // namespace nurvo
