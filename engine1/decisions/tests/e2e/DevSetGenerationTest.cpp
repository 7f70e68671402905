// Generating the development engine again gives exactly the files, links and folders the build made: the
// generator is deterministic, and it leaves nothing of an earlier generation behind in the Engine 1.0
// folders.
#include "platform/ChildProcess.h"
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace
{

namespace fs = std::filesystem;
const fs::path buildEngine(NURVO_DEV_ENGINE_DIR);

std::string contentOf(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Every path below root, relative to it.
std::set<fs::path> entriesBelow(const fs::path& root)
{
    std::set<fs::path> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        entries.insert(it->path().lexically_relative(root));
    return entries;
}

// What lies at path: "link <target>", "folder" or the file's bytes.
std::string describe(const fs::path& path)
{
    if (fs::is_symlink(path))
        return "link " + fs::read_symlink(path).string();
    if (fs::is_directory(path))
        return "folder";
    return contentOf(path);
}

TEST(DevSetGeneration, ASecondRunWritesTheSameBytesLinksAndFolders)
{
    nurvo::testing::ScratchFolder scratch("nurvo-dev-engine-");
    nurvo::platform::ChildProcess generator;
    ASSERT_TRUE(generator.start({NURVO_SYSTEM_PYTHON, "-B", NURVO_DEV_ENGINE_SCRIPT, scratch.path().string()},
                                nurvo::platform::StandardError::Inherit));
    char buffer[256];
    while (generator.readOutput(buffer, sizeof buffer) > 0)
    {
    }
    ASSERT_TRUE(generator.waitForExit(-1));
    ASSERT_EQ(generator.exitCode(), 0);

    const auto generated = entriesBelow(scratch.path());
    for (const auto& entry : generated)
    {
        const auto built = buildEngine / entry;
        ASSERT_TRUE(fs::exists(fs::symlink_status(built))) << entry << " is not in the build's engine";
        EXPECT_TRUE(describe(scratch.path() / entry) == describe(built)) << entry << " differs";
    }
    // The Engine 1.0 folders of the build hold nothing that this generation did not write.
    for (const char* folder : {"engine1", "engine1-profiles", "models"})
        for (const auto& entry : entriesBelow(buildEngine / folder))
            EXPECT_TRUE(generated.contains(fs::path(folder) / entry)) << folder << "/" << entry << " is left over";
}

} // namespace
