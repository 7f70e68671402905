#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/ModelDownload.h"

#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return {static_cast<const char*>(block.getData()), block.getSize()};
}

// A fresh install whose engine folder holds only the manifest and the worker fetches the development
// engine's model files from the loopback server, checks them and finds them afterwards without a request.
TEST(DevEngineDownload, TheManifestsFilesAreFetchedAndChecked)
{
    const juce::File devEngine(NURVO_DEV_ENGINE_DIR);
    if (!devEngine.getChildFile("engine.json").existsAsFile())
        GTEST_SKIP() << "the development engine has not been generated in " << NURVO_DEV_ENGINE_DIR;

    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", temp.folder.getFullPathName().toRawUTF8());
    const auto installed = temp / "engine";
    ASSERT_TRUE(installed.createDirectory());
    ASSERT_TRUE(devEngine.getChildFile("engine.json").copyFileTo(installed.getChildFile("engine.json")));
    ASSERT_TRUE(installed.getChildFile(nurvo::engine::workerProgramName).replaceWithText("worker"));
    const auto engine = nurvo::engine::readEngine(installed);
    ASSERT_TRUE(engine) << "the development manifest passes its checks";
    ASSERT_FALSE(engine->files.empty());

    nurvo::testing::LoopbackServer server;
    for (const auto& file : engine->files)
        server.serveFile("/nurvo-models/" + file.sha256 + "/" + file.name,
                         bytesOf(devEngine.getChildFile(juce::String(file.path))));

    nurvo::engine::ModelPlaces places;
    places.user = temp / "user";
    nurvo::engine::DownloadCancel cancel;
    std::int64_t lastDone = -1;
    std::int64_t lastTotal = 0;
    const auto result =
        nurvo::engine::prepareModels(*engine, places, juce::String(server.base() + "/nurvo-models/"),
                                     [&](std::int64_t done, std::int64_t total)
                                     {
                                         EXPECT_GE(done, lastDone);
                                         lastDone = done;
                                         lastTotal = total;
                                     },
                                     cancel, {}, {});
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_EQ(server.requests().size(), engine->files.size());
    EXPECT_EQ(result.stemsModel.getParentDirectory().getParentDirectory(), places.user);
    if (engine->hasC11)
    {
        EXPECT_TRUE(result.noteModel.getChildFile("c11.onnx").existsAsFile());
    }

    nurvo::engine::DownloadCancel again;
    EXPECT_EQ(
        nurvo::engine::prepareModels(*engine, places, juce::String(server.base()), {}, again, {}, {}).status,
        0);
    EXPECT_EQ(server.requests().size(), engine->files.size());
}

} // namespace
