// An engine file's download over loopback (the size of the Engine 1.0 set's largest file) through the
// product's fetch (HTTP stream, ".part" file, SHA-256 check, rename) and through the HTTP stream alone,
// each against a plain libcurl download of the same file from the same server in the same run, written to a
// file. Then the 65-file Engine 1.0 set of the development engine through downloadModels.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/Sha256.h"
#include "plugin/engine/EngineFiles.h"
#include "plugin/engine/HttpStream.h"
#include "plugin/engine/ModelDownload.h"
#include "plugin/engine/ModelFetch.h"
#include "plugin/engine/ModelStore.h"
#include "plugin/engine/tests/support/LoopbackServer.h"
#include "testing/ScratchFolder.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace nurvo;
using namespace nurvo::engine;

// Also the length streamOnly expects, so a served file of another size would make it throw.
constexpr std::size_t fileBytes = 47055499;
// Shared by all measurements, so every best time is picked from the same number of tries.
constexpr int repeats = 3;

// Fills whole 8-byte words from a fixed seed and leaves a remainder at zero: 47,055,499 bytes are
// 5,881,937 words and 3 zero bytes. Size and hash are the same in each run.
std::string randomBytes(std::size_t size)
{
    std::mt19937_64 random(7);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8)
    {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// Gives the hash that the server's path contains and that the downloaded files are checked
// against.
std::string sha256Of(const std::string& bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

// libcurl's write callback. It passes a size of 1, so the item count returned by fwrite is the
// byte count libcurl expects; a smaller one, as on a full disk, makes the transfer fail.
std::size_t toFile(char* data, std::size_t size, std::size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// The baseline: one easy transfer with libcurl's defaults, the body written to a file; `durable` also
// flushes the file to the disk before closing it, as the fetch does before its check and rename.
void plainCurl(const std::string& address, const std::string& path, bool durable = false)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &toFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    // The result is kept and judged at the end, so that the handle and the file are closed before
    // a failure throws.
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (durable)
    {
        // fflush has to come first: it hands the buffered bytes to the system, and fsync can write
        // out only what the system already has.
        std::fflush(file);
        ::fsync(::fileno(file));
    }
    std::fclose(file);
    if (code != CURLE_OK)
        throw std::runtime_error(std::string("plain libcurl download failed: ") + curl_easy_strerror(code));
}

// The product's stream read with the fetch's buffer size, the body written to a file.
void streamOnly(const std::string& address, const std::string& path)
{
    HttpStream stream(address, {});
    // Anything but a 200 reply throws here, before the output file is created.
    if (!stream.connect() || stream.statusCode() != 200)
        throw std::runtime_error("stream download failed");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::vector<char> buffer(static_cast<std::size_t>(DownloadOptions{}.chunkBytes));
    std::size_t total = 0;
    // A read of 0 ends the body. That alone does not tell a complete file from a connection closed
    // early, hence the count compared after the loop.
    while (const int got = stream.read(buffer.data(), static_cast<int>(buffer.size())))
    {
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), file);
        total += static_cast<std::size_t>(got);
    }
    std::fclose(file);
    if (total != fileBytes)
        throw std::runtime_error("stream download incomplete");
}

// Best of `repeats` downloads, each into the folder emptied first (outside the timing).
double intoEmptyFolder(const juce::File& folder, const std::function<void()>& download)
{
    double best = 1e300;
    for (int round = 0; round < repeats; ++round)
    {
        folder.deleteRecursively();
        // bestSeconds gets a single run per round because the folder must be emptied between runs
        // without being timed. The last round's files stay in place, and main reads the fetched
        // one afterwards.
        best = std::min(best, bench::bestSeconds(1, download));
    }
    return best;
}

// Megabytes of 1,000,000 bytes: 47,055,499 bytes in 0.1 s give 470.6 MB/s.
double megabytesPerSecond(double bytes, double seconds)
{
    return bytes / 1e6 / seconds;
}

} // namespace

