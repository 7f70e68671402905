// Engine 1.0's deferred acoustic analysis on one thread over the development set: wall time against the
// audio's duration and against its own work done bare (the harmonic features plus plain runtime runs of
// the same models on the same tiles, in the same run), so the figure shows what the driver adds (blending,
// evidence, copies). Then the peak resident memory of a 5-minute analysis against the size of its maps.
#include "bench/common/BenchTimer.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/TileGeometry.h"
#include "platform/ProcessMemory.h"

#include <onnxruntime_cxx_api.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

namespace
{

using namespace nurvo;
using namespace nurvo::engine1;

const std::filesystem::path setFolder = std::filesystem::path(NURVO_BINARY_DIR) / "dev-engine" / "engine1";

std::vector<std::int16_t> music(double seconds)
{
    const auto n = static_cast<std::size_t>(seconds * 22050.0);
    std::vector<std::int16_t> audio(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double time = static_cast<double>(i) / 22050.0;
        const double note = std::floor(time / 0.5);
        const double frequency = 220.0 * std::pow(2.0, std::fmod(note * 5.0, 24.0) / 12.0);
        const double envelope = std::exp(-4.0 * (time - note * 0.5));
        audio[i] = static_cast<std::int16_t>(
            std::lround(9000.0 * envelope * std::sin(2.0 * std::numbers::pi * frequency * time)));
    }
    return audio;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same model runs as the analysis makes on each tile, on sessions of its own, with nothing around them.
struct BareChain
{
    Ort::Env environment{ORT_LOGGING_LEVEL_WARNING, "bench"};
    Ort::SessionOptions options;
    std::map<std::string, Ort::Session> sessions;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);

    BareChain()
    {
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        options.DisableMemPattern();
        options.DisableCpuMemArena();
        options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        for (const char* name : {"start", "middle", "ema", "raw", "wide", "focus", "joint", "rl", "supervised", "risk4096"})
            sessions.emplace(name, Ort::Session(environment, (setFolder / (std::string(name) + ".onnx")).c_str(), options));
    }

    std::vector<Ort::Value> run(const char* model, const std::vector<const char*>& inputs, std::vector<Ort::Value>& values,
                                const std::vector<const char*>& outputs)
    {
        return sessions.at(model).Run(Ort::RunOptions{}, inputs.data(), values.data(), inputs.size(), outputs.data(),
                                      outputs.size());
    }

    Ort::Value view(Ort::Value& value)
    {
        auto info = value.GetTensorTypeAndShapeInfo();
        const auto shape = info.GetShape();
        return Ort::Value::CreateTensor<float>(memory, value.GetTensorMutableData<float>(), info.GetElementCount(),
                                               shape.data(), shape.size());
    }

    void tile(std::vector<float>& features)
    {
        const std::vector<const char*> four{"attack_logit", "held_logit", "end_logit", "offset"};
        const std::vector<const char*> seven{"attack_logit", "held_logit", "end_logit", "offset", "hidden", "block10", "guide"};
        std::vector<float> gainValues(1080, 1.0f);
        const std::int64_t specShape[4] = {1, 27, 690, 264};
        const std::int64_t gainShape[1] = {1080};
        std::vector<Ort::Value> spec;
        spec.push_back(Ort::Value::CreateTensor<float>(memory, features.data(), features.size(), specShape, 4));
        std::vector<Ort::Value> start = run("start", {"spec"}, spec, {"x4", "fine", "block2"});
        for (int shift = 0; shift < 3; ++shift)
        {
            std::vector<Ort::Value> middleInputs;
            middleInputs.push_back(view(start[0]));
            middleInputs.push_back(Ort::Value::CreateTensor<float>(memory, gainValues.data(), 1080, gainShape, 1));
            std::vector<Ort::Value> middle = run("middle", {"x4", "gain"}, middleInputs, {"x8", "block6"});
            std::vector<Ort::Value> emaInputs;
            emaInputs.push_back(view(middle[0]));
            emaInputs.push_back(view(start[1]));
            emaInputs.push_back(Ort::Value::CreateTensor<float>(memory, gainValues.data(), 1080, gainShape, 1));
            (void)run("ema", {"x8", "fine", "gain"}, emaInputs, shift == 0 ? seven : four);
            if (shift != 0)
                continue;
            for (const char* head : {"focus", "joint", "rl", "supervised", "risk4096"})
            {
                std::vector<Ort::Value> headInputs;
                headInputs.push_back(view(middle[0]));
                headInputs.push_back(view(start[1]));
                (void)run(head, {"x8", "fine"}, headInputs, four);
            }
        }
        for (const char* model : {"raw", "wide"})
            (void)run(model, {"spec"}, spec, four);
    }
};

// Harmonic features and bare runs of every tile of the waveform, in seconds.
double bareWork(const std::vector<std::int16_t>& audio, double& featureSeconds)
{
    BareChain chain;
    featureSeconds = 0.0;
    double runSeconds = 0.0;
    std::vector<std::int16_t> tile(static_cast<std::size_t>(tiles::samples));
    for (std::int64_t t = 0; t < tileCount(audio.size()); ++t)
    {
        const std::int64_t first = t * tiles::hop;
        std::fill(tile.begin(), tile.end(), std::int16_t{0});
        std::copy_n(audio.begin() + first, std::min(static_cast<std::int64_t>(audio.size()) - first, tiles::samples),
                    tile.begin());
        auto began = std::chrono::steady_clock::now();
        std::vector<float> features = harmonicFeatures(tile.data());
        featureSeconds += seconds(began);
        began = std::chrono::steady_clock::now();
        chain.tile(features);
        runSeconds += seconds(began);
    }
    return featureSeconds + runSeconds;
}

// Analyses `audioSeconds` of music in a fresh process of this program, so that the peak belongs to that
// analysis alone; returns its peak resident bytes, the bytes of its maps and of its evidence, or zeros.
std::array<double, 3> measureMemory(const char* program, double audioSeconds)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        const std::string seconds = std::to_string(audioSeconds);
        execl(program, program, "--memory", seconds.c_str(), static_cast<char*>(nullptr));
        _exit(1);
    }
    close(pipeEnds[1]);
    std::array<double, 3> figures{};
    const bool complete = read(pipeEnds[0], figures.data(), sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return complete ? figures : std::array<double, 3>{};
}

