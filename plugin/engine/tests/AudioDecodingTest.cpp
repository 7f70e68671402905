/*
 * Decodes audio files made on the spot: damaged, cut short, misnamed, with chunk sizes that do not
 * fit or with samples that are not numbers. decodeAudioFile takes a file and a cancel flag and
 * returns an outcome; the tests look at the audio only once that outcome is decoded. The last test
 * goes to decodeGuarded directly and hands it decodes that hang, to see that a budget or the
 * cancel flag gives control back to the caller. Those decodes run on after being given up, so they
 * share their flags with the test and have to be released by it.
 */
#include "plugin/engine/AudioDecoding.h"

#include "plugin/engine/DecodeGuard.h"

#include "testing/SoxFiles.h"
#include "testing/TempFolder.h"
#include "testing/WavFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace
{

using nurvo::AudioDecodeOutcome;
using nurvo::decodeAudioFile;

const std::atomic<bool> notCancelled{false};

// A FLAC file of a 0.5 sine through the framework's writer.
bool writeFlac(const juce::File& file, double rate, int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    // Every channel gets the same samples, so the level measured in one channel can be held
    // against the sine's known level.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.05 * i)));
    // A JUCE file stream continues after what an existing file already holds, so the old file has
    // to go first. The length test writes the same name twice.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream.get(), rate, static_cast<unsigned>(channels), 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer deletes the stream itself, but only if one was made. Releasing before the null
    // check would leak the stream on failure, and not releasing at all would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// A failed ASSERT leaves only this helper, not the test that called it, which then goes on with
// the file as it stands.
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
                    // No byte keeps its value: for that, 6x + 13 would have to be a multiple of
                    // 256, and it is always odd. For example 0 becomes 13 and 1 becomes 20.
                    for (std::size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 200; ++i)
                        bytes[i] = static_cast<char>(bytes[i] * 7 + 13);
                });
    const auto result = decodeAudioFile(file, notCancelled);
    ASSERT_EQ(result.outcome, AudioDecodeOutcome::decoded);
    const auto& buffer = result.audio->buffer;
    // A reader that stopped at the damage in the middle would return only about half of the five
    // seconds.
    EXPECT_GT(buffer.getNumSamples(), 4 * 44100);
    // A sine with a peak of 0.5 has an RMS level of about 0.354, so silence filled in up to the
    // right length would not pass.
    EXPECT_NEAR(buffer.getRMSLevel(1, buffer.getNumSamples() - 44100, 44100), 0.5 / std::sqrt(2.0), 0.01)
        << "the last second is still there";
}

TEST(AudioDecodingTest, LengthsTheHeadersDoNotTellAreLimitedWhileDecoding)
{
    const nurvo::testing::TempFolder temp;
    // At 1000 samples a second, 1,200,000 frames last exactly 1200 seconds, the longest length
    // accepted; a single frame more is too long.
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
                        // The marker, the block header and the block and frame sizes take up bytes
                        // 0 to 17. The count begins in the low half of byte 21 and fills bytes 22
                        // to 25; the high half of byte 21 belongs to the sample depth and must
                        // stay, or the file would fail for another reason.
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
    // The text begins with RIFF, but WAVE stands at offset 9 where a WAV header has it at 8, so
    // neither the words nor the extension may get the file accepted.
    ASSERT_TRUE(text.replaceWithText("RIFF and WAVE but no audio"));
    const auto pipe = temp / "pipe.wav";
    // Opening a pipe for reading waits until someone opens it for writing. Nobody does here, so a
    // decoder that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File file;
        AudioDecodeOutcome outcome;
    };
    std::vector<Case> cases{{wavNamedMp3, AudioDecodeOutcome::decoded},
                            {text, AudioDecodeOutcome::unreadable},
                            {pipe, AudioDecodeOutcome::unreadable}}; // refused at once, not read from
    // Without SoX these two cases are left out and the others still run.
    if (nurvo::testing::haveSox())
    {
        // MPEG audio after junk: only a file named .mp3 is searched for its first frame.
        const auto tone = temp / "tone.mp3";
        ASSERT_TRUE(nurvo::testing::writeSoxTone(tone, 0.2));
        juce::MemoryBlock bytes(50, true);
        // loadFileAsData appends to the block, so together with the insert below the MPEG data
        // follows 100 zero bytes. Both files get the same bytes and differ only in their
        // extension.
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
    // The same file decoded above, so the outcome comes from the flag and not from the content.
    EXPECT_EQ(decodeAudioFile(wavNamedMp3, cancelled).outcome, AudioDecodeOutcome::cancelled);
}

