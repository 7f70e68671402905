/*
 * Checks the names a job's files get and the WAV file written as a job's input, using real files
 * in a private temporary folder. Tests that touch the disk own a Folder, which deletes the
 * directory when the test ends. The WAV tests read the result back as raw bytes at fixed offsets,
 * so the header layout itself is tested and not just what some reader makes of it. The last test
 * needs no disk and drives StereoBuffer::forEachBlock directly.
 */
#include "plugin/engine/JobFiles.h"
#include "plugin/engine/StereoBuffer.h"
#include "platform/PrivateFolders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace nurvo::engine
{
namespace
{

// The destructor also runs when an ASSERT_ macro returns early from a test body, so a failed test
// still removes its folder.
struct Folder
{
    ~Folder() { folder.deleteRecursively(); }
    juce::File folder = platform::createUniquePrivateFolder("nurvo-test-");
};

// Goes through memcpy because the offset need not be aligned for the type. The value comes out in
// the machine's own byte order, so comparing it with RIFF's little-endian fields assumes a
// little-endian machine. The caller keeps at + 4 within the block.
std::uint32_t readU32(const juce::MemoryBlock& bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, static_cast<const char*>(bytes.getData()) + at, 4);
    return value;
}

std::uint16_t readU16(const juce::MemoryBlock& bytes, std::size_t at)
{
    std::uint16_t value;
    std::memcpy(&value, static_cast<const char*>(bytes.getData()) + at, 2);
    return value;
}

TEST(JobFiles, namesEveryFileOfAJobAndDeletesThemAll)
{
    Folder work;
    const auto files = JobFiles::name(work.folder, 7, true);
    const auto base = files.inputWav.getFileNameWithoutExtension();
    EXPECT_TRUE(base.startsWith("job7-"));
    // Skips the five characters of "job7-"; a job number with more digits would need a larger
    // offset.
    EXPECT_TRUE(base.substring(5).containsOnly("0123456789abcdef"));
    EXPECT_EQ(files.analysisFile.getFileName(), base + ".nurvoan");
    EXPECT_EQ(files.partFile.getFileName(), base + ".nurvoan.part");
    EXPECT_EQ(files.cancelFile.getFileName(), base + ".cancel");
    EXPECT_EQ(files.stemsFolder.getFileName(), base + "-stems");
    ASSERT_EQ(files.list.size(), 9);
    EXPECT_EQ(files.list.getLast(), files.stemsFolder);

    ASSERT_TRUE(files.stemsFolder.createDirectory());
    for (const auto& file : files.list)
    {
        // The stems folder was created above and can't be written as text. The other eight entries
        // become real files, so deleteAll has something to remove behind each name.
        if (file != files.stemsFolder)
        {
            ASSERT_TRUE(file.replaceWithText("x"));
        }
    }
    files.deleteAll();
    // Directories are counted too, so the stems folder must be gone as well.
    EXPECT_EQ(work.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // With false as the last argument the job has no stems: four entries instead of nine, and a
    // default File in place of the folder.
    const auto single = JobFiles::name(work.folder, 8, false);
    EXPECT_EQ(single.list.size(), 4);
    EXPECT_EQ(single.stemsFolder, juce::File());
    single.deleteAll(); // nothing there: nothing happens
}

TEST(StereoBuffer, writesAFloatStereoWavBitForBit)
{
    Folder work;
    // Across a block boundary, with values that any conversion would change.
    const std::size_t frames = StereoBuffer::blockFrames + 3;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // Steps of 1e-7 are finer than a 24-bit sample can hold, and nextafter moves each right
        // value by one last bit. At i = 0 that gives the smallest denormal, so flushing to zero
        // would show as well.
        left[i] = static_cast<float>(i) * 1.0e-7f - 0.3f;
        right[i] = -std::nextafter(static_cast<float>(i) / static_cast<float>(frames), 2.0f);
    }
    const auto file = work.folder.getChildFile("in.wav");
    ASSERT_EQ(writeInputWav(file, {left.data(), right.data(), frames}, 48000, {}), WriteResult::Written);

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    // The header takes 44 bytes and each frame 8: two channels of 4-byte floats.
    ASSERT_EQ(bytes.getSize(), 44 + frames * 8);
    EXPECT_EQ(std::memcmp(bytes.getData(), "RIFF", 4), 0);
    // The RIFF size leaves out the first 8 bytes of the file: 44 + 8 * frames - 8 = 8 * frames +
    // 36.
    EXPECT_EQ(readU32(bytes, 4), frames * 8 + 36);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(bytes.getData()) + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(readU32(bytes, 16), 16u);
    // Format tag 3 is IEEE float; 1 would be integer PCM.
    EXPECT_EQ(readU16(bytes, 20), 3);
    EXPECT_EQ(readU16(bytes, 22), 2);
    EXPECT_EQ(readU32(bytes, 24), 48000u);
    // Bytes per second: 48000 frames of 8 bytes are 384000.
    EXPECT_EQ(readU32(bytes, 28), 384000u);
    EXPECT_EQ(readU16(bytes, 32), 8);
    EXPECT_EQ(readU16(bytes, 34), 32);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(bytes.getData()) + 36, "data", 4), 0);
    EXPECT_EQ(readU32(bytes, 40), frames * 8);
    const auto* samples = reinterpret_cast<const float*>(static_cast<const char*>(bytes.getData()) + 44);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // Compares bits, since == would let -0.0 pass for 0.0.
        ASSERT_EQ(std::memcmp(&samples[2 * i], &left[i], 4), 0) << i;
        ASSERT_EQ(std::memcmp(&samples[2 * i + 1], &right[i], 4), 0) << i;
    }
}

