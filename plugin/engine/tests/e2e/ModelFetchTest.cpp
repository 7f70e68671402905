/*
 * Checks fetch(), which brings one model file from a server into a folder named after its hash.
 * The bytes first go into a .part file, which takes the final name once size and SHA-256 fit the
 * manifest; a part left behind is continued with a range request. The fixture makes fresh random
 * content for each test, and a test sets up routes, calls run() and then compares the returned
 * step, the exact message, the files on disk and the requests the server saw.
 */
#include "plugin/engine/ModelFetch.h"
#include "plugin/engine/ModelDownload.h"

#include "engine/analysis/Sha256.h"
#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

namespace
{

using nurvo::engine::ModelFile;
using nurvo::engine::Step;
using nurvo::testing::LoopbackServer;

std::string sha256Of(const std::string& bytes)
{
    nurvo::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

// The same size and seed give the same bytes, so the printed seed is enough to repeat a failed
// run.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xff);
    return bytes;
}

// Ends without punctuation because messages continue it in two ways, with a colon and a cause or
// with a full stop.
const std::string failurePrefix = "Nurvo could not download its engine";

struct FetchTest : ::testing::Test
{
    FetchTest()
    {
        const unsigned seed = std::random_device{}();
        std::printf("model bytes seed %u\n", seed);
        bytes = randomBytes(300000, seed);
        model =
            ModelFile{"stems.onnx", "stems.onnx", static_cast<std::int64_t>(bytes.size()), sha256Of(bytes)};
        options.connectTimeoutMs = 1000;
        options.chunkBytes = 8192;
    }

    std::string modelPath(const std::string& base = "/nurvo-models") const
    {
        // The base can differ per call, so that one test can have several routes for the same
        // model.
        return base + "/" + model.sha256 + "/" + model.name;
    }

    Step run(const std::string& basePath = "/nurvo-models")
    {
        // Clears the message of an earlier run, so what a test reads afterwards comes from this
        // one.
        error.clear();
        return nurvo::engine::fetch(model, juce::String(server.base() + basePath), downloads, 0, model.size,
                                    {}, cancel, options, error);
    }

    // Both paths spell out the file name instead of using model.name, so they stay the same when a
    // test changes the name.
    juce::File finalFile() const { return downloads.getChildFile(model.sha256).getChildFile("stems.onnx"); }
    juce::File partFile() const
    {
        return downloads.getChildFile(model.sha256).getChildFile("stems.onnx.part");
    }

