/*
 * Tests the analysis cache in two groups. The CacheKey tests feed audio to CacheKeyHasher in
 * different ways and compare the resulting keys, so they pin down what goes into a key. The
 * CacheTest tests write small analyses to a temporary folder, store them under made-up keys and
 * then look at the entry files directly, often changing their dates or contents first to provoke
 * renewal, eviction or removal.
 */
#include "plugin/engine/AnalysisCache.h"

#include "engine/analysis/Sha256.h"
#include "testing/TempFolder.h"
#include "worker/AnalysisWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <random>

namespace
{

using nurvo::engine::AnalysisCache;
using nurvo::engine::CacheKeyHasher;
using nurvo::testing::TempFolder;

// Piece sizes count floats, not frames, and must not add up to more than the audio holds. What the
// pieces leave over is added in one last call, so an empty list feeds everything at once.
std::string keyOf(const std::vector<float>& interleaved, const std::vector<std::size_t>& pieces,
                  const std::string& a = "mode", const std::string& b = "front",
                  const std::string& c = "notes")
{
    auto hasher = CacheKeyHasher::start(interleaved.size() / 2);
    std::size_t at = 0;
    for (const auto piece : pieces)
    {
        hasher->add(interleaved.data() + at, piece);
        at += piece;
    }
    hasher->add(interleaved.data() + at, interleaved.size() - at);
    return hasher->finish(a, b, c);
}

TEST(CacheKey, FeedingInPiecesGivesTheSameKey)
{
    const unsigned seed = std::random_device{}();
    // The seed is printed so that a failure with random audio can be repeated.
    std::printf("audio seed %u\n", seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> audio(2 * 10007);
    for (auto& v : audio)
        v = sample(random);

    const auto whole = keyOf(audio, {});
    std::vector<std::size_t> frameByFrame(audio.size() / 2, 2);
    EXPECT_EQ(keyOf(audio, frameByFrame), whole);
    std::vector<std::size_t> ragged;
    for (std::size_t left = audio.size(); left > 0;)
    {
        // Between 1 and 3000 floats, so a piece can end between the two channels of a frame.
        const auto piece = std::min<std::size_t>(left, 1 + random() % 3000);
        ragged.push_back(piece);
        left -= piece;
    }
    EXPECT_EQ(keyOf(audio, ragged), whole);
    EXPECT_EQ(whole.size(), 64u);

    EXPECT_NE(keyOf(audio, {}, "single"), whole);
    EXPECT_NE(keyOf(audio, {}, "front", "mode"), whole);
    // The three texts are joined without separators: "ab" + "c" and "a" + "bc" both hash as "abc".
    // Callers have to choose texts that stay distinct when joined.
    EXPECT_EQ(keyOf(audio, {}, "ab", "c", ""), keyOf(audio, {}, "a", "bc", ""));
}

TEST(CacheKey, ZeroFramesHashTheCountAndTheTexts)
{
    // Pins the byte layout: the frame count as eight bytes, then the texts. A change here would
    // give existing entries new keys.
    nurvo::Sha256 expected;
    const std::uint8_t zeros[8] = {};
    expected.update(zeros, 8);
    expected.update("abc", 3);
    EXPECT_EQ(CacheKeyHasher::start(0)->finish("a", "b", "c"), expected.finish());
}

TEST(CacheKey, LongRecordingsThatDifferOnlyInTheMiddleGetDifferentKeys)
{
    std::vector<float> audio(2 * 3000000, 0.25f);
    const auto plain = keyOf(audio, {});
    // One channel of frame 1500000 out of 3000000 changes, which a key built from just the start
    // and end would miss.
    audio[2 * 1500000] = 0.5f;
    EXPECT_NE(keyOf(audio, {}), plain);
    // Values beyond the announced length are never hashed.
    auto hasher = CacheKeyHasher::start(1);
    // One announced frame is two floats, so 3 and 4 must have no effect on the key.
    const float values[4] = {1, 2, 3, 4};
    hasher->add(values, 4);
    auto shorter = CacheKeyHasher::start(1);
    shorter->add(values, 2);
    EXPECT_EQ(hasher->finish("", "", ""), shorter->finish("", "", ""));
}

nurvo::Analysis analysisOf(std::uint32_t frames)
{
    nurvo::Analysis analysis;
    analysis.seconds = frames * 256.0 / 22050.0;
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        auto& part = analysis.parts[i];
        part.partId = i;
        part.frames = frames;
        part.note.assign(frames * 88u, 0.1f * i);
        part.onset.assign(frames * 88u, 0.0f);
    }
    return analysis;
}

struct CacheTest : ::testing::Test
{
    juce::File source(const char* name, std::uint32_t frames)
    {
        const auto file = temp / name;
        nurvo::writeAnalysis(file.getFullPathName().toStdString(), analysisOf(frames));
        return file;
    }
    juce::File entry(const std::string& key) const
    {
        return cache.folder().getChildFile(juce::String(key) + ".nurvoan");
    }

    // Declared before the cache because the cache's folder lies inside it; members are built in
    // this order and destroyed in reverse.
    TempFolder temp;
    AnalysisCache cache{temp / "cache"};
    std::string keyA = std::string(64, 'a');
    std::string keyB = std::string(64, 'b');
    std::string keyC = std::string(64, 'c');
};

TEST_F(CacheTest, AStoredEntryIsLoadedAndRenewed)
{
    EXPECT_FALSE(cache.load(keyA));
    EXPECT_FALSE(cache.store(keyA, temp / "missing.nurvoan"));
    const auto file = source("a.nurvoan", 4);
    ASSERT_TRUE(cache.store(keyA, file));
    EXPECT_TRUE(file.existsAsFile());
    // Backdated to 1 January 2020 (months count from 0), so that the renewal by load() shows as a
    // much later time.
    ASSERT_TRUE(entry(keyA).setLastModificationTime(juce::Time(2020, 0, 1, 0, 0)));
    const auto loaded = cache.load(keyA);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->parts[2].frames, 4u);
    EXPECT_GT(entry(keyA).getLastModificationTime().toMilliseconds(),
              juce::Time(2025, 0, 1, 0, 0).toMilliseconds());

