// Engine 1.0's deferred acoustic analysis on 1 and 8 threads over the development set: wall time against the
// audio's duration and against its own work done bare at the same thread count (the harmonic features plus
// plain runtime runs of the same models on the same tiles, in the same run), so the figure shows what the
// driver adds (blending, evidence, copies); and 8 threads against 1. Then the peak resident memory of a
// 5-minute analysis against the size of its maps.
#include "bench/common/BenchTimer.h"
#include "bench/engine1/BareChain.h"
#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/TileGeometry.h"
#include "platform/ProcessMemory.h"


#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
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
    double oneThread = 0.0;
    for (const int threads : {1, 8})
    {
        Acoustic acoustic(setFolder, threads, {}, cpuProvider);
        (void)acoustic.analyse(std::vector<std::int16_t>(1000, 100), true, false, {}, {}); // sessions opened

        bench::BareChain chain(setFolder, threads);
        double analysis = 1e300;
        double bare = 1e300;
        double features = 0.0;
        for (int round = 0; round < 3; ++round)
        {
            const auto began = std::chrono::steady_clock::now();
            const Observation observation = acoustic.analyseDeferred(audio, {}, {});
            analysis = std::min(analysis, bench::secondsSince(began));
            double roundFeatures = 0.0;
            const double roundBare = bench::bareWork(chain, audio, roundFeatures);
            if (roundBare < bare)
            {
                bare = roundBare;
                features = roundFeatures;
            }
        }
        std::printf("analyseDeferred %.0f s of audio, %d thread%s, %lld tiles: %.3f s, wall / audio %.4f\n",
                    audioSeconds, threads, threads == 1 ? "" : "s", static_cast<long long>(tileCount(audio.size())),
                    analysis, analysis / audioSeconds);
        char name[64];
        std::snprintf(name, sizeof name, "analyseDeferred 60 s, %d thread%s", threads, threads == 1 ? "" : "s");
        bench::report(name, analysis, "features + bare runs", bare);
        std::printf("of the bare work: harmonic features %.3f s, model runs %.3f s (goal: ratio <= 1.15)\n", features,
                    bare - features);
        if (threads == 1)
            oneThread = analysis;
        else
            bench::report("  8 threads", analysis, "1 thread", oneThread);
    }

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
