// What hearing through the note network trained here costs: the development engine the build generated
// against the same engine generated in this run with the tone map's rules alone (generate_dev_engine.py
// --tone-map, into a scratch folder), on the speed table's piano minute (bench/common/PianoPiece.h):
//  1. the "start" model bare on the minute's tiles (Engine 1.0's first model: the network, the tone map's
//     evidence and the maps; every pass runs it on every tile), and "raw", which hears through the rules in
//     both engines;
//  2. whole nurvo-worker runs at one thread: Engine 1.0 Single, Single with the C11 model, and Multi.
// It prints which extra passes each engine's Engine 1.0 analysis of the minute runs (each runs "start" on its
// tiles): where the two differ, so does their work.
// Goal: the network's engine no slower than the rules'. The two engines' runs alternate, best of each, so a
// change of the machine's load touches both alike.
//    engine1_network_cost_bench [ROUNDS]   (default 3)
#include "bench/common/BenchTimer.h"
#include "bench/common/ChildRun.h"
#include "bench/common/PianoPiece.h"
#include "bench/engine1/Engine1Passes.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/TensorPool.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/Waveform.h"
#include "testing/ScratchFolder.h"
#include "worker/Wav.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace nurvo;

const std::string worker = std::string(NURVO_BINARY_DIR) + "/bin/nurvo-worker";
// NURVO_BENCH_ENGINE names another generated development engine to measure instead of the build's.
const fs::path builtEngine = std::getenv("NURVO_BENCH_ENGINE") ? std::getenv("NURVO_BENCH_ENGINE") : NURVO_DEV_ENGINE_DIR;

// The harmonic features of every tile of the minute, as the passes compute them.
std::vector<std::vector<float>> tileFeatures(const engine1::Waveform& waveform)
{
    std::vector<std::vector<float>> tiles;
    std::vector<std::int16_t> tile(static_cast<std::size_t>(engine1::tiles::samples));
    const auto n = static_cast<std::int64_t>(waveform.size());
    for (std::int64_t t = 0; t < engine1::tileCount(waveform.size()); ++t)
    {
        const std::int64_t first = t * engine1::tiles::hop;
        std::fill(tile.begin(), tile.end(), std::int16_t{0});
        std::copy_n(waveform.begin() + first, std::min(n - first, engine1::tiles::samples), tile.begin());
        tiles.push_back(harmonicFeatures(tile.data(), 1));
    }
    return tiles;
}

// One model of a set at one intra-op thread, with the worker's session options and tensor pool.
struct ModelRuns
{
    Ort::Session session;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    std::vector<std::string> outputs;

    static Ort::SessionOptions options(Ort::Env& environment)
    {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        options.DisableMemPattern();
        options.DisableCpuMemArena();
        options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        engine1::useTensorPool(environment, options);
        return options;
    }

    ModelRuns(Ort::Env& environment, const fs::path& model)
        : session(environment, model.c_str(), options(environment))
    {
        Ort::AllocatorWithDefaultOptions allocator;
        for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
            outputs.emplace_back(session.GetOutputNameAllocated(i, allocator).get());
    }