    ASSERT_TRUE(cache.store(keyA, source("a2.nurvoan", 9))); // replaces
    EXPECT_EQ(cache.load(keyA)->parts[0].frames, 9u);
}

TEST_F(CacheTest, ATruncatedEntryAndItsCompanionVanish)
{
    ASSERT_TRUE(cache.store(keyA, source("a.nurvoan", 4)));
    const auto companion = entry(keyA).withFileExtension(".marlune");
    ASSERT_TRUE(companion.replaceWithText("notes"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(entry(keyA).loadFileAsData(bytes));
    // Half the bytes remain, so the entry still exists but can no longer be read as a whole
    // analysis.
    ASSERT_TRUE(entry(keyA).replaceWithData(bytes.getData(), bytes.getSize() / 2));
    EXPECT_FALSE(cache.load(keyA));
    EXPECT_FALSE(entry(keyA).exists());
    EXPECT_FALSE(companion.exists());
}

TEST_F(CacheTest, TinyLimitsEvictTheOldestAndSpareTheNewEntry)
{
    const auto file = source("a.nurvoan", 10);
    const auto entryBytes = file.getSize();
    ASSERT_TRUE(cache.store(keyA, file));
    ASSERT_TRUE(cache.store(keyB, file));
    ASSERT_TRUE(entry(keyA).setLastModificationTime(juce::Time(2020, 0, 1, 0, 0)));
    ASSERT_TRUE(entry(keyB).setLastModificationTime(juce::Time(2021, 0, 1, 0, 0)));
    // Carries the name of a temporary file. It must neither count towards the limit nor be
    // evicted, as the checks below show.
    const auto tmp = cache.folder().getChildFile(juce::String(keyA) + ".tmp-1f");
    ASSERT_TRUE(tmp.replaceWithText("left by an interrupted store"));

    // Exactly at the limit nothing goes.
    cache.maxBytes = 2 * entryBytes;
    cache.targetBytes = entryBytes;
    cache.trim("");
    EXPECT_TRUE(entry(keyA).exists());
    EXPECT_TRUE(entry(keyB).exists());

    // A third entry: the oldest two go until the total is below the target, the new one stays.
    ASSERT_TRUE(cache.store(keyC, file));
    // Three entries exceed the limit of two. Without A two remain, still above the target of one
    // entry, so B goes as well.
    EXPECT_FALSE(entry(keyA).exists());
    EXPECT_FALSE(entry(keyB).exists());
    EXPECT_TRUE(entry(keyC).exists());
    EXPECT_TRUE(tmp.exists());

    // The entry just stored stays even when it alone is above the target.
    cache.maxBytes = 1;
    cache.targetBytes = 1;
    ASSERT_TRUE(cache.store(keyA, file));
    EXPECT_TRUE(entry(keyA).exists());
    EXPECT_FALSE(entry(keyC).exists());
}

// A file size limit stands in for a full disk: writes past it fail as they would there.
TEST_F(CacheTest, AStoreThatCannotBeWrittenWhollyFailsAndLeavesNoEntry)
{
    const auto file = source("a.nurvoan", 4000);
    // The source must be well above the 65536 byte limit set below, or the store would succeed and
    // the test prove nothing.
    ASSERT_GT(file.getSize(), 2 * 65536);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the store can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the handler are restored, so that a
    // failed check cannot leave them in place for later tests.
    const bool stored = cache.store(keyA, file);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(stored);
    EXPECT_FALSE(entry(keyA).exists());
    EXPECT_TRUE(cache.folder().findChildFiles(juce::File::findFiles, false).isEmpty()) << "no temporary file stays";
}

TEST_F(CacheTest, RemoveEntryRefusesWhatIsNotAnEntry)
{
    ASSERT_TRUE(cache.store(keyA, source("a.nurvoan", 2)));
    // Three refusals follow: an entry name outside the cache folder, a foreign name inside it, and
    // a symbolic link with a proper entry name in the proper place.
    const auto elsewhere = source("b.nurvoan", 2);
    EXPECT_FALSE(cache.removeEntry(elsewhere));
    const auto other = cache.folder().getChildFile("note.txt");
    ASSERT_TRUE(other.replaceWithText("x"));
    EXPECT_FALSE(cache.removeEntry(other));
    const auto link = cache.folder().getChildFile(juce::String(keyB) + ".nurvoan");
    ASSERT_TRUE(elsewhere.createSymbolicLink(link, true));
    EXPECT_FALSE(cache.removeEntry(link));
    const auto linkedCompanion = entry(keyA).withFileExtension(".marlune");
    ASSERT_TRUE(elsewhere.createSymbolicLink(linkedCompanion, true));
    EXPECT_TRUE(cache.removeEntry(entry(keyA)));
    // Neither the refused link nor the companion link may lead to the deletion of the file they
    // point to.
    EXPECT_TRUE(elsewhere.existsAsFile());
    EXPECT_TRUE(linkedCompanion.isSymbolicLink()); // only a plain companion is deleted
}

} // namespace
