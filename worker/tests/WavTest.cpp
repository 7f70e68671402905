/*
 * Checks that WAV files are read and written correctly, down to the exact error texts. Most read
 * tests build a file as a byte string: small helpers make the fmt and data chunks, riff wraps
 * them, and the fixture writes the result into a scratch folder. The file then goes through
 * readWav, which gives the whole file at once, and often through WavReader too, which must agree
 * with it. The write tests go the other way, from float samples through writeWav or WavWriter and
 * back through readWav.
 */
#include "worker/Wav.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so every test gets its own folder from SetUp and
// can reuse file names such as empty.wav without meeting another test's files.
class WavFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = nurvo::testing::createScratchFolder("nurvo-wav-");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder / name;
        // The stream is a temporary that is destroyed at the end of this statement, so the bytes
        // are flushed and the file is closed before a caller opens the path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // readWav's message, which the reader of stretches must give too.
    std::string message(const fs::path& path)
    {
        // Runs a callable and turns its outcome into text. Only std::runtime_error is caught, so
        // an exception of another kind leaves the helper and fails the test; a call that throws
        // nothing yields "no error", which then shows up as a mismatch with the expected reason.
        const auto messageOf = [&](const auto& read)
        {
            try
            {
                read();
            }
            catch (const std::runtime_error& error)
            {
                return std::string(error.what());
            }
            return std::string("no error");
        };
        const std::string whole = messageOf([&] { readWav(path); });
        // Constructing the reader has to be enough to raise the error, since no frames are asked
        // for here. The check is not fatal, so the caller still gets readWav's message to compare.
        EXPECT_EQ(messageOf([&] { WavReader reader(path); }), whole) << path;
        return whole;
    }

    // Frames [first, first + count) of the first two channels through a WavReader.
    static std::array<std::vector<float>, 2> stretch(const WavReader& reader, std::size_t first, std::size_t count)
    {
        // Both buffers get their full size first, because read is handed bare pointers and cannot
        // grow them.
        std::array<std::vector<float>, 2> out{std::vector<float>(count), std::vector<float>(count)};
        reader.read(first, count, out[0].data(), out[1].data());
        return out;
    }

    fs::path folder;
};

// Low byte first, as RIFF stores its numbers: 0x4000 becomes the bytes 00 40. Bits above the
// lowest 16 are dropped.
std::string le16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The plain 16-byte form. The byte rate and the frame size follow from the other arguments: 2
// channels at 22050 Hz and 16 bits give 88200 bytes a second and 4 bytes a frame.
std::string fmtChunk(unsigned tag, unsigned channels, unsigned rate, unsigned bits)
{
    return "fmt " + le32(16) + le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
           le16(channels * bits / 8) + le16(bits);
}

// The 40-byte form, whose real format tag is the first two bytes of the 16-byte sub-format. The
// byte rate and frame size are left at zero, so a reader can get the right samples from it only by
// working out the frame size from channels and bits. For 32-bit samples it declares 24 valid bits,
// yet the expected values are scaled by the full 32.
std::string extensibleFmt(unsigned subFormat, unsigned channels, unsigned rate, unsigned bits)
{
    std::string body = le16(0xFFFE) + le16(channels) + le32(rate) + le32(0) + le16(0) + le16(bits) + le16(22) +
                       le16(bits == 32 ? 24 : bits) + le32(3) + le16(subFormat) + std::string(14, '\x01');
    return "fmt " + le32(static_cast<unsigned>(body.size())) + body;
}

// The size counts "WAVE" and the chunks but not the eight bytes of "RIFF" and the size itself,
// hence the 4.
std::string riff(const std::string& chunks) { return "RIFF" + le32(static_cast<unsigned>(chunks.size() + 4)) + "WAVE" + chunks; }

