/*
 * Checks that private folders and files are made for their owner alone and that exclusive creation
 * never reuses what is already at a path. Each test first builds a RuntimeFolder, so that
 * createUniquePrivateFolder works below a temporary folder, and then reads permission bits with
 * stat or file contents from disk.
 */
#include "platform/PrivateFiles.h"
#include "platform/PrivateFolders.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::platform
{
namespace
{

// Points XDG_RUNTIME_DIR at a fresh folder for one test and puts the old value back.
struct RuntimeFolder
{
    nurvo::testing::TempFolder temp;
    // The order of these members matters: each is initialised from the one before. Destruction
    // runs in reverse, so the variable is restored before the temporary folder's object goes.
    juce::File folder = temp.folder;
    nurvo::testing::ScopedEnvironment environment{"XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8()};
};

TEST(PrivateFiles, makesAFreshOwnerOnlyFolderUnderTheRuntimeFolder)
{
    RuntimeFolder runtime;
    const auto first = createUniquePrivateFolder("nurvo-engine-");
    const auto second = createUniquePrivateFolder("nurvo-engine-");
    ASSERT_TRUE(first.isDirectory());
    ASSERT_TRUE(second.isDirectory());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.getParentDirectory(), runtime.folder);
    EXPECT_TRUE(first.getFileName().startsWith("nurvo-engine-"));
    struct stat info{};
    ASSERT_EQ(::stat(first.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps only the permission bits; st_mode also holds the file type, which would break
    // the comparison.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PrivateFolders, namedFolderMakesOwnerOnlyParentsAndLeavesExistingFoldersAlone)
{
    RuntimeFolder runtime;
    const auto modeOf = [](const juce::File& folder)
    {
        struct stat info{};
        EXPECT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &info), 0) << folder.getFullPathName();
        return info.st_mode & 0777;
    };
    // Taken before the call, because the folder that already exists must keep whatever mode it
    // had.
    const auto existingMode = modeOf(runtime.folder);
    const auto nested = runtime.folder.getChildFile("models").getChildFile("set");
    ASSERT_TRUE(createPrivateFolder(nested));
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(nested.getParentDirectory()), 0700u);
    EXPECT_EQ(modeOf(runtime.folder), existingMode);
    // A folder that is already there counts as success, so callers may repeat the call.
    EXPECT_TRUE(createPrivateFolder(nested));
}

TEST(PrivateFiles, exclusiveCreationRefusesExistingFilesAndLinks)
{
    RuntimeFolder runtime;
    const auto folder = createUniquePrivateFolder("t-");
    const auto file = folder.getChildFile("job.cancel");
    EXPECT_TRUE(createFileExclusively(file));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_FALSE(createFileExclusively(file));

    // A planted link, even one pointing nowhere, is never followed to create its target.
    const auto target = folder.getChildFile("elsewhere");
    const auto link = folder.getChildFile("job.wav");
    ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(createFileExclusively(link));
    // The stream must refuse the link as well, and a write after the failed open returns false
    // instead of creating the target.
    ExclusiveFileOutputStream stream(link, 16);
    EXPECT_FALSE(stream.openedOk());
    EXPECT_FALSE(stream.write("x", 1));
    EXPECT_FALSE(target.exists());
}

TEST(PrivateFiles, exclusiveStreamWritesThroughItsBuffer)
{
    RuntimeFolder runtime;
    const auto file = createUniquePrivateFolder("t-").getChildFile("out.bin");
    {
        // With a 4-byte buffer, both the 7-byte and the 5-byte write are larger than the buffer,
        // yet the position must count all 12 bytes. Going back to 0 and writing "H" replaces one
        // byte and leaves the rest in place.
        ExclusiveFileOutputStream stream(file, 4);
        ASSERT_TRUE(stream.openedOk());
        EXPECT_TRUE(stream.write("hello, ", 7));
        EXPECT_TRUE(stream.write("world", 5));
        EXPECT_EQ(stream.getPosition(), 12);
        EXPECT_TRUE(stream.setPosition(0));
        EXPECT_TRUE(stream.write("H", 1));
        stream.flush();
        EXPECT_TRUE(stream.good());
    }
    // Read after the scope has destroyed the stream, so the file is closed by then.
    EXPECT_EQ(file.loadFileAsString(), "Hello, world");
    struct stat info{};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace nurvo::platform
