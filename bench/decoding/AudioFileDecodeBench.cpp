// decodeAudioFile over five minutes of stereo music-like audio in each lossy container the product reads
// (AAC in MP4, MPEG layer III), against the same audio as a 16-bit WAV file decoded in the same run.

#include "bench/common/BenchTimer.h"
#include "plugin/engine/AudioDecoding.h"
#include "plugin/engine/tests/support/M4aWriter.h"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{

constexpr int rate = 44100;
constexpr double seconds = 300.0;

// Left and right carry different tones, so the encoders get real stereo. The pitch climbs a
// semitone three times a second and falls back after 12 steps: at t = 1, f is 220 * 2^(3/12),
// about 261.6 Hz. The amplitudes add up to at most 0.4, which keeps the 16-bit file from clipping.
std::vector<std::vector<float>> music()
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double f = 220.0 * std::pow(2.0, std::floor(std::fmod(t * 3.0, 12.0)) / 12.0);
        channels[0][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(6 * M_PI * f * t));
        channels[1][i] = static_cast<float>(0.3 * std::sin(3 * M_PI * f * t) + 0.05 * std::sin(2 * M_PI * 660 * t));
    }
    return channels;
}

// Needs two channels of equal length, since the first one sets the frame count for both. A short
// write counts as failure.
bool writeWithSndfile(const std::string& path, const std::vector<std::vector<float>>& channels, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<float> interleaved(channels[0].size() * 2);
    for (std::size_t i = 0; i < channels[0].size(); ++i)
    {
        interleaved[2 * i] = channels[0][i];
        interleaved[2 * i + 1] = channels[1][i];
    }
    const auto frames = static_cast<sf_count_t>(channels[0].size());
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // Closing comes first in the condition, so the file is closed even after a short write.
    return sf_close(file) == 0 && written;
}

double decodeSeconds(const std::string& path)
{
    // The flag is never set, so no run is cancelled.
    static const std::atomic<bool> notCancelled{false};
    return nurvo::bench::bestSeconds(3, [&] {
        const auto result = nurvo::decodeAudioFile(juce::File(path), notCancelled);
        if (result.outcome != nurvo::AudioDecodeOutcome::decoded)
            std::printf("  %s could not be decoded\n", path.c_str());
    });
}

} // namespace

int main()
{
    const auto folder = std::filesystem::temp_directory_path() / "nurvo-decode-bench";
    std::filesystem::create_directories(folder);
    const auto audio = music();
    const auto wav = (folder / "music.wav").string();
    const auto mp3 = (folder / "music.mp3").string();
    const auto m4a = (folder / "music.m4a").string();
    // The chain stops at the first file that cannot be written, so timing starts only with all
    // three in place.
    if (!writeWithSndfile(wav, audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16) ||
        !writeWithSndfile(mp3, audio, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) ||
        !nurvo::testing::writeM4a(m4a, audio, rate, nurvo::testing::M4aCodec::aac))
    {
        std::printf("cannot write the bench files\n");
        return 1;
    }
    const double wavTime = decodeSeconds(wav);
    const double mp3Time = decodeSeconds(mp3);
    const double m4aTime = decodeSeconds(m4a);
    std::printf("5 min stereo, best of 3\n");
    std::printf("  wav 16-bit (baseline)  %7.3f s\n", wavTime);
    // If the WAV takes 0.5 s and the MP3 1.5 s, this prints 3.00x wav and 200.0x real time; the
    // second figure is the 300 seconds of audio over the decoding time.
    std::printf("  mp3                    %7.3f s  %5.2fx wav  %6.1fx real time\n", mp3Time, mp3Time / wavTime,
                seconds / mp3Time);
    std::printf("  m4a aac 192k           %7.3f s  %5.2fx wav  %6.1fx real time  %5.2fx mp3\n", m4aTime,
                m4aTime / wavTime, seconds / m4aTime, m4aTime / mp3Time);
    std::filesystem::remove_all(folder);
    return 0;
}