// The declared size is separate from the real one so that a test can promise more bytes than it
// supplies. No pad byte is added after an odd length, so a chunk placed behind such data would be
// misaligned.
std::string dataChunk(const std::string& samples, unsigned declared)
{
    return "data" + le32(declared) + samples;
}
std::string dataChunk(const std::string& samples) { return dataChunk(samples, static_cast<unsigned>(samples.size())); }

TEST_F(WavFiles, RefusesMalformedFilesWithTheirReason)
{
    const std::string fmt = fmtChunk(1, 1, 44100, 16);
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Each file breaks one rule. In headeronly the four bytes after "WAVE" are too few for a chunk
    // header, so the walk ends without a fmt chunk. In fmtpastend 200 bytes are declared and 16
    // present, which is refused, whereas a data chunk running past the end is merely cut. The two
    // numbers in the unsupported-format reasons are the format tag and the bits per sample.
    const Case cases[] = {
        {"short", "RIFF", "not a RIFF/WAVE file"},
        {"notwave", "RIFF" + le32(4) + "AVI ", "not a RIFF/WAVE file"},
        {"headeronly", "RIFF" + le32(4) + "WAVE" + "abcd", "no fmt chunk"},
        {"nodata", riff(fmt), "no data chunk"},
        {"nofmt", riff(dataChunk("abcd")), "no fmt chunk"},
        {"shortfmt", riff("fmt " + le32(14) + std::string(14, '\0') + dataChunk("")), "bad fmt chunk"},
        {"fmtpastend", riff("fmt " + le32(200) + std::string(16, '\0')), "bad fmt chunk"},
        {"shortextensible", riff("fmt " + le32(18) + le16(0xFFFE) + std::string(16, '\x01') + dataChunk("")),
         "bad extensible fmt chunk"},
        {"nochannels", riff(fmtChunk(1, 0, 44100, 16) + dataChunk("")), "no channels"},
        {"eightbit", riff(fmtChunk(1, 1, 8000, 8) + dataChunk("ab")), "unsupported sample format 1 / 8 bit"},
        {"fortybit", riff(fmtChunk(1, 1, 8000, 40) + dataChunk("")), "unsupported sample format 1 / 40 bit"},
        {"float16", riff(fmtChunk(3, 1, 8000, 16) + dataChunk("")), "unsupported sample format 3 / 16 bit"},
        {"alaw", riff(fmtChunk(6, 1, 8000, 8) + dataChunk("")), "unsupported sample format 6 / 8 bit"},
    };
    for (const Case& c : cases)
    {
        const fs::path path = write(c.name, c.bytes);
        EXPECT_EQ(message(path), "wav: " + path.string() + ": " + c.reason) << c.name;
    }
    EXPECT_EQ(message(folder / "missing.wav"), "wav: " + (folder / "missing.wav").string() + ": cannot open");
    EXPECT_EQ(message(folder), "wav: " + folder.string() + ": cannot open");
    // Refused at once: with no writer, opening a pipe would wait for ever.
    const fs::path pipe = folder / "pipe.wav";
    // This must be fatal: if the pipe were not made, the missing file would give the same "cannot
    // open" and the next check would pass without testing a pipe.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(message(pipe), "wav: " + pipe.string() + ": cannot open");
}