// A failed download throws out of its measurement and nothing here catches it, so the program ends
// without printing figures for it.
int main()
{
    const testing::ScratchFolder work("nurvo-download-bench-");
    const std::string bytes = randomBytes(fileBytes);
    const ModelFile model{"selectors.bin", "selectors.bin", static_cast<std::int64_t>(bytes.size()), sha256Of(bytes)};
    testing::LoopbackServer server;
    // The file is served under its hash and name below "/m". fetch gets the base up to "/m"
    // together with the model, the other two downloads the full address, and all reach the same
    // bytes.
    server.serveFile("/m/" + model.sha256 + "/" + model.name, bytes);
    const std::string address = server.base() + "/m/" + model.sha256 + "/" + model.name;
    const std::string plainPath = (work.path() / "plain.bin").string();

    const juce::File downloads(juce::String((work.path() / "fetched").string()));
    const double fetchSeconds = intoEmptyFolder(downloads, [&] {
        DownloadCancel cancel;
        std::string error;
        if (fetch(model, juce::String(server.base() + "/m"), downloads, 0, model.size, {}, cancel, {}, error)
            != Step::Done)
            throw std::runtime_error("fetch failed: " + error);
    });
    // The fetch puts the file in a folder named after its hash. This is the copy left by the last
    // timed round.
    const juce::File fetched = downloads.getChildFile(juce::String(model.sha256)).getChildFile("selectors.bin");
    // Times the hash check alone, to show how much of the fetch it accounts for.
    const double checkSeconds = bench::bestSeconds(repeats, [&] {
        if (sha256OfFile(fetched, {}) != model.sha256)
            throw std::runtime_error("the fetched file does not check out");
    });
    const double streamSeconds =
        bench::bestSeconds(repeats, [&] { streamOnly(address, (work.path() / "stream.bin").string()); });
    // Overwrites one file in each round and includes neither fsync nor a check, so it is the lower
    // bound the fetch is held against.
    const double plainSeconds = bench::bestSeconds(repeats, [&] { plainCurl(address, plainPath); });
    const juce::File plainFile{juce::String(plainPath)};
    // Does the durable work of the fetch with plain means, so the ratio against it leaves mainly
    // the product's own stream, the ".part" file and the rename.
    const double checkedSeconds = bench::bestSeconds(repeats, [&] {
        plainCurl(address, plainPath, true);
        if (sha256OfFile(plainFile, {}) != model.sha256)
            throw std::runtime_error("the plain download does not check out");
    });

    const auto size = static_cast<double>(fileBytes);
    std::printf("%.1f MB over loopback, best of %d\n", size / 1e6, repeats);
    std::printf("  fetch (stream, .part file, SHA-256, rename): %8.1f MB/s\n", megabytesPerSecond(size, fetchSeconds));
    std::printf("  HTTP stream to a file:                       %8.1f MB/s\n", megabytesPerSecond(size, streamSeconds));
    std::printf("  plain libcurl to a file (baseline):          %8.1f MB/s\n", megabytesPerSecond(size, plainSeconds));
    std::printf("  plain libcurl, fsync, SHA-256 (baseline):    %8.1f MB/s\n", megabytesPerSecond(size, checkedSeconds));
    std::printf("  of the fetch: the SHA-256 check of the file %.1f ms\n", checkSeconds * 1e3);
    bench::report("fetch", fetchSeconds, "plain libcurl", plainSeconds);
    bench::report("fetch", fetchSeconds, "plain libcurl, fsync, SHA-256", checkedSeconds);
    bench::report("HTTP stream", streamSeconds, "plain libcurl", plainSeconds);

    // The development engine's Engine 1.0 set, as a fresh install fetches it.
    const juce::File devEngine(NURVO_DEV_ENGINE_DIR);
    const auto engine = readEngine(devEngine);
    // The engine is tested before its list is read. An engine without the set ends the program
    // with 0, as the figures above are already printed.
    if (!engine || engine->singleModels.empty())
    {
        std::printf("the development engine has no Engine 1.0 set in %s\n", NURVO_DEV_ENGINE_DIR);
        return 0;
    }
    testing::LoopbackServer setServer;
    double setBytes = 0.0;
    for (const auto& file : engine->singleModels)
    {
        // Each file is loaded into the server's memory before the timing, so reading the engine
        // folder is not part of the set's figure.
        juce::MemoryBlock block;
        devEngine.getChildFile(juce::String(file.path)).loadFileAsData(block);
        setServer.serveFile("/m/" + file.sha256 + "/" + file.name,
                            std::string(static_cast<const char*>(block.getData()), block.getSize()));
        // Counts the bytes really loaded, so the rate printed at the end refers to what the server
        // hands out.
        setBytes += static_cast<double>(block.getSize());
    }
    const juce::File setFolder(juce::String((work.path() / "set").string()));
    // The set's folder is removed before each round; files left from the round before would
    // otherwise be there when downloadModels starts.
    const double setSeconds = intoEmptyFolder(setFolder, [&] {
        DownloadCancel cancel;
        const auto result =
            downloadModels(engine->singleModels, juce::String(setServer.base() + "/m"), setFolder, {}, cancel, {});
        // A status of 0 means success; any other value carries its reason in error.
        if (result.status != 0)
            throw std::runtime_error("set download failed: " + result.error);
    });
    std::printf("Engine 1.0 set, %zu files, %.1f MB: %.3f s, %.1f MB/s\n", engine->singleModels.size(),
                setBytes / 1e6, setSeconds, megabytesPerSecond(setBytes, setSeconds));
    return 0;
}
