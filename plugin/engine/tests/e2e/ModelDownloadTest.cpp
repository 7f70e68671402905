/*
 * Checks how prepareModels() finds, fetches and shares the engine's model file, using a local
 * server and temporary folders. The fixture describes an engine with one file of fixed bytes, and
 * each test arranges disk, server or locks, runs the preparation and compares status, message and
 * the number of requests. Status 0 means the files are ready, 1 a cancel and 2 a failure. The
 * tests about waiting use progress reports as signals: a second report shows that a job is
 * waiting, and the test then cancels it or opens the gate that holds back the server's reply.
 */
#include "plugin/engine/ModelDownload.h"
#include "plugin/engine/ModelFetch.h"

#include "engine/analysis/Sha256.h"
#include "platform/InterProcessLock.h"
#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

extern char** environ;

namespace
{

using nurvo::engine::EngineFiles;
using nurvo::engine::ModelFile;
using nurvo::engine::ModelPlaces;
using nurvo::testing::LoopbackServer;

// The result is used twice: as the checksum in the manifest and as the folder name in addresses
// and on disk.
std::string sha256Of(const std::string& bytes)
{
    nurvo::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

// The model of these tests: fixed bytes, so that a helper process can rebuild it from nothing.
std::string modelBytes()
{
    // The C++ standard fixes this generator's output for a given seed, so each process gets the
    // same bytes and thus the same hash. The raw output is masked because distributions may differ
    // between libraries.
    std::mt19937 random(7);
    std::string bytes(200000, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xff);
    return bytes;
}

// Lists the stems model alone, with its true size and hash. The note folder is named but has no
// file in the list, so one download completes the engine.
EngineFiles manifestFor(const juce::File& engineFolder, const std::string& bytes)
{
    EngineFiles engine;
    engine.folder = engineFolder;
    engine.stemsModel = engineFolder.getChildFile("stems.onnx");
    engine.noteFolder = engineFolder.getChildFile("note");
    engine.files.push_back(
        ModelFile{"stems.onnx", "stems.onnx", static_cast<std::int64_t>(bytes.size()), sha256Of(bytes)});
    return engine;
}

// Has to match the address prepareModels() forms from the base: hash, then file name. The hash is
// read at the call, so a route set earlier does not follow a later change of the manifest.
std::string modelPath(const EngineFiles& engine)
{
    return "/nurvo-models/" + engine.files[0].sha256 + "/stems.onnx";
}

// Holds the server's replies back until the test opens it.
class ReplyGate
{
  public:
    // The gate stays open once opened, so opening it before anyone waits is fine.
    void open()
    {
        std::lock_guard lock(mutex);
        isOpen = true;
        changed.notify_all();
    }

    void waitUntilOpen()
    {
        std::unique_lock lock(mutex);
        // The condition covers both a gate that is already open and a wake-up without cause.
        changed.wait(lock, [&] { return isOpen; });
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
};

struct DownloadTest : ::testing::Test
{
    // The helper process inherits this variable through its environment, so both processes work
    // with the same runtime folder.
    DownloadTest() : runtime("XDG_RUNTIME_DIR", (temp / "run").getFullPathName().toRawUTF8())
    {
        (temp / "run").createDirectory();
        places.user = temp / "user";
        places.machine = {temp / "machine"};
        engine = manifestFor(temp / "engine", bytes);
        options.connectTimeoutMs = 2000;
    }

    nurvo::engine::PreparedModels prepare(const nurvo::engine::DownloadProgress& progress = {})
    {
        // Each call shares the fixture's cancel object. A job that must be independent of it calls
        // prepareModels() directly.
        return nurvo::engine::prepareModels(engine, places, juce::String(server.base() + "/nurvo-models"),
                                            progress, cancel, {}, options);
    }

    // The model file is served once the gate opens.
    void serveModelBehind(ReplyGate& gate)
    {
        // The route keeps a pointer, so the gate must outlive the requests it holds. Tests wait
        // for the request while the gate is shut, so a request has to count as received before its
        // reply is sent.
        server.route(
            modelPath(engine),
            [this, held = &gate](const LoopbackServer::Request& request, LoopbackServer::Reply& reply)
            {
                held->waitUntilOpen();
                reply.sendFile(bytes, request);
            });
    }

    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment runtime;
    LoopbackServer server;
    std::string bytes = modelBytes();
    ModelPlaces places;
    EngineFiles engine;
    nurvo::engine::DownloadOptions options;
    nurvo::engine::DownloadCancel cancel;
};

// Puts a copy with the right size and hash into the engine folder itself; the result must name
// that copy, not one in the user place.
TEST_F(DownloadTest, FilesInPlaceNeedNoLockNoProgressAndNoNetwork)
{
    const auto installed = engine.folder.getChildFile("stems.onnx");
    ASSERT_TRUE(installed.getParentDirectory().createDirectory());
    ASSERT_TRUE(installed.replaceWithData(bytes.data(), bytes.size()));
    nurvo::platform::InterProcessLock holder(nurvo::engine::modelDownloadLockName);
    ASSERT_TRUE(holder.tryEnter()); // a held lock would make the preparation wait if it took it

    int calls = 0;
    const auto result = prepare([&](std::int64_t, std::int64_t) { ++calls; });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stemsModel, installed);
    EXPECT_EQ(result.noteModel, engine.noteFolder);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, MissingFilesAreFetchedIntoTheUserPlace)
{
    server.serveFile(modelPath(engine), bytes);
    const auto result = prepare();
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.stemsModel, places.user.getChildFile(engine.files[0].sha256).getChildFile("stems.onnx"));
    EXPECT_EQ(server.requests().size(), 1u);

    // The new hash makes the copy just downloaded useless, so a fetch is needed again, now without
    // a user folder. The machine place is still set, which shows that it does not serve as a place
    // to save in.
    places.user = juce::File();
    engine.files[0].sha256 = std::string(64, 'a');
    const auto nowhere = prepare();
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.error, "Nurvo could not download its engine: there is no folder to save it in.");
}