TEST_F(WavFiles, ConvertsEveryAcceptedSampleFormat)
{
    // The lengths are given because the first literal starts with zero bytes and would otherwise
    // become an empty string. The two samples are 0x800000, which is -8388608 and so -1.0, and
    // 0x7FFFFF, the largest positive value, which gives 8388607 / 8388608.
    const std::string pcm24 = std::string("\x00\x00\x80", 3) + std::string("\xFF\xFF\x7F", 3);
    // As signed 16-bit numbers these are -32768 and 16384, which divided by 32768 give -1.0 and
    // 0.5. The 32-bit pair below works the same way with 2^31.
    const std::string pcm16 = le16(0x8000) + le16(0x4000);
    const std::string pcm32 = le32(0x80000000u) + le32(0x40000000u);
    float floats[2] = {-1.0f, 0.25f};
    double doubles[2] = {-1.0, 0.25};
    // The floats are copied as they lie in memory, which matches the file's byte order on a
    // little-endian machine.
    const std::string float32(reinterpret_cast<const char*>(floats), 8);
    const std::string float64(reinterpret_cast<const char*>(doubles), 16);
    struct Case
    {
        const char* name;
        std::string fmt;
        std::string samples;
        // The expected second sample; the first is -1.0 in all the cases.
        float second;
    };
    const Case cases[] = {
        {"pcm16", fmtChunk(1, 1, 48000, 16), pcm16, 0.5f},
        {"pcm24", fmtChunk(1, 1, 48000, 24), pcm24, 8388607.0f / 8388608.0f},
        {"pcm32", fmtChunk(1, 1, 48000, 32), pcm32, 0.5f},
        {"float32", fmtChunk(3, 1, 48000, 32), float32, 0.25f},
        {"float64", fmtChunk(3, 1, 48000, 64), float64, 0.25f},
        {"extpcm16", extensibleFmt(1, 1, 48000, 16), pcm16, 0.5f},
        {"extpcm24", extensibleFmt(1, 1, 48000, 24), pcm24, 8388607.0f / 8388608.0f},
        {"extpcm32", extensibleFmt(1, 1, 48000, 32), pcm32, 0.5f},
        {"extfloat32", extensibleFmt(3, 1, 48000, 32), float32, 0.25f},
        {"extfloat64", extensibleFmt(3, 1, 48000, 64), float64, 0.25f},
    };
    for (const Case& c : cases)
    {
        const fs::path path = write(c.name, riff(c.fmt + dataChunk(c.samples)));
        const WavData data = readWav(path);
        EXPECT_EQ(data.sampleRate, 48000) << c.name;
        ASSERT_EQ(data.channels.size(), 1u) << c.name;
        ASSERT_EQ(data.channels[0].size(), 2u) << c.name;
        EXPECT_EQ(data.channels[0][0], -1.0f) << c.name;
        // Exact comparison is right here, since all the expected values, even 8388607 / 8388608,
        // fit a float without rounding.
        EXPECT_EQ(data.channels[0][1], c.second) << c.name;
        // A mono file's one channel goes into both.
        const WavReader reader(path);
        EXPECT_EQ(reader.sampleRate(), 48000) << c.name;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(stretch(reader, 0, 2), (std::array{data.channels[0], data.channels[0]})) << c.name;
    }
}

TEST_F(WavFiles, WalksChunksLikeRealFilesHaveThem)
{
    // An odd-sized chunk before the data is padded, a data size past the end is cut, a partial frame dropped.
    const std::string samples = le16(0x4000) + le16(0xC000) + le16(0x2000) + "\x01";
    // The zero after "abc" is the pad byte, which the LIST size of 3 leaves out; a walk that
    // missed it would look for the next header one byte early. Of the 1000 data bytes declared 7
    // exist: one 4-byte frame, 0x4000 and 0xC000 or 0.5 and -0.5, and three bytes that make no
    // whole frame.
    const std::string bytes =
        riff(fmtChunk(1, 2, 22050, 16) + "LIST" + le32(3) + "abc" + std::string(1, '\0') + dataChunk(samples, 1000));
    const WavData data = readWav(write("walk.wav", bytes));
    EXPECT_EQ(data.sampleRate, 22050);
    ASSERT_EQ(data.channels.size(), 2u);
    ASSERT_EQ(data.channels[0].size(), 1u);
    EXPECT_EQ(data.channels[0][0], 0.5f);
    EXPECT_EQ(data.channels[1][0], -0.5f);
    const WavReader reader(folder / "walk.wav");
    EXPECT_EQ(reader.frames(), 1u);
    EXPECT_EQ(stretch(reader, 0, 1), (std::array{data.channels[0], data.channels[1]}));

    // A data chunk with nothing in it is valid and gives two channels without samples, unlike a
    // file with no data chunk at all, which is an error.
    const WavData empty = readWav(write("empty.wav", riff(fmtChunk(3, 2, 44100, 32) + dataChunk(""))));
    ASSERT_EQ(empty.channels.size(), 2u);
    EXPECT_TRUE(empty.channels[0].empty());

    // A later fmt chunk replaces the first one.
    const WavData later =
        readWav(write("later.wav", riff(fmtChunk(1, 1, 8000, 8) + fmtChunk(1, 1, 16000, 16) + dataChunk(le16(0x4000)))));
    // The first fmt chunk is 8-bit, which is refused when it stands alone, so the sample format
    // may be judged only after a later chunk has had the chance to replace it.
    EXPECT_EQ(later.sampleRate, 16000);
}