TEST(StereoBuffer, monoAudioGivesTwoEqualChannels)
{
    Folder work;
    const std::vector<float> mono = {0.25f, -0.5f, 0.75f};
    const auto file = work.folder.getChildFile("mono.wav");
    // Mono is passed as the same pointer for both channels, so each sample appears twice in a row
    // in the file.
    ASSERT_EQ(writeInputWav(file, {mono.data(), mono.data(), mono.size()}, 44100, {}), WriteResult::Written);
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const auto* samples = reinterpret_cast<const float*>(static_cast<const char*>(bytes.getData()) + 44);
    for (std::size_t i = 0; i < mono.size(); ++i)
    {
        EXPECT_EQ(samples[2 * i], mono[i]);
        EXPECT_EQ(samples[2 * i + 1], mono[i]);
    }
}

// The null channels in the first case would be read if the length were checked only after the
// samples.
TEST(StereoBuffer, refusesWhatItCannotWriteSafely)
{
    Folder work;
    const std::vector<float> samples(10, 0.0f);
    // Too long for a RIFF size field: refused before any sample is touched.
    EXPECT_EQ(writeInputWav(work.folder.getChildFile("long.wav"),
                            {nullptr, nullptr, maxWavDataBytes / 8 + 1}, 44100, {}),
              WriteResult::Failed);
    // An existing file (or a planted one) is never written through.
    const auto existing = work.folder.getChildFile("existing.wav");
    existing.replaceWithText("keep");
    EXPECT_EQ(writeInputWav(existing, {samples.data(), samples.data(), samples.size()}, 44100, {}),
              WriteResult::Failed);
    // The result alone would not show whether the file had been truncated before the refusal.
    EXPECT_EQ(existing.loadFileAsString(), "keep");
    // A cancel is noticed before the first block.
    EXPECT_EQ(writeInputWav(work.folder.getChildFile("cancelled.wav"), {samples.data(), samples.data(), 10}, 44100,
                            [] { return true; }),
              WriteResult::Cancelled);
}

TEST(StereoBuffer, blocksCoverTheStreamInOrder)
{
    // Two full blocks and one frame over, so the short last block is covered too.
    const std::size_t frames = 2 * StereoBuffer::blockFrames + 1;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        left[i] = static_cast<float>(i);
        right[i] = -static_cast<float>(i);
    }
    std::vector<std::size_t> counts;
    std::size_t next = 0;
    bool ordered = true;
    const StereoBuffer audio{left.data(), right.data(), frames};
    EXPECT_TRUE(audio.forEachBlock(
        [&](const float* values, std::size_t count) {
            // The count is in interleaved floats, not frames: the single leftover frame reports 2.
            counts.push_back(count);
            // i moves by two floats while next moves by one frame, and next carries on across
            // blocks, so a skipped or repeated block breaks the match.
            for (std::size_t i = 0; i < count; i += 2, ++next)
                ordered = ordered && values[i] == left[next] && values[i + 1] == right[next];
            return true;
        },
        {}));
    EXPECT_TRUE(ordered);
    EXPECT_EQ(counts, (std::vector<std::size_t>{2 * StereoBuffer::blockFrames, 2 * StereoBuffer::blockFrames, 2}));
    int calls = 0;
    // The first poll returns false and lets the walk go on, the second returns true and ends it.
    // The walk then reports false and does not poll a third time.
    EXPECT_FALSE(audio.forEachBlock([](const float*, std::size_t) { return true; }, [&] { return ++calls > 1; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace nurvo::engine
