/*
 * Tests the shader cache against real files in a scratch folder that the environment variable
 * points it to. Most tests open a cache, store or load through it, and then compare the folder
 * with what the format functions say should be there. Several drop their handle and open again, so
 * that a result has to come from disk and not from the memory of the earlier cache. Others prepare
 * the folder by hand first, with edited, damaged or blocking files, to see that these end as
 * misses or a refused open.
 */
#include "zvui/render/PersistentShaderCache.h"
#include "zvui/render/ShaderCacheFormat.h"

#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace zvui::detail
{
namespace
{

namespace fs = std::filesystem;
using nurvo::testing::ScopedEnvironment;
using nurvo::testing::ScratchFolder;

const std::string adapter = "vendor=10de device=2204 subsys=12345678 rev=a1 umd=31.0.15.3623";

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> folderNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The scratch folder must be declared before the environment override: the override is built from
// its path, and members are destroyed in reverse order, so the variable is put back before the
// folder goes. The expected folder is worked out from the format functions alone, independently of
// the cache that is opened.
class PersistentShaderCacheTest : public ::testing::Test
{
protected:
    std::shared_ptr<PersistentShaderCache> open(const std::string& adapterIdentity = adapter)
    {
        return openShaderCache("d3d12", adapterIdentity, ShaderCacheSwitch::on);
    }
    fs::path expectedFolder(const std::string& adapterIdentity = adapter) const
    {
        return shaderCacheFolder(scratch.path(), "d3d12", shaderCacheIdentityText("d3d12", adapterIdentity));
    }

    ScratchFolder scratch{"zvui-shader-cache-"};
    ScopedEnvironment directory{"ZVUI_SHADER_CACHE_DIR", scratch.path().c_str()};
};

TEST_F(PersistentShaderCacheTest, SwitchedOffOpensNothingAndMakesNoFolder)
{
    EXPECT_EQ(openShaderCache("d3d12", adapter, ShaderCacheSwitch::off), nullptr);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(PersistentShaderCacheTest, StoredProgramComesBackFromDiskInAFreshCache)
{
    // The explicit lengths keep the zero bytes, which would otherwise end the strings early: 6 + 1
    // + 3 = 10 bytes for the key and 4 + 8 = 12 for the data.
    const std::string key("shader\0key", 10);
    const std::string data("\x00\x01\xfe\xff program", 12);
    {
        // The handle ends with this block, so the reopened cache below has to find the program in
        // its file.
        const auto cache = open();
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->folder(), expectedFolder());
        cache->store(key, data, "a description that is not kept");
    }
    const fs::path folder = expectedFolder();
    EXPECT_EQ(readFile(folder / "identity.txt"), shaderCacheIdentityText("d3d12", adapter));
    EXPECT_EQ(folderNames(folder), (std::set<std::string>{"identity.txt", shaderCacheEntryFileName(key)}));
    // The file is exactly the encoded key and data, which shows that the description went nowhere.
    EXPECT_EQ(readFile(folder / shaderCacheEntryFileName(key)), encodeShaderCacheEntry(key, data));

    const auto reopened = open();
    ASSERT_NE(reopened, nullptr);
    const auto loaded = reopened->load(key);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, data);
    EXPECT_EQ(reopened->load("another key"), nullptr);
}

TEST_F(PersistentShaderCacheTest, SameIdentitySharesOneCacheAndAnotherAdapterGetsItsOwnFolder)
{
    const auto first = open();
    const auto second = open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    // Differs from the default adapter only in the last digit of the driver version, 3624 against
    // 3623, which must be enough for a folder of its own.
    const std::string otherAdapter = "vendor=10de device=2204 subsys=12345678 rev=a1 umd=31.0.15.3624";
    const auto other = open(otherAdapter);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_NE(other->folder(), first->folder());
    first->store("key", "program");
    EXPECT_EQ(other->load("key"), nullptr);
    EXPECT_EQ(readFile(other->folder() / "identity.txt"), shaderCacheIdentityText("d3d12", otherAdapter));
}

TEST_F(PersistentShaderCacheTest, EditedIdentityFileSwitchesTheFolderOff)
{
    // Creates the folder and its identity file; the handle is dropped at once, so each open below
    // has to read the edited file.
    ASSERT_NE(open(), nullptr);
    const std::string identity = shaderCacheIdentityText("d3d12", adapter);
    // Changing just the last character keeps the length, so a comparison of sizes alone would not
    // notice this edit.
    std::string sameLength = identity;
    sameLength.back() = sameLength.back() == '0' ? '1' : '0';
    for (const std::string& edited : {identity + "\n", sameLength, std::string()})
    {
        writeFile(expectedFolder() / "identity.txt", edited);
        EXPECT_EQ(open(), nullptr) << edited;
    }
}

TEST_F(PersistentShaderCacheTest, DamagedEntryFilesAreMissesLeftInPlaceAndReplacedByTheNextStore)
{
    const std::string key = "key";
    const std::string good = encodeShaderCacheEntry(key, "program");
    std::string changedData = good;
    changedData.back() ^= 1;
    const std::string otherKeyEntry = encodeShaderCacheEntry("kex", "program");
    // A cut inside the 32-byte header, a cut in the data, one flipped bit, and an intact entry
    // whose key differs but has the same length. The last shows that the key in the file is
    // compared, not just the file name.
    for (const std::string& damaged : {good.substr(0, 31), good.substr(0, good.size() - 1), changedData, otherKeyEntry})
    {
        ASSERT_NE(open(), nullptr);
        const fs::path entry = expectedFolder() / shaderCacheEntryFileName(key);
        writeFile(entry, damaged);
        {
            // The load comes before the store, so the damaged file is first seen as a miss and
            // must still be there unchanged; only the store may replace it.
            const auto cache = open();
            EXPECT_EQ(cache->load(key), nullptr);
            EXPECT_EQ(readFile(entry), damaged);
            cache->store(key, "program");
        }
        EXPECT_EQ(readFile(entry), good);
        // A new cache after the block ends, so the repaired file itself is read.
        const auto fresh = open();
        ASSERT_NE(fresh->load(key), nullptr);
        EXPECT_EQ(*fresh->load(key), "program");
    }
}

TEST_F(PersistentShaderCacheTest, LinksAndPipesUnderAnEntryNameAreMisses)
{
    const auto cache = open();
    ASSERT_NE(cache, nullptr);
    // The target is a valid entry for this very key, so being a link is the only reason for the
    // miss.
    const fs::path elsewhere = scratch.path() / "elsewhere.bin";
    writeFile(elsewhere, encodeShaderCacheEntry("linked", "program"));
    fs::create_symlink(elsewhere, cache->folder() / shaderCacheEntryFileName("linked"));
    EXPECT_EQ(cache->load("linked"), nullptr);

    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // blocking open would hang the test.
    const fs::path pipe = cache->folder() / shaderCacheEntryFileName("piped");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(cache->load("piped"), nullptr);
}

TEST_F(PersistentShaderCacheTest, OnlyDataOfOneByteToTheLimitWithAKeyIsStored)
{
    const auto cache = open();
    ASSERT_NE(cache, nullptr);
    // Tries both sides of each bound: the limit and one byte more, then empty data and an empty
    // key. Only the first may leave a file.
    cache->store("largest", std::string(shaderCacheMaximumDataSize, 'a'));
    cache->store("too large", std::string(shaderCacheMaximumDataSize + 1, 'a'));
    cache->store("empty", "");
    cache->store("", "program");
    EXPECT_EQ(folderNames(cache->folder()),
              (std::set<std::string>{"identity.txt", shaderCacheEntryFileName("largest")}));
    EXPECT_EQ(cache->load("too large"), nullptr);
    EXPECT_EQ(cache->load("empty"), nullptr);
    EXPECT_EQ(cache->load(""), nullptr);
}

TEST_F(PersistentShaderCacheTest, MemoryHoldsAtMostTheBudgetAndDiskKeepsTheRest)
{
    const auto cache = open();
    ASSERT_NE(cache, nullptr);
    // The number of largest entries that fit the budget. The loops run to this number inclusive,
    // so one entry more is stored than memory can hold, each filled with its own letter to tell
    // them apart.
    const std::size_t fitting = shaderCacheMemoryBudget / shaderCacheMaximumDataSize;
    for (std::size_t i = 0; i <= fitting; ++i)
        cache->store("key " + std::to_string(i), std::string(shaderCacheMaximumDataSize, static_cast<char>('a' + i)));
    EXPECT_NE(cache->load("key " + std::to_string(fitting)), nullptr) << "the entry beyond the budget is on disk";

    // With the files gone, whatever still loads comes from memory. The first entries must all be
    // there, so neither storing nor loading the extra one may have pushed them out, and the extra
    // one is now lost.
    for (std::size_t i = 0; i <= fitting; ++i)
        fs::remove(cache->folder() / shaderCacheEntryFileName("key " + std::to_string(i)));
    for (std::size_t i = 0; i < fitting; ++i)
    {
        const auto held = cache->load("key " + std::to_string(i));
        ASSERT_NE(held, nullptr) << i;
        EXPECT_EQ(*held, std::string(shaderCacheMaximumDataSize, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(cache->load("key " + std::to_string(fitting)), nullptr);
}

TEST_F(PersistentShaderCacheTest, FolderCountedAtTheFirstStoreCapsTheWrites)
{
    ASSERT_NE(open(), nullptr);
    const fs::path folder = expectedFolder();
    writeFile(folder / shaderCacheEntryFileName("old"), encodeShaderCacheEntry("old", "old program"));
    // identity.txt, the old entry and leftovers make two below the limit.
    for (std::uint64_t i = 0; i + 4 < shaderCacheMaximumFileCount; ++i)
        writeFile(folder / ("leftover-" + std::to_string(i)), "x");

    // The files above are written before this cache's first store, when the folder is counted.
    // With a limit of 10 there would be 6 leftovers and 8 files in all; "first" makes 9, and
    // "second" gets no file.
    const auto cache = open();
    cache->store("first", "1");
    cache->store("first", "1");
    cache->store("second", "2");
    EXPECT_TRUE(fs::exists(folder / shaderCacheEntryFileName("first")));
    EXPECT_FALSE(fs::exists(folder / shaderCacheEntryFileName("second")));
    EXPECT_EQ(*cache->load("old"), "old program");
    EXPECT_EQ(*cache->load("second"), "2") << "still kept in memory";
}

TEST_F(PersistentShaderCacheTest, FailedRenameLeavesNoTemporaryFile)
{
    const auto cache = open();
    ASSERT_NE(cache, nullptr);
    // A non-empty directory already has the entry's name, so a file cannot be renamed over it.
    // Afterwards the folder may hold nothing but that directory and the identity file.
    const fs::path blocked = cache->folder() / shaderCacheEntryFileName("blocked");
    fs::create_directory(blocked);
    writeFile(blocked / "inside", "x");
    cache->store("blocked", "program");
    EXPECT_EQ(folderNames(cache->folder()),
              (std::set<std::string>{"identity.txt", shaderCacheEntryFileName("blocked")}));
    EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(PersistentShaderCacheTest, ThreadsStoringAndLoadingTogetherSeeWholePrograms)
{
    const auto cache = open();
    ASSERT_NE(cache, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 50; ++i)
            {
                // The data follows from the key, so a torn or mixed-up program shows: "key 3" is
                // always 103 times 'd'. Even threads store the even keys and load the odd ones,
                // odd threads the reverse, so each key is written by two threads and read by the
                // other two. A miss is allowed.
                const std::string key = "key " + std::to_string(i % 10);
                const std::string data(100 + i % 10, static_cast<char>('a' + i % 10));
                if ((i + t) % 2 == 0)
                {
                    cache->store(key, data);
                }
                else if (const auto loaded = cache->load(key))
                {
                    EXPECT_EQ(*loaded, data);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    // An entry name is 16 hex digits and ".bin", 20 characters, so a temporary file of another
    // length left behind would be noticed.
    for (const auto& name : folderNames(cache->folder()))
        EXPECT_TRUE(name == "identity.txt" || name.size() == 20) << name;
}

} // namespace
} // namespace zvui::detail