TEST_F(WavFiles, TheReaderGivesTheFirstTwoChannelsInAnyStretch)
{
    // Three channels of 24-bit samples, longer than the reader's block of frames.
    const std::size_t frames = 40000;
    std::string samples;
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (unsigned channel = 0; channel < 3; ++channel)
        {
            // Neighbouring frames and channels get different values, so a read that is off by a
            // frame or takes the wrong channel shows up. Frame 1 of channel 2 is 613 + 200006 =
            // 200619, or 0x030FAB, stored as AB 0F 03. The mask wraps the later frames into 24
            // bits.
            const unsigned value = static_cast<unsigned>(frame * 613 + channel * 100003) & 0xFFFFFF;
            samples += std::string{char(value & 0xFF), char((value >> 8) & 0xFF), char(value >> 16)};
        }
    const fs::path path = write("three.wav", riff(fmtChunk(1, 3, 44100, 24) + dataChunk(samples)));
    const WavData whole = readWav(path);
    const WavReader reader(path);
    ASSERT_EQ(reader.frames(), frames);
    EXPECT_EQ(reader.channelCount(), 3u);
    struct Span
    {
        std::size_t first, count;
    };
    // The whole file, two frames on either side of 16384, the last frame alone, an empty stretch,
    // and a long one from an odd start. One reader serves them all, and going from 39999 back to
    // 100 shows that a read does not depend on where the last one ended.
    for (const Span span : {Span{0, frames}, Span{16383, 2}, Span{39999, 1}, Span{100, 0}, Span{7, 20000}})
    {
        SCOPED_TRACE(span.first);
        const auto got = stretch(reader, span.first, span.count);
        for (std::size_t channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(std::equal(got[channel].begin(), got[channel].end(),
                                   whole.channels[channel].begin() + static_cast<std::ptrdiff_t>(span.first)));
    }
    std::vector<float> left(2), right(2);
    try
    {
        // Frame 39999 exists and the one after it does not; the request is refused as a whole
        // rather than cut short as an oversized data chunk is.
        reader.read(frames - 1, 2, left.data(), right.data());
        FAIL() << "no error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()), "wav: " + path.string() + ": frames beyond the end");
    }
}

TEST_F(WavFiles, WritesFloatStereoThatReadsBack)
{
    const fs::path empty = folder / "empty.wav";
    writeWav(empty, 44100, {nullptr, nullptr}, 0);
    // 12 bytes of RIFF header, 8 + 18 of fmt, 12 of fact and 8 of data header make 58. The RIFF
    // size is 8 less, and fact begins at 12 + 26 = 38.
    EXPECT_EQ(fs::file_size(empty), 58u);
    std::ifstream in(empty, std::ios::binary);
    char header[58];
    in.read(header, 58);
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, header + 4, 4);
    EXPECT_EQ(riffSize, 50u);
    EXPECT_EQ(std::string(header + 38, 4), "fact");

    // Values beyond 1.0 and a very small one must come back unchanged, so the writer may neither
    // clip nor round to integer samples.
    const std::vector<float> left = {0.0f, 0.5f, -1.5f, 1e-20f};
    const std::vector<float> right = {1.0f, -0.25f, 2.0f, -0.0f};
    const fs::path path = folder / "stereo.wav";
    writeWav(path, 44100, {left.data(), right.data()}, left.size());
    const WavData data = readWav(path);
    EXPECT_EQ(data.sampleRate, 44100);
    ASSERT_EQ(data.channels.size(), 2u);
    EXPECT_EQ(data.channels[0], left);
    EXPECT_EQ(data.channels[1], right);

    // Four frames of two 4-byte floats add 32 bytes to the header.
    EXPECT_EQ(fs::file_size(path), 58u + 32u);

    // Long enough to be written a stretch at a time: every frame in its place.
    std::vector<float> rampLeft(2 * 65536 + 3), rampRight(rampLeft.size());
    for (std::size_t i = 0; i < rampLeft.size(); ++i)
    {
        // Each sample holds its own frame number and the sign tells the channel, so a misplaced
        // stretch cannot go unnoticed. The numbers stay below 2^24, where floats hold whole
        // numbers exactly.
        rampLeft[i] = static_cast<float>(i);
        rampRight[i] = -static_cast<float>(i);
    }
    writeWav(folder / "long.wav", 44100, {rampLeft.data(), rampRight.data()}, rampLeft.size());
    const WavData ramps = readWav(folder / "long.wav");
    ASSERT_EQ(ramps.channels.size(), 2u);
    EXPECT_EQ(ramps.channels[0], rampLeft);
    EXPECT_EQ(ramps.channels[1], rampRight);
    try
    {
        writeWav(folder / "nofolder" / "x.wav", 44100, {left.data()}, left.size());
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()), "wav: " + (folder / "nofolder" / "x.wav").string() + ": cannot create");
    }
}