    nurvo::testing::TempFolder temp;
    juce::File downloads = temp / "models";
    LoopbackServer server;
    std::string bytes;
    ModelFile model;
    nurvo::engine::DownloadOptions options;
    nurvo::engine::DownloadCancel cancel;
    std::string error;
};

TEST_F(FetchTest, DownloadsChecksAndPlacesTheFileInAPrivateFolder)
{
    server.serveFile(modelPath(), bytes);
    ASSERT_EQ(run(), Step::Done) << error;
    EXPECT_TRUE(error.empty());
    juce::MemoryBlock stored;
    ASSERT_TRUE(finalFile().loadFileAsData(stored));
    EXPECT_EQ(std::string(static_cast<const char*>(stored.getData()), stored.getSize()), bytes);
    EXPECT_FALSE(partFile().exists());
    struct stat info
    {
    };
    // Looks at the folder named after the hash. The mask removes the file type bits, leaving the
    // permissions: full access for the owner and none for others.
    ASSERT_EQ(::stat(finalFile().getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // With no part file on disk, the request asks for the whole file.
    EXPECT_TRUE(server.requests().at(0).range.empty());
}

TEST_F(FetchTest, ACutTransferResumesWithARangeRequestAndVerifies)
{
    int calls = 0;
    // The first reply breaks off after 123457 bytes; -1 sends all that was asked for. The second
    // request therefore brings the remaining 176543 bytes.
    server.route(modelPath(), [&](const LoopbackServer::Request& request, LoopbackServer::Reply& reply)
                 { reply.sendFile(bytes, request, ++calls == 1 ? 123457 : -1); });
    ASSERT_EQ(run(), Step::Failed);
    EXPECT_EQ(error,
              failurePrefix +
                  ": the connection was interrupted. Check the internet connection, then press Try Again.");
    EXPECT_EQ(partFile().getSize(), 123457);

    ASSERT_EQ(run(), Step::Done) << error;
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].range, "bytes=123457-");
    juce::MemoryBlock stored;
    ASSERT_TRUE(finalFile().loadFileAsData(stored));
    EXPECT_EQ(std::string(static_cast<const char*>(stored.getData()), stored.getSize()), bytes);
}

TEST_F(FetchTest, AResumeAnsweredWholeStartsOver)
{
    ASSERT_TRUE(partFile().getParentDirectory().createDirectory());
    // These bytes do not belong to the model. If any of them survived, the hash would not match,
    // so Done proves that a 200 reply replaces the part instead of being appended to it.
    ASSERT_TRUE(partFile().replaceWithText(std::string(5000, 'x')));
    server.route(modelPath(), [&](const LoopbackServer::Request&, LoopbackServer::Reply& reply)
                 { reply.send(200, {}, bytes); });
    ASSERT_EQ(run(), Step::Done) << error;
    EXPECT_EQ(server.requests().at(0).range, "bytes=5000-");
    EXPECT_EQ(finalFile().getSize(), model.size);
}

TEST_F(FetchTest, AFlippedByteDeletesThePartFile)
{
    auto damaged = bytes;
    // Flips a single bit and keeps the size, so the hash alone can tell. The part has to go,
    // because continuing from it would keep the wrong byte.
    damaged[150000] = static_cast<char>(damaged[150000] ^ 0x01);
    server.serveFile(modelPath(), damaged);
    ASSERT_EQ(run(), Step::Failed);
    EXPECT_EQ(error,
              failurePrefix + ": a file arrived damaged (its SHA-256 does not match). Press Try Again.");
    EXPECT_FALSE(partFile().exists());
    EXPECT_FALSE(finalFile().exists());
}

// Exactly `count` redirects, relative and absolute in turn, from the model's address under /name to the file.
void chain(LoopbackServer& server, const std::string& name, int count, const std::string& from,
           const std::string& target)
{
    std::string current = from;
    for (int hop = 1; hop <= count; ++hop)
    {
        // The last hop leads to the target, the others to numbered stops. A count of 5 gives the
        // start, hop1 to hop4 and then the target.
        const auto next = hop == count ? target : "/" + name + "/hop" + std::to_string(hop);
        // Even hops name the full address and odd ones just the path, so both forms are followed
        // within one chain.
        const auto location = hop % 2 == 0 ? server.base() + next : next;
        // Cycles through the redirect codes: hop 1 answers 302, hop 4 answers 308, hop 5 answers
        // 301 and hop 6 is back at 302.
        const int status = std::vector<int>{301, 302, 303, 307, 308}[static_cast<std::size_t>(hop % 5)];
        server.route(current,
                     [location, status](const LoopbackServer::Request&, LoopbackServer::Reply& reply) {
                         // The spaces around the address check that the header value is trimmed
                         // before use.
                         reply.send(status, {{"Location", "  " + location + " "}}, "");
                     });
        current = next;
    }
}

TEST_F(FetchTest, FiveRedirectsAreFollowedAndASixthIsNot)
{
    server.serveFile(modelPath(), bytes);
    chain(server, "five", 5, modelPath("/five"), modelPath());
    chain(server, "six", 6, modelPath("/six"), modelPath());

    // Runs first, so the request count starts from zero: the start and five followed hops make 6,
    // and the redirect in the sixth reply is not followed.
    ASSERT_EQ(run("/six"), Step::Failed);
    EXPECT_EQ(error, failurePrefix +
                         ": the server sent it to an address Nurvo does not follow. Please try again later.");
    EXPECT_EQ(server.requests().size(), 6u);

    ASSERT_EQ(run("/five"), Step::Done) << error;
    EXPECT_EQ(finalFile().getSize(), model.size);
}

TEST_F(FetchTest, FailuresOfTheServerGiveTheirSentences)
{
    // One server failure. A null handler means no route at all, which gives the 404. `partBytes`
    // is how much of the model lies on disk beforehand, and `partKept` whether a part file must
    // remain.
    struct Case
    {
        const char* label;
        LoopbackServer::Handler handler;
        std::int64_t partBytes;
        std::string sentence;
        bool partKept;
    };
    const auto length = std::to_string(bytes.size());
    const std::vector<Case> cases = {
        {"404", nullptr, 0, failurePrefix + ": the server answered HTTP 404. Please try again later.", false},
        {"304", [](auto&, auto& reply) { reply.send(304, {}, ""); }, 0,
         failurePrefix + ": the server answered HTTP 304. Please try again later.", false},
        {"wrong Content-Range",
         [&](auto&, auto& reply)
         {
             // The request asked for bytes from 1000 on, but this reply starts at 0. Adding it to
             // the part would spoil the file; the part itself is still good and stays.
             reply.send(206,
                        {{"Content-Range", "bytes 0-" + std::to_string(bytes.size() - 1) + "/" + length}},
                        bytes);
         },
         1000, failurePrefix + ": the server sent the wrong part of a file. Press Try Again.", true},
        {"whole length differs",
         [&](auto&, auto& reply)
         {
             // The range starts where it should, but the stated whole length is 300001 instead of
             // 300000, so this is another file.
             reply.send(206,
                        {{"Content-Range", "bytes 1000-" + length + "/" + std::to_string(bytes.size() + 1)}},
                        bytes.substr(1000));
         },
         1000,
         failurePrefix + ": the server sent something else than the engine file. Check the internet "
                         "connection, then press Try Again.",
         true},
        {"Content-Length differs", [&](auto&, auto& reply) { reply.send(200, {}, bytes + "x"); }, 0,
         failurePrefix + ": the server sent something else than the engine file. Check the internet "
                         "connection, then press Try Again.",
         false},
        {"206 without a range asked",
         [&](auto&, auto& reply) {
             // No part exists in this case, so no range was asked for and a partial reply is not
             // acceptable.
             reply.send(206, {{"Content-Range", "bytes 0-1/" + length}}, "ab");
         },
         0, failurePrefix + ": the server answered HTTP 206. Please try again later.", false},
        {"redirect to another scheme",
         [](auto&, auto& reply) {
             reply.send(302, {{"Location", "ftp://127.0.0.1/x"}}, "");
         },
         0,
         failurePrefix + ": the server sent it to an address Nurvo does not follow. Please try again later.",
         false},
        {"stall after the headers",
         [&](auto&, auto& reply) {
             // Sends 20000 of the promised 300000 bytes and then goes silent. What arrived is kept
             // for a later resume, unlike in the next case, where no header came and no part file
             // appears.
             reply.stallAfter("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n",
                              bytes.substr(0, 20000));
         },
         0,
         failurePrefix +
             ": the connection was interrupted. Check the internet connection, then press Try Again.",
         true},
        {"stall before the headers", [&](auto&, auto& reply) { reply.stallAfter("", ""); }, 0,
         failurePrefix + ". Check the internet connection, then press Try Again.", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The index comes from the element's distance to the start of the vector, which needs `c`
        // to be a reference. It gives each case its own address, /case-0 to /case-8.
        const auto base = std::string("/case-") + std::to_string(&c - cases.data());
        if (c.handler)
            server.route(modelPath(base), c.handler);
        partFile().getParentDirectory().createDirectory();
        // Removes what the case before left, so that partKept and the absence of the final file
        // speak for this case alone.
        partFile().deleteFile();
        finalFile().deleteFile();
        if (c.partBytes > 0)
        {
            ASSERT_TRUE(partFile().replaceWithData(bytes.data(), static_cast<std::size_t>(c.partBytes)));
        }
        EXPECT_EQ(run(base), Step::Failed);
        EXPECT_EQ(error, c.sentence);
        EXPECT_EQ(partFile().existsAsFile(), c.partKept);
        EXPECT_FALSE(finalFile().exists());
    }
}

TEST_F(FetchTest, BytesBeyondTheManifestSizeAreNeverWritten)
{
    // An encoded answer is not held to its Content-Length; the file still stops at the manifest's size.
    server.route(modelPath(),
                 [&](const LoopbackServer::Request&, LoopbackServer::Reply& reply) {
                     // The reply is 1048576 bytes longer than the model. Done means the first
                     // 300000 were stored just as they arrived, since the hash would not match
                     // otherwise.
                     reply.send(200, {{"Content-Encoding", "gzip"}}, bytes + std::string(1 << 20, 'z'));
                 });
    ASSERT_EQ(run(), Step::Done) << error;
    EXPECT_EQ(finalFile().getSize(), model.size);
}

TEST_F(FetchTest, ACancelledDownloadReportsNoErrorAndKeepsThePart)
{
    server.serveFile(modelPath(), bytes);
    error = "untouched";
    // The first report comes once the transfer file is open, before any body byte is read.
    nurvo::engine::DownloadProgress progress = [&](std::int64_t, std::int64_t) { cancel.cancel(); };
    options.chunkBytes = 4096;
    std::string sentence = "untouched";
    // Calls fetch() directly, because run() passes no progress callback.
    EXPECT_EQ(nurvo::engine::fetch(model, juce::String(server.base() + "/nurvo-models"), downloads, 0,
                                   model.size, progress, cancel, options, sentence),
              Step::Cancelled);
    // A cancel must leave the caller's message as it was, not even clearing it.
    EXPECT_EQ(sentence, "untouched");
    EXPECT_TRUE(partFile().existsAsFile());
    // Shorter than the model, so the cancel took effect before the transfer was complete.
    EXPECT_LT(partFile().getSize(), model.size);
    EXPECT_FALSE(finalFile().exists());
}

TEST_F(FetchTest, AModelWhoseNameWouldLeaveItsFolderIsRefused)
{
    // From the folder named after the hash, this name would lead one level up into `downloads`,
    // which is where the last check looks.
    model.name = "../escape.onnx";
    EXPECT_EQ(run(), Step::Failed);
    EXPECT_TRUE(error.rfind(failurePrefix + ": it could not be saved in ", 0) == 0) << error;
    // The name is refused before the server is asked for anything.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(downloads.getChildFile("escape.onnx").exists());
}

} // namespace

namespace
{

TEST(FetchWithoutServer, ARefusedConnectionGivesTheConnectionSentence)
{
    nurvo::testing::TempFolder temp;
    // Bind a port and close it again, so nothing listens there.
    int port = 0;
    {
        nurvo::testing::LoopbackServer closed;
        // The base address ends in a colon and the port, so the text after the last colon is the
        // number. The server is destroyed at the end of this block, which frees the port.
        port = std::stoi(closed.base().substr(closed.base().rfind(':') + 1));
    }
    // Size and hash are made up; no byte arrives to be compared with them.
    const ModelFile model{"stems.onnx", "stems.onnx", 10, std::string(64, 'a')};
    nurvo::engine::DownloadCancel cancel;
    std::string error;
    EXPECT_EQ(nurvo::engine::fetch(model,
                                   juce::String("http://127.0.0.1:" + std::to_string(port) + "/nurvo-models"),
                                   temp / "models", 0, 10, {}, cancel, {}, error),
              Step::Failed);
    EXPECT_EQ(error,
              "Nurvo could not download its engine. Check the internet connection, then press Try Again.");
    // A connection that fails must leave nothing on disk, not even the download folder.
    EXPECT_FALSE((temp / "models").exists());
}

} // namespace