int memoryRun(double audioSeconds)
{
    const auto audio = music(audioSeconds);
    Acoustic acoustic(setFolder, 1, {}, cpuProvider);
    const Observation observation = acoustic.analyseDeferred(audio, {}, {});
    double mapBytes = 0.0;
    for (const auto& [name, maps] : observation.maps)
        mapBytes += 5.0 * static_cast<double>(maps.attack.size()) * sizeof(float);
    double evidenceBytes = static_cast<double>(observation.onsetFeatures.size() + observation.guide.size()) * 4.0
                           + static_cast<double>(observation.onsets.size()) * 8.0
                           + static_cast<double>(observation.blockRows.size()) * 64.0;
    for (const auto& block : observation.blocks)
        evidenceBytes += static_cast<double>(block.size()) * 4.0;
    const double figures[3] = {platform::peakMemory().residentBytes, mapBytes, evidenceBytes};
    return write(STDOUT_FILENO, figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--memory")
        return memoryRun(std::stod(argv[2]));

    const double audioSeconds = 60.0;
    const auto audio = music(audioSeconds);
    Acoustic acoustic(setFolder, 1, {}, cpuProvider);
    (void)acoustic.analyse(std::vector<std::int16_t>(1000, 100), true, false, {}, {}); // sessions opened

    double analysis = 1e300;
    double bare = 1e300;
    double features = 0.0;
    for (int round = 0; round < 3; ++round)
    {
        const auto began = std::chrono::steady_clock::now();
        const Observation observation = acoustic.analyseDeferred(audio, {}, {});
        analysis = std::min(analysis, seconds(began));
        double roundFeatures = 0.0;
        const double roundBare = bareWork(audio, roundFeatures);
        if (roundBare < bare)
        {
            bare = roundBare;
            features = roundFeatures;
        }
    }
    std::printf("analyseDeferred %.0f s of audio, 1 thread, %lld tiles: %.3f s, wall / audio %.4f\n", audioSeconds,
                static_cast<long long>(tileCount(audio.size())), analysis, analysis / audioSeconds);
    bench::report("analyseDeferred 60 s", analysis, "features + bare runs", bare);
    std::printf("of the bare work: harmonic features %.3f s, model runs %.3f s (goal: ratio <= 1.15)\n", features,
                bare - features);

    const auto [shortPeak, shortMaps, shortEvidence] = measureMemory(argv[0], 60.0);
    const auto [longPeak, longMaps, longEvidence] = measureMemory(argv[0], 300.0);
    if (shortMaps <= 0.0 || longMaps <= 0.0)
    {
        std::printf("memory measurement failed\n");
        return 1;
    }
    std::printf("peak resident of analyseDeferred, each in a fresh process: 60 s %.1f MB (maps %.1f MB, evidence "
                "%.1f MB), 300 s %.1f MB (maps %.1f MB, evidence %.1f MB)\n",
                shortPeak / 1e6, shortMaps / 1e6, shortEvidence / 1e6, longPeak / 1e6, longMaps / 1e6,
                longEvidence / 1e6);
    std::printf("300 s: peak resident / maps %.3f; growth from 60 to 300 s: resident / maps %.3f, resident / (maps + "
                "evidence) %.3f\n",
                longPeak / longMaps, (longPeak - shortPeak) / (longMaps - shortMaps),
                (longPeak - shortPeak) / (longMaps + longEvidence - shortMaps - shortEvidence));
    return 0;
}