TEST_F(WavFiles, WriterTakesStretchesAndHoldsTheFileToItsLength)
{
    const std::vector<float> interleaved = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
    // The inner scope destroys the writer before the file is read back.
    const fs::path path = folder / "stretches.wav";
    {
        // The last argument is the total number of frames promised, which the writes below must
        // add up to: 1 + 0 + 2 = 3.
        WavWriter writer(path, 22050, 2, 3);
        writer.write(interleaved.data(), 1);
        writer.write(interleaved.data() + 2, 0);
        // Counts are in frames but the pointer moves in floats, so one stereo frame already
        // written means an offset of 2.
        writer.write(interleaved.data() + 2, 2);
        writer.finish();
    }
    const WavData data = readWav(path);
    EXPECT_EQ(data.sampleRate, 22050);
    ASSERT_EQ(data.channels.size(), 2u);
    EXPECT_EQ(data.channels[0], (std::vector<float>{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(data.channels[1], (std::vector<float>{-0.5f, -0.25f, -1.0f}));

    // A file whose header would not match its data is refused, not finished.
    WavWriter longer(folder / "longer.wav", 22050, 2, 2);
    EXPECT_THROW(longer.write(interleaved.data(), 3), std::runtime_error);
    WavWriter shorter(folder / "shorter.wav", 22050, 2, 2);
    shorter.write(interleaved.data(), 1);
    // Too many frames can be refused by write at once, but a shortfall, here 1 frame of 2, is
    // known only when the caller says it is done.
    EXPECT_THROW(shorter.finish(), std::runtime_error);
}

TEST_F(WavFiles, RefusesToWriteMoreThanTheSizeFieldsHold)
{
    const fs::path path = folder / "huge.wav";
    // One float stands in for both channels, so the call is valid only if the size is refused
    // before any sample is read. 536870912 frames of 8 bytes are 2^32 bytes, one more than a
    // 32-bit size can hold.
    const float sample = 0.0f;
    // The size is checked before anything is read or created.
    EXPECT_THROW(writeWav(path, 44100, {&sample, &sample}, 536870912), std::runtime_error);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace nurvo
