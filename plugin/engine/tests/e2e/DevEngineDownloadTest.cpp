#include "engine/analysis/Sha256.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/ModelDownload.h"

#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return {static_cast<const char*>(block.getData()), block.getSize()};
}

// A fresh install: an engine folder that holds only the development manifest and a stand-in worker.
class DevEngineDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!devEngine.getChildFile("engine.json").existsAsFile())
            GTEST_SKIP() << "the development engine has not been generated in " << NURVO_DEV_ENGINE_DIR;
        const auto installed = temp / "engine";
        ASSERT_TRUE(installed.createDirectory());
        ASSERT_TRUE(devEngine.getChildFile("engine.json").copyFileTo(installed.getChildFile("engine.json")));
        ASSERT_TRUE(installed.getChildFile(nurvo::engine::workerProgramName).replaceWithText("worker"));
        engine = nurvo::engine::readEngine(installed);
        ASSERT_TRUE(engine) << "the development manifest passes its checks";
    }

    const juce::File devEngine{NURVO_DEV_ENGINE_DIR};
    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", temp.folder.getFullPathName().toRawUTF8()};
    std::optional<nurvo::engine::EngineFiles> engine;
};

// A fresh install whose engine folder holds only the manifest and the worker fetches the development
// engine's model files from the loopback server, checks them and finds them afterwards without a request.
TEST_F(DevEngineDownload, TheManifestsFilesAreFetchedAndChecked)
{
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

// The development manifest names the Engine 1.0 set: 65 files under "engine1/", each lying there with the
// manifest's size and digest, and the set identity is the SHA-256 of the lines "<name> <sha256>\n" in name
// order.
TEST_F(DevEngineDownload, TheManifestNamesTheEngine1SetAsItLies)
{
    ASSERT_EQ(engine->singleModels.size(), 65u);
    nurvo::Sha256 identity;
    std::string previous;
    for (const auto& model : engine->singleModels)
    {
        EXPECT_GT(model.name, previous);
        previous = model.name;
        const std::string line = model.name + " " + model.sha256 + "\n";
        identity.update(line.data(), line.size());
        const auto file = devEngine.getChildFile(juce::String(model.path));
        EXPECT_EQ(file.getSize(), model.size) << model.path;
        EXPECT_TRUE(nurvo::engine::checkModelFile(file, model, {})) << model.path;
    }
    EXPECT_EQ(engine->singleSet, identity.finish());
}

// With NURVO_MODELS_DIR at the development model store, the default Single mode's set is gathered without a
// request; on a fresh machine the same set comes from the server.
TEST_F(DevEngineDownload, TheEngine1SetIsFoundInTheStoreOrFetched)
{
    nurvo::testing::LoopbackServer server;
    for (const auto& model : engine->singleModels)
        server.serveFile("/nurvo-models/" + model.sha256 + "/" + model.name,
                         bytesOf(devEngine.getChildFile(juce::String(model.path))));
    const auto base = juce::String(server.base() + "/nurvo-models/");
    const auto expectSet = [&](const nurvo::engine::PreparedModels& prepared, const juce::File& user)
    {
        ASSERT_EQ(prepared.status, 0) << prepared.error;
        EXPECT_EQ(prepared.noteModel, user.getChildFile(juce::String(engine->singleSet)));
        for (const auto& model : engine->singleModels)
            EXPECT_TRUE(nurvo::engine::checkModelFile(prepared.noteModel.getChildFile(juce::String(model.name)),
                                                      model, {}))
                << model.name;
    };

    nurvo::engine::ModelPlaces store;
    store.custom = devEngine.getChildFile("models");
    store.user = temp / "store-user";
    nurvo::engine::DownloadCancel cancel;
    expectSet(nurvo::engine::prepareSingleModels(*engine, store, base, {}, cancel, {}, {}), store.user);
    EXPECT_TRUE(server.requests().empty());

    nurvo::engine::ModelPlaces fresh;
    fresh.user = temp / "fresh-user";
    nurvo::engine::DownloadCancel again;
    expectSet(nurvo::engine::prepareSingleModels(*engine, fresh, base, {}, again, {}, {}), fresh.user);
    EXPECT_EQ(server.requests().size(), 65u);
}

} // namespace
