#include "plugin/engine/AudioDecoding.h"
#include "plugin/engine/tests/support/M4aWriter.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using nurvo::AudioDecodeOutcome;
using nurvo::decodeAudioFile;
using nurvo::testing::M4aCodec;

const std::atomic<bool> notCancelled{false};

// A few partials that move, different in each channel: music-like enough that a lossy codec keeps it well.
std::vector<std::vector<float>> musicLike(int rate, double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double f = 220.0 * std::pow(2.0, std::floor(std::fmod(t * 2.0, 12.0)) / 12.0);
        channels[0][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * f * t) + 0.1 * std::sin(2 * M_PI * 3 * f * t));
        channels[1][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 1.5 * f * t) + 0.05 * std::sin(2 * M_PI * 660.0 * t));
    }
    return channels;
}

// The error left after the best alignment within a few codec frames, against the source's level, in dB.
// The lag is found on the first seconds, across a change of pitch (a steady tone repeats with its period);
// the error is measured over the whole file at that lag.
double errorBelowSignalDb(const std::vector<float>& source, const float* decoded, int decodedFrames)
{
    const int length = std::min(decodedFrames, static_cast<int>(source.size()));
    auto errorDb = [&](int lag, int from, int to, int step = 1)
    {
        double error = 0.0;
        double signal = 0.0;
        for (int i = std::max(from, -lag); i < to && i + lag < decodedFrames; i += step)
        {
            const double want = source[static_cast<std::size_t>(i)];
            const double got = decoded[i + lag];
            error += (want - got) * (want - got);
            signal += want * want;
        }
        return 10.0 * std::log10(std::max(error, 1e-30) / signal);
    };
    int bestLag = 0;
    double bestError = errorDb(0, 4096, 96000, 5);
    for (int lag = -2048; lag <= 2048; ++lag)
        if (const double error = errorDb(lag, 4096, 96000, 5); error < bestError)
        {
            bestLag = lag;
            bestError = error;
        }
    return errorDb(bestLag, 4096, length - 4096);
}

TEST(M4aDecodingTest, AacAndAlacDecodeToTheirSourceWithinTheCodecsError)
{
    const nurvo::testing::TempFolder temp;
    struct Case
    {
        M4aCodec codec;
        int rate;
        double seconds;
        double mostErrorDb;
    };
    // Five minutes of stereo AAC, the length a song has; lossless ALAC gives back its 16-bit samples.
    for (const auto& c : {Case{M4aCodec::aac, 44100, 300.0, -30.0}, Case{M4aCodec::alac, 48000, 10.0, -70.0}})
    {
        SCOPED_TRACE(c.codec == M4aCodec::aac ? "aac" : "alac");
        const auto source = musicLike(c.rate, c.seconds);
        const auto file = temp / "song.m4a";
        ASSERT_TRUE(nurvo::testing::writeM4a(file.getFullPathName().toStdString(), source, c.rate, c.codec));
        const auto result = decodeAudioFile(file, notCancelled);
        ASSERT_EQ(result.outcome, AudioDecodeOutcome::decoded);
        const auto& buffer = result.audio->buffer;
        EXPECT_EQ(result.audio->sampleRate, c.rate);
        ASSERT_EQ(buffer.getNumChannels(), 2);
        EXPECT_NEAR(buffer.getNumSamples(), static_cast<int>(source[0].size()), 2048);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LT(errorBelowSignalDb(source[static_cast<std::size_t>(channel)], buffer.getReadPointer(channel),
                                         buffer.getNumSamples()),
                      c.mostErrorDb)
                << "channel " << channel;
    }
}

TEST(M4aDecodingTest, TheContentChoosesTheDecoderAndDamageIsRefusedOrSkipped)
{
    const nurvo::testing::TempFolder temp;
    const auto source = musicLike(44100, 4.0);
    const auto song = temp / "song.m4a";
    ASSERT_TRUE(nurvo::testing::writeM4a(song.getFullPathName().toStdString(), source, 44100, M4aCodec::aac));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(song.loadFileAsData(bytes));

    const auto namedWav = temp / "song.wav";
    ASSERT_TRUE(song.copyFileTo(namedWav));
    // The audio data sits between the file type box and the movie box at the end: damage inside it costs
    // the packets it hits.
    juce::MemoryBlock damagedBytes(bytes);
    for (std::size_t i = damagedBytes.getSize() / 3; i < damagedBytes.getSize() / 3 + 300; ++i)
        damagedBytes[i] = static_cast<char>(damagedBytes[i] * 7 + 13);
    const auto damaged = temp / "damaged.m4a";
    ASSERT_TRUE(damaged.replaceWithData(damagedBytes.getData(), damagedBytes.getSize()));
    // Without its movie box nothing says where the packets are.
    const auto cut = temp / "cut.m4a";
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));
    const auto headerOnly = temp / "header.m4a";
    ASSERT_TRUE(headerOnly.replaceWithData(bytes.getData(), 40));

    for (const auto& [file, outcome] : std::vector<std::pair<juce::File, AudioDecodeOutcome>>{
             {namedWav, AudioDecodeOutcome::decoded},
             {damaged, AudioDecodeOutcome::decoded},
             {cut, AudioDecodeOutcome::unreadable},
             {headerOnly, AudioDecodeOutcome::unreadable}})
    {
        SCOPED_TRACE(file.getFileName());
        const auto result = decodeAudioFile(file, notCancelled);
        EXPECT_EQ(result.outcome, outcome);
        if (outcome == AudioDecodeOutcome::decoded)
            EXPECT_NEAR(result.audio->buffer.getNumSamples(), 4 * 44100, 2048);
    }
}

} // namespace