// A chunk's bytes as a WAV file holds it: the name, the little-endian 32-bit size, the contents.
std::string riffChunk(const std::string& name, std::uint32_t size, const std::string& contents)
{
    // The size is passed apart from the contents so that a chunk can claim more than it holds. A
    // size of 40 is written as the bytes 28 00 00 00.
    std::string bytes = name;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((size >> (8 * i)) & 0xff);
    return bytes + contents;
}

std::string riffChunk(const std::string& name, const std::string& contents)
{
    return riffChunk(name, static_cast<std::uint32_t>(contents.size()), contents);
}

TEST(AudioDecodingTest, EveryChunkMustLieInsideTheFileBeforeTheLibrarySeesIt)
{
    const nurvo::testing::TempFolder temp;
    const auto tone = temp / "tone.wav";
    ASSERT_TRUE(nurvo::testing::writeSineWav(tone, 8000, 1, 800));
    juce::MemoryBlock toneBytes;
    ASSERT_TRUE(tone.loadFileAsData(toneBytes));
    const std::string wav(static_cast<const char*>(toneBytes.getData()), toneBytes.getSize());

    struct Case
    {
        const char* what;
        std::string appended; // after the tone's data chunk
        int frames;           // 0: refused
        bool cut = false;     // the data chunk's size claims twice what the file holds
    };
    // Read as a signed number, 0xfffffff8 is -8; added to the eight bytes of a chunk's name and
    // size it gives 0, so a reader stepping by it would never move on. In the last case the six
    // bytes after JUNK's name and size end at offset 14, which puts the next name off the
    // four-byte grid.
    const Case cases[] = {
        {"a list of tags, odd sizes padded", riffChunk("LIST", "INFO" + riffChunk("ISFT", "abc") + "\0"), 800},
        {"a list whose writer left the pad out", riffChunk("LIST", "INFO" + riffChunk("ISFT", "abc") +
                                                                          riffChunk("ICMT", "de")), 800},
        {"a sparse end", std::string(4096, '\0'), 800},
        {"an ID3 tag appended without a chunk", "ID3\x03" + std::string(60, 'a'), 800},
        {"a recording cut short", "", 800, true},
        {"a list sub-chunk of -8 bytes", riffChunk("LIST", "INFO" + riffChunk("ABCD", 0xfffffff8u, "")), 0},
        {"a sub-chunk past its list", riffChunk("LIST", "INFO" + riffChunk("ICMT", 40, "x")), 0},
        {"a sub-chunk past a list inside a list",
         riffChunk("LIST", "adtl" + riffChunk("LIST", "INFO" + riffChunk("ICMT", 40, "xyzw"))), 0},
        {"a chunk past the file", riffChunk("cue ", 0xcafebabeu, std::string(24, '\0')), 0},
        {"a second list name inside a list", riffChunk("LIST", "INFOINFO" + riffChunk("ICMT", "xy")), 0},
        {"a list inside a list too short for its name", riffChunk("LIST", "adtl" + riffChunk("LIST", "ab")), 0},
        {"an unprintable chunk name off the four-byte grid",
         riffChunk("JUNK", "abcdef") + "\x01\x02\x03\x04" + std::string(12, 'a'), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The size in the RIFF header stays that of the tone alone, so the refusals below show
        // that bytes after that size are checked as well.
        std::string bytes = wav + c.appended;
        if (c.cut)
        {
            // Four bytes past the name lies the size. The tone holds 800 frames of two bytes, 1600
            // in all, and the header now claims 3200; the frames that are present must still be
            // read.
            const auto at = bytes.find("data") + 4;
            const std::uint32_t claimed = 2 * 800 * 2;
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((claimed >> (8 * i)) & 0xff);
        }
        const auto file = temp / "chunks.wav";
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        const auto result = decodeAudioFile(file, notCancelled);
        if (c.frames == 0)
        {
            EXPECT_EQ(result.outcome, AudioDecodeOutcome::unreadable);
            continue;
        }
        ASSERT_EQ(result.outcome, AudioDecodeOutcome::decoded);
        EXPECT_EQ(result.audio->buffer.getNumSamples(), c.frames);
    }
}

TEST(AudioDecodingTest, SamplesThatAreNotNumbersReadAsSilenceAndTheRestAreBounded)
{
    const nurvo::testing::TempFolder temp;
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities turn into 0, while finite values are held between -16 and 16: 3.4e38
    // becomes 16, -20 becomes -16 and 0.5 passes unchanged.
    const float written[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.4e38f, -3.4e38f, 0.5f, -20.0f};
    const float expected[] = {0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 0.5f, -16.0f};
    juce::AudioBuffer<float> buffer(2, 7);
    for (int i = 0; i < 7; ++i)
    {
        buffer.setSample(0, i, written[i]);
        // The second channel holds the values in reverse, so cleaning only the first channel, or
        // mixing the two up, would show.
        buffer.setSample(1, i, written[6 - i]);
    }
    const auto file = temp / "float.wav";
    // The file has to store floats, as integer samples could not hold a NaN or an infinity.
    ASSERT_TRUE(nurvo::testing::writeWavFile(file, buffer, 44100, 32));
    const auto result = decodeAudioFile(file, notCancelled);
    ASSERT_EQ(result.outcome, AudioDecodeOutcome::decoded);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(result.audio->buffer.getSample(0, i), expected[i]) << i;
        EXPECT_EQ(result.audio->buffer.getSample(1, i), expected[6 - i]) << i;
    }
}