    // Every tile once, every output asked for, in seconds.
    double run(std::vector<std::vector<float>>& tiles)
    {
        std::vector<const char*> names;
        for (const auto& name : outputs)
            names.push_back(name.c_str());
        const char* input = "spec";
        const std::int64_t shape[4] = {1, 27, 690, 264};
        const auto start = std::chrono::steady_clock::now();
        for (auto& features : tiles)
        {
            Ort::Value spec = Ort::Value::CreateTensor<float>(memory, features.data(), features.size(), shape, 4);
            (void)session.Run(Ort::RunOptions{}, &input, &spec, 1, names.data(), names.size());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

struct Best
{
    double network = 1e300;
    double rules = 1e300;

    void print(const char* name, const char* unit) const
    {
        std::printf("%-34s network %8.3f s %s, rules alone %8.3f s %s: ratio %.3f (goal <= 1)\n", name, network,
                    unit, rules, unit, network / rules);
    }
};

void modelFigures(const fs::path& rulesEngine, std::vector<std::vector<float>>& tiles, int rounds)
{
    Ort::Env environment(ORT_LOGGING_LEVEL_WARNING, "bench");
    for (const char* model : {"start", "raw"})
    {
        ModelRuns network(environment, builtEngine / "engine1" / (std::string(model) + ".onnx"));
        ModelRuns rules(environment, rulesEngine / "engine1" / (std::string(model) + ".onnx"));
        Best best;
        for (int round = 0; round < rounds + 1; ++round)
        {
            // The first round only warms the sessions and the pool.
            const double a = network.run(tiles);
            const double b = rules.run(tiles);
            if (round > 0)
            {
                best.network = std::min(best.network, a);
                best.rules = std::min(best.rules, b);
            }
        }
        const std::string name = std::string("\"") + model + "\", " + std::to_string(tiles.size()) + " tiles";
        best.print(name.c_str(), "");
        std::printf("  a tile: network %.1f ms, rules alone %.1f ms\n", best.network / tiles.size() * 1e3,
                    best.rules / tiles.size() * 1e3);
    }
}

void workerFigures(const fs::path& rulesEngine, const fs::path& minute, const fs::path& folder, int rounds)
{
    const std::string out = (folder / "out.nurvoan").string();
    const auto engine1 = [&](const fs::path& engine) -> std::vector<std::string>
    {
        return {worker,     "--in",      minute.string(), "--out",    out,         "--note-model",
                (engine / "engine1").string(), "--threads", "1", "--single", "--engine1", "--engine1-provider",
                "cpu"};
    };
    const auto c11 = [&](const fs::path& engine) -> std::vector<std::string>
    {
        return {worker, "--in", minute.string(), "--out", out, "--note-model", (engine / "note").string(),
                "--threads", "1", "--single"};
    };
    const auto multi = [&](const fs::path& engine) -> std::vector<std::string>
    {
        return {worker,         "--in",        minute.string(), "--out", out, "--stem-model",
                (engine / "stems.onnx").string(), "--note-model", (engine / "note").string(), "--threads", "1"};
    };
    struct Flow
    {
        const char* name;
        std::function<std::vector<std::string>(const fs::path&)> arguments;
    };
    for (const Flow& flow : {Flow{"Engine 1.0 Single, 60 s, 1 thread", engine1},
                             Flow{"C11 Single, 60 s, 1 thread", c11}, Flow{"Multi, 60 s, 1 thread", multi}})
    {
        Best best;
        for (int round = 0; round < rounds; ++round)
            for (const bool network : {true, false})
            {
                const bench::ChildRun run = bench::runQuietly(flow.arguments(network ? builtEngine : rulesEngine));
                if (run.exitCode != 0)
                {
                    std::printf("%s: nurvo-worker failed with exit code %d\n", flow.name, run.exitCode);
                    return;
                }
                double& kept = network ? best.network : best.rules;
                kept = std::min(kept, run.seconds);
            }
        best.print(flow.name, "wall");
        std::printf("  network %.4fx real time, rules alone %.4fx\n", best.network / 60.0, best.rules / 60.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const testing::ScratchFolder work("nurvo-network-cost-");
    // NURVO_BENCH_RULES names another generated engine to measure against (an earlier version's rules-only
    // engine, or its engine with the network); the figures still call it "rules alone".
    const fs::path rulesEngine =
        std::getenv("NURVO_BENCH_RULES") ? fs::path(std::getenv("NURVO_BENCH_RULES")) : work.path() / "rules";
    if (!std::getenv("NURVO_BENCH_RULES"))
    {
        const bench::ChildRun generated = bench::runQuietly(
            {NURVO_SYSTEM_PYTHON, "-B", NURVO_DEV_ENGINE_SCRIPT, rulesEngine.string(), "--tone-map"});
        if (generated.exitCode != 0)
        {
            std::printf("generating the rules-only engine failed (exit code %d)\n", generated.exitCode);
            return 1;
        }
    }
    const fs::path minute = work.path() / "piece-1.wav";
    const std::string how = bench::renderNormalised(bench::pianoPiece(60.0, 27), 60.0, minute);
    std::printf("piece: 60 s, seed 27, %s piano; %d rounds; load %s\nnetwork: %s\nrules alone: %s\n", how.c_str(),
                rounds, bench::loadAverage().c_str(), builtEngine.c_str(), rulesEngine.c_str());
    // NURVO_BENCH_PIECE: where to keep a copy of the piece, for profiling a run of its own.
    if (const char* keep = std::getenv("NURVO_BENCH_PIECE"))
        fs::copy_file(minute, keep, fs::copy_options::overwrite_existing);
    const WavData data = readWav(minute);
    const engine1::Waveform waveform = engine1::makeWaveform({data.channels[0].data(), data.channels.back().data()},
                                                             data.channels[0].size(), data.sampleRate);
    for (const auto& [name, engine] : {std::pair{"network", builtEngine}, std::pair{"rules alone", rulesEngine}})
    {
        std::printf("%s: ", name);
        bench::printPasses(bench::engine1Passes(engine / "engine1", waveform));
    }
    std::vector<std::vector<float>> tiles = tileFeatures(waveform);
    modelFigures(rulesEngine, tiles, rounds);
    std::printf("load %s\n", bench::loadAverage().c_str());
    workerFigures(rulesEngine, minute, work.path(), rounds);
    std::printf("load %s\n", bench::loadAverage().c_str());
    return 0;
}