TEST_F(DownloadTest, ADamagedCopyThatCannotBeFetchedAgainIsNamedAsDamaged)
{
    const auto damaged = places.user.getChildFile(engine.files[0].sha256).getChildFile("stems.onnx");
    ASSERT_TRUE(damaged.getParentDirectory().createDirectory());
    std::string cut = bytes;
    // One changed byte in the middle leaves the size right, so it takes the hash to notice the
    // damage.
    cut[cut.size() / 2] ^= 0x5a;
    ASSERT_TRUE(damaged.replaceWithData(cut.data(), cut.size()));
    const auto result = prepare(); // the server has nothing to send
    EXPECT_EQ(result.status, 2);
    // Searching backwards from position 0 tests for a prefix; the status number after it is left
    // open.
    EXPECT_EQ(result.error.rfind("Nurvo could not download its engine: the model file " +
                                     damaged.getFullPathName().toStdString() +
                                     " is damaged, and fetching it again failed: the server answered HTTP ",
                                 0),
              0u)
        << result.error;

    // Without a damaged copy the sentence is the fetch's own.
    ASSERT_TRUE(damaged.deleteFile());
    const auto missing = prepare();
    EXPECT_EQ(missing.error.rfind("Nurvo could not download its engine: the server answered HTTP ", 0), 0u)
        << missing.error;
}

TEST_F(DownloadTest, FreeSpaceMustCoverTheMissingBytesAndSixtyFourMebibytes)
{
    server.serveFile(modelPath(engine), bytes);
    // Only what is still missing counts: 200000 - 50000 + 67108864 = 67258864 bytes, the last term
    // being 64 MiB.
    const std::int64_t needed = static_cast<std::int64_t>(bytes.size()) - 50000 + 67108864;
    const auto part = places.user.getChildFile(engine.files[0].sha256).getChildFile("stems.onnx.part");
    ASSERT_TRUE(part.getParentDirectory().createDirectory());
    // These are the model's true first bytes, so the resumed file can pass its hash check.
    ASSERT_TRUE(part.replaceWithData(bytes.data(), 50000));

    // One byte too few must be refused before any request is made; the exact amount must pass. The
    // callback reads this variable by reference, so the later assignment changes its answer.
    std::int64_t reported = needed - 1;
    options.freeSpace = [&](const juce::File&) { return reported; };
    auto result = prepare();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.error, "Nurvo could not download its engine: free some disk space and press Try Again.");
    EXPECT_TRUE(server.requests().empty());

    reported = needed;
    result = prepare();
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(server.requests().at(0).range, "bytes=50000-");
}