// A decode that never returns until the test lets it go: spinning (a decoder looping on itself) or
// blocked. It never looks at its stop flag, as a stuck decoder would not.
struct StuckDecode
{
    // The closure copies both pointers rather than referring to this object: a decode that was
    // given up still reads the flag after decodeGuarded has returned and possibly after this
    // object is gone.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);

    nurvo::GuardedDecode decode(bool spin) const
    {
        return [release = release, started = started, spin](const std::atomic<bool>&, std::atomic<std::uint64_t>&)
        {
            started->store(true);
            while (!release->load())
                if (!spin)
                    std::this_thread::yield();
            return nurvo::AudioDecodeResult{};
        };
    }
    // Ends the loop of a decode that was given up, which would otherwise go on using the processor
    // during the tests that follow.
    ~StuckDecode() { release->store(true); }
};

TEST(AudioDecodingTest, ADecodeThatStopsMakingProgressIsGivenUpOnAndCancelIsSeenAtOnce)
{
    // The counter may already have been raised earlier in the process, so only its growth is
    // compared.
    const int abandonedBefore = nurvo::abandonedDecodes();
    {
        // Burning CPU without a block: the CPU budget ends it (the wall budget is far away).
        const StuckDecode stuck;
        EXPECT_EQ(nurvo::decodeGuarded(stuck.decode(true), notCancelled, {0.2, 3600.0}).outcome,
                  AudioDecodeOutcome::unreadable);
    }
    {
        // Blocked without a block: the wall budget ends it.
        const StuckDecode stuck;
        EXPECT_EQ(nurvo::decodeGuarded(stuck.decode(false), notCancelled, {3600.0, 0.2}).outcome,
                  AudioDecodeOutcome::unreadable);
    }
    {
        // A cancel while the decoder is stuck.
        const StuckDecode stuck;
        std::atomic<bool> cancel{false};
        std::thread canceller(
            [&]
            {
                // The cancel waits until the decode is running. Set earlier, it could keep the
                // decode from starting at all, and then nothing would be counted as abandoned
                // here.
                while (!stuck.started->load())
                    std::this_thread::yield();
                cancel.store(true);
            });
        EXPECT_EQ(nurvo::decodeGuarded(stuck.decode(true), cancel, {3600.0, 3600.0}).outcome,
                  AudioDecodeOutcome::cancelled);
        // The thread refers to cancel and stuck, so it has to end before they go out of scope;
        // destroying a thread that was not joined would also end the program.
        canceller.join();
    }
    EXPECT_EQ(nurvo::abandonedDecodes() - abandonedBefore, 3);

    // A cancel already set: the decode does not even start.
    const StuckDecode stuck;
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(nurvo::decodeGuarded(stuck.decode(true), cancelled).outcome, AudioDecodeOutcome::cancelled);
    // The outcome alone would be the same for a decode that was started and then cancelled; this
    // flag tells the two apart.
    EXPECT_FALSE(stuck.started->load());
}

} // namespace
