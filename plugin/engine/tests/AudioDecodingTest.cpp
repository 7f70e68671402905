#include "plugin/engine/AudioDecoding.h"

#include "testing/SoxFiles.h"
#include "testing/TempFolder.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace
{

using nurvo::AudioDecodeOutcome;
using nurvo::decodeAudioFile;

const std::atomic<bool> notCancelled{false};

// A FLAC file of a 0.5 sine through the framework's writer.
bool writeFlac(const juce::File& file, double rate, int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.05 * i)));
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

void changeBytes(const juce::File& file, const std::function<void(juce::MemoryBlock&)>& change)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    change(bytes);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

TEST(AudioDecodingTest, ADamagedFlacFrameCostsThatFrameNotTheRestOfTheFile)
{
    const nurvo::testing::TempFolder temp;
    const auto file = temp / "damaged.flac";
    ASSERT_TRUE(writeFlac(file, 44100, 2, 5 * 44100));
    changeBytes(file,
                [](juce::MemoryBlock& bytes)
                {
                    for (std::size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 200; ++i)
                        bytes[i] = static_cast<char>(bytes[i] * 7 + 13);
                });
    const auto result = decodeAudioFile(file, notCancelled);
    ASSERT_EQ(result.outcome, AudioDecodeOutcome::decoded);
    const auto& buffer = result.audio->buffer;
    EXPECT_GT(buffer.getNumSamples(), 4 * 44100);
    EXPECT_NEAR(buffer.getRMSLevel(1, buffer.getNumSamples() - 44100, 44100), 0.5 / std::sqrt(2.0), 0.01)
        << "the last second is still there";
}

TEST(AudioDecodingTest, LengthsTheHeadersDoNotTellAreLimitedWhileDecoding)
{
    const nurvo::testing::TempFolder temp;
    for (const auto& [frames, outcome] : {std::pair{1200 * 1000, AudioDecodeOutcome::decoded},
                                          std::pair{1200 * 1000 + 1, AudioDecodeOutcome::tooLong}})
    {
        SCOPED_TRACE(frames);
        const auto file = temp / "unknown length.flac";
        ASSERT_TRUE(writeFlac(file, 1000, 1, frames));
        // The stream information's 36-bit total sample count, zero for a length the encoder did not know.
        changeBytes(file,
                    [](juce::MemoryBlock& bytes)
                    {
                        bytes[21] = static_cast<char>(bytes[21] & 0xf0);
                        for (int i = 22; i < 26; ++i)
                            bytes[i] = 0;
                    });
        const auto result = decodeAudioFile(file, notCancelled);
        EXPECT_EQ(result.outcome, outcome);
        if (outcome == AudioDecodeOutcome::decoded)
        {
            EXPECT_EQ(result.audio->buffer.getNumSamples(), frames);
        }
    }
}

TEST(AudioDecodingTest, TheContentNotTheNameChoosesTheDecoder)
{
    const nurvo::testing::TempFolder temp;
    const auto wavNamedMp3 = temp / "wave.mp3";
    ASSERT_TRUE(nurvo::testing::writeSineWav(wavNamedMp3, 48000, 2, 4800));
    const auto text = temp / "text.wav";
    ASSERT_TRUE(text.replaceWithText("RIFF and WAVE but no audio"));
    const auto pipe = temp / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        AudioDecodeOutcome outcome;
    };
    std::vector<Case> cases{{wavNamedMp3, AudioDecodeOutcome::decoded},
                            {text, AudioDecodeOutcome::unreadable},
                            {pipe, AudioDecodeOutcome::unreadable}}; // refused at once, not read from
    if (nurvo::testing::haveSox())
    {
        // MPEG audio after junk: only a file named .mp3 is searched for its first frame.
        const auto tone = temp / "tone.mp3";
        ASSERT_TRUE(nurvo::testing::writeSoxTone(tone, 0.2));
        juce::MemoryBlock bytes(50, true);
        ASSERT_TRUE(tone.loadFileAsData(bytes));
        bytes.insert(std::string(50, '\0').data(), 50, 0);
        const auto junkMp3 = temp / "junk.mp3";
        const auto junkWav = temp / "junk.wav";
        ASSERT_TRUE(junkMp3.replaceWithData(bytes.getData(), bytes.getSize()));
        ASSERT_TRUE(junkWav.replaceWithData(bytes.getData(), bytes.getSize()));
        cases.push_back({junkMp3, AudioDecodeOutcome::decoded});
        cases.push_back({junkWav, AudioDecodeOutcome::unreadable});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        EXPECT_EQ(decodeAudioFile(c.file, notCancelled).outcome, c.outcome);
    }

    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(decodeAudioFile(wavNamedMp3, cancelled).outcome, AudioDecodeOutcome::cancelled);
}

} // namespace
