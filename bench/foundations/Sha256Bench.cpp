// SHA-256 of one 1 GB file: our streaming hash (1 MiB reads, as the download check does) against the
// system's sha256sum on the same file in the same run. Ratio = sha256sum time / our time (≥ 0.8 is the goal).
#include "bench/common/BenchTimer.h"
#include "engine/analysis/Sha256.h"
#include "engine/analysis/Sha256Compression.h"
#include "testing/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

// Fills a temporary file with pseudo-random data, hashes it through hashFile with nurvo::Sha256
// and through systemHash with the sha256sum command, and prints both speeds. Both functions return
// the digest as text, so main compares two strings and exits with 1 when they differ.
std::string hashFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(1 << 20);
    nurvo::Sha256 hash;
    // A short last read ends the loop, but gcount() still gives its bytes, so they are hashed
    // first.
    while (in)
    {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        hash.update(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return hash.finish();
}

std::string systemHash(const std::filesystem::path& file)
{
    FILE* pipe = popen(("sha256sum '" + file.string() + "'").c_str(), "r");
    // Takes only the 64 hex digits and leaves the file name that follows. If popen fails, the
    // result is empty.
    char text[65] = {};
    const std::size_t got = pipe != nullptr ? std::fread(text, 1, 64, pipe) : 0;
    if (pipe != nullptr)
        pclose(pipe);
    return std::string(text, got);
}

} // namespace

int main()
{
    const auto folder = nurvo::testing::createScratchFolder("nurvo-sha256-bench-");
    const auto file = folder / "one-gigabyte.bin";
    {
        std::mt19937_64 generator(1);
        std::vector<std::uint64_t> block((1 << 20) / 8);
        for (auto& word : block)
            word = generator();
        // Closing at the end of this block flushes the file before either hash reads it.
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 1000; ++i)
        {
            // Changes a different word before each write, so successive blocks differ; with 131072
            // words and 1000 passes the index never wraps.
            block[static_cast<std::size_t>(i) % block.size()] ^= 0x9E3779B97F4A7C15ull;
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }

    std::string ours, theirs;
    const double systemSeconds = nurvo::bench::bestSeconds(3, [&] { theirs = systemHash(file); });
    const double ourSeconds = nurvo::bench::bestSeconds(3, [&] { ours = hashFile(file); });
    std::filesystem::remove_all(folder);

    std::printf("SHA instructions: %s; digests %s\n", nurvo::sha256::hasHardwareSupport() ? "used" : "absent",
                ours == theirs ? "equal" : "DIFFER");
    // 1000 blocks of 1048576 bytes are 1048.576 decimal megabytes.
    std::printf("throughput: ours %.0f MB/s, sha256sum %.0f MB/s\n", 1048.576 / ourSeconds,
                1048.576 / systemSeconds);
    nurvo::bench::report("nurvo::Sha256 1 GB file", ourSeconds, "sha256sum same file", systemSeconds);
    std::printf("speed relative to sha256sum: %.2fx (goal >= 0.8x)\n", systemSeconds / ourSeconds);
    return ours == theirs ? 0 : 1;
}