// The lock stays held until the test ends, so the job returns at all only because the cancel ended its wait.
TEST_F(DownloadTest, ACancelWhileWaitingForTheMachineLockEndsTheWait)
{
    nurvo::platform::InterProcessLock holder(nurvo::engine::modelDownloadLockName);
    ASSERT_TRUE(holder.tryEnter());

    std::promise<void> waiting;
    int calls = 0;
    auto job = std::async(
        std::launch::async,
        [&]
        {
            return prepare(
                [&](std::int64_t done, std::int64_t total)
                {
                    EXPECT_EQ(done, 0);
                    EXPECT_EQ(total, static_cast<std::int64_t>(bytes.size()));
                    // Tested for equality because a promise may be set just once, while the wait
                    // can go on reporting.
                    if (++calls == 2) // the first report announces the batch, the second comes from the wait
                        waiting.set_value();
                });
        });
    // Cancelling before this point could end the job ahead of the wait that is under test.
    waiting.get_future().wait();
    cancel.cancel();
    const auto result = job.get();
    // A cancel has its own status and leaves the message empty, since nothing went wrong.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.error.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, ASecondJobOfTheProcessWaitsAndDownloadsNothing)
{
    ReplyGate gate;
    serveModelBehind(gate);
    auto first = std::async(std::launch::async, [&] { return prepare(); });
    server.waitForRequests(1); // the first job holds both locks now

    nurvo::engine::DownloadCancel secondCancel;
    int calls = 0;
    // Has its own cancel object, as a separate job would. It runs on this thread while the first
    // job is stuck behind the gate, which opens only through the second job's reports.
    const auto second = nurvo::engine::prepareModels(
        engine, places, juce::String(server.base() + "/nurvo-models"),
        [&](std::int64_t done, std::int64_t total)
        {
            EXPECT_LE(done, total);
            if (++calls == 2) // reported from the wait for the process's download mutex
                gate.open();
        },
        secondCancel, {}, options);
    EXPECT_EQ(first.get().status, 0);
    ASSERT_EQ(second.status, 0) << second.error;
    EXPECT_GE(calls, 2);
    // One request for two jobs: the second found the file the first had saved.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Run as a separate process by the next test: downloads the model with the environment's settings.
TEST(DownloadLockHelper, DownloadInChildProcess)
{
    const char* base = std::getenv("NURVO_TEST_DOWNLOAD_BASE");
    // In an ordinary run the variable is not set, and the test skips itself.
    if (base == nullptr)
        GTEST_SKIP() << "runs only as the helper process of another test";
    // Rebuilding the same bytes gives the same hash, and so the address the parent's server has a
    // route for.
    const auto bytes = modelBytes();
    ModelPlaces places;
    places.user = juce::File(std::getenv("NURVO_TEST_DOWNLOAD_USER"));
    auto engine = manifestFor(juce::File(std::getenv("NURVO_TEST_DOWNLOAD_ENGINE")), bytes);
    nurvo::engine::DownloadCancel cancel;
    const auto result = nurvo::engine::prepareModels(engine, places, base, {}, cancel, {}, {});
    ASSERT_EQ(result.status, 0) << result.error;
}

TEST_F(DownloadTest, AProcessWaitingForAnotherProcessDownloadsNothing)
{
    // The helper's transfer is held back until this process is seen waiting for the machine lock.
    ReplyGate gate;
    serveModelBehind(gate);

    const auto base = server.base() + "/nurvo-models";
    ::setenv("NURVO_TEST_DOWNLOAD_BASE", base.c_str(), 1);
    ::setenv("NURVO_TEST_DOWNLOAD_USER", places.user.getFullPathName().toRawUTF8(), 1);
    ::setenv("NURVO_TEST_DOWNLOAD_ENGINE", engine.folder.getFullPathName().toRawUTF8(), 1);
    // Keeps the path alive in a variable, because argv[0] points into its text until the process
    // has been started.
    const auto program = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    std::string filter = "--gtest_filter=DownloadLockHelper.DownloadInChildProcess";
    char* argv[] = {const_cast<char*>(program.toRawUTF8()), filter.data(), nullptr};
    pid_t child = 0;
    // The child gets this process's environment with the variables set above. The base address is
    // removed afterwards, so the helper test still skips itself when it runs in this process.
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
    ::unsetenv("NURVO_TEST_DOWNLOAD_BASE");

    server.waitForRequests(1); // the helper holds the machine lock now
    int calls = 0;
    const auto result = prepare(
        [&](std::int64_t, std::int64_t)
        {
            // The second report shows that this process is waiting, so the helper may now finish
            // its transfer.
            if (++calls == 2)
                gate.open();
        });
    int status = 0;
    // Collects the helper. A failed check inside it shows up here as an exit status other than 0;
    // a crash shows up as no normal exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_GE(calls, 2);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(result.stemsModel, places.user.getChildFile(engine.files[0].sha256).getChildFile("stems.onnx"));
}

} // namespace
