// Engine 1.0 Single analyses through the built nurvo-worker, as the plug-in starts it (CPU provider, the
// development set), against baselines measured in the same run:
//  1. 60 s of music on 1 and 8 threads: wall time against the audio's length, and against the bare work of
//     the passes the analysis ran (the harmonic features and plain runtime runs of the same models on the same
//     tiles, at the same thread count): the rest is what the flow, the driver and the decision stages add
//     (goal: at most 20 % more); and 8 threads against 1.
//  2. the peak resident memory of a 20-minute run (goal: at most 2.5 GB), against the size of the maps of one
//     acoustic pass.
// Which extra passes ran is read from the progress of the same analysis made in this process: each pass
// reports its own part of the range.
#include "bench/common/BenchTimer.h"
#include "bench/common/ChildRun.h"
#include "bench/engine1/BareChain.h"
#include "bench/engine1/Engine1Passes.h"
#include "engine1/Engine1Run.h"
#include "testing/ScratchFolder.h"
#include "worker/Wav.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace nurvo;
using namespace nurvo::engine1;

const fs::path setFolder = fs::path(NURVO_BINARY_DIR) / "dev-engine" / "engine1";
const std::string worker = std::string(NURVO_BINARY_DIR) + "/bin/nurvo-worker";
constexpr double rate = 44100.0;

// A tone every 0.5 s, stepping by fourths through two octaves, after 0.25 s of silence (so the opening pass,
// which only a loud start asks for, stays out of both sides).
std::vector<float> music(double seconds)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> audio(n, 0.0f);
    for (std::size_t i = static_cast<std::size_t>(0.25 * rate); i < n; ++i)
    {
        const double time = static_cast<double>(i) / rate - 0.25;
        const double note = std::floor(time / 0.5);
        const double frequency = 220.0 * std::pow(2.0, std::fmod(note * 5.0, 24.0) / 12.0);
        const double t = time - note * 0.5;
        const double envelope = std::min(1.0, t / 0.03) * std::exp(-3.0 * t);
        audio[i] = static_cast<float>(0.4 * envelope * std::sin(2.0 * std::numbers::pi * frequency * time));
    }
    return audio;
}

std::string writeInput(const fs::path& folder, const char* name, double seconds)
{
    const auto audio = music(seconds);
    const fs::path path = folder / name;
    writeWav(path, static_cast<std::int32_t>(rate), {audio.data(), audio.data()}, audio.size());
    return path.string();
}

bench::ChildRun runWorker(const std::string& input, const fs::path& folder, int threads)
{
    return bench::runQuietly({worker, "--in", input, "--out", (folder / "out.nurvoan").string(), "--note-model",
                              setFolder.string(), "--threads", std::to_string(threads), "--single", "--engine1",
                              "--engine1-provider", "cpu"});
}

} // namespace

int main()
{
    const testing::ScratchFolder work("nurvo-engine1-bench-");
    const double seconds = 60.0;
    const std::string input = writeInput(work.path(), "minute.wav", seconds);
    const auto audio = music(seconds);
    const Waveform waveform = makeWaveform({audio.data()}, audio.size(), static_cast<std::int32_t>(rate));

    const bench::Engine1Passes passes = bench::engine1Passes(setFolder, waveform);
    bench::printPasses(passes);

    bool met = true;
    double oneThreadWall = 0.0;
    for (const int threads : {1, 8})
    {
        double wall = 1e300;
        for (int round = 0; round < 2; ++round)
        {
            const auto run = runWorker(input, work.path(), threads);
            if (run.exitCode != 0)
            {
                std::printf("nurvo-worker failed with exit code %d\n", run.exitCode);
                return 1;
            }
            wall = std::min(wall, run.seconds);
        }
        double features = 0.0;
        double bare = 1e300;
        for (int round = 0; round < 2; ++round)
        {
            double roundFeatures = 0.0;
            bench::BareChain chain(setFolder, threads);
            const double roundBare = bench::bareEngine1Work(chain, waveform, passes, roundFeatures);
            if (roundBare < bare)
            {
                bare = roundBare;
                features = roundFeatures;
            }
        }
        char name[64];
        std::snprintf(name, sizeof name, "nurvo-worker 60 s, %d thread%s", threads, threads == 1 ? "" : "s");
        std::printf("%s: wall %.2f s, wall / audio %.4f\n", name, wall, wall / seconds);
        bench::report(name, wall, "features + bare runs", bare);
        std::printf("  bare work: harmonic features %.2f s, model runs %.2f s; overhead %.1f %% (goal <= 20 %%)\n",
                    features, bare - features, 100.0 * (wall / bare - 1.0));
        met = met && wall <= 1.2 * bare;
        if (threads == 1)
            oneThreadWall = wall;
        else
            bench::report("  8 threads", wall, "1 thread", oneThreadWall);
    }

    // 20 minutes, on 8 threads so that it ends in a few minutes.
    const double longSeconds = 1200.0;
    const std::string longInput = writeInput(work.path(), "long.wav", longSeconds);
    const auto run = runWorker(longInput, work.path(), 8);
    if (run.exitCode != 0)
    {
        std::printf("nurvo-worker failed on 20 minutes with exit code %d\n", run.exitCode);
        return 1;
    }
    const double frames = static_cast<double>(frameCount(static_cast<std::size_t>(longSeconds * 22050.0)));
    const double mapBytes = frames * 88.0 * 5.0 * 4.0;
    std::printf("20 minutes, 8 threads: wall %.1f s (wall / audio %.4f), peak resident %.2f GB (goal <= 2.5 GB); "
                "peak / one pass's five maps (%.0f MB) %.2f\n",
                run.seconds, run.seconds / longSeconds, run.peakResidentBytes / 1e9, mapBytes / 1e6,
                run.peakResidentBytes / mapBytes);
    met = met && run.peakResidentBytes <= 2.5e9;
    return met ? 0 : 2;
}
