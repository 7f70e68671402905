#pragma once

// The bare work of Engine 1.0's acoustic passes: per tile the harmonic features and plain runtime runs of the
// models a pass makes, on sessions of their own with nothing around them. The benchmarks measure the passes
// against it in the same run, so the figure shows what the driver and the decisions add.

#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nurvo::bench
{

// The models of one tile of the main pass, or of an extra pass (start, middle and "ema" once).
struct BareChain
{
    Ort::Env environment{ORT_LOGGING_LEVEL_WARNING, "bench"};
    Ort::SessionOptions options;
    std::map<std::string, Ort::Session> sessions;
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    int threads = 1; // of the sessions, and shared by the features of a tile as the analysis shares them

    explicit BareChain(const std::filesystem::path& setFolder, int threadCount = 1) : threads(threadCount)
    {
        options.SetIntraOpNumThreads(threads);
        options.SetInterOpNumThreads(1);
        options.DisableMemPattern();
        options.DisableCpuMemArena();
        options.AddConfigEntry("session.intra_op.allow_spinning", "0");
        for (const char* name :
             {"start", "middle", "ema", "raw", "wide", "focus", "joint", "rl", "supervised", "risk4096"})
            sessions.emplace(name,
                             Ort::Session(environment, (setFolder / (std::string(name) + ".onnx")).c_str(), options));
    }

    std::vector<Ort::Value> run(const char* model, const std::vector<const char*>& inputs,
                                std::vector<Ort::Value>& values, const std::vector<const char*>& outputs)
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

    // mainPass: the chain with its two shifted re-runs, the heads, "raw" and "wide"; otherwise the chain once.
    void tile(std::vector<float>& features, bool mainPass = true)
    {
        const std::vector<const char*> four{"attack_logit", "held_logit", "end_logit", "offset"};
        const std::vector<const char*> seven{"attack_logit", "held_logit", "end_logit", "offset",
                                             "hidden",       "block10",    "guide"};
        std::vector<float> gainValues(1080, 1.0f);
        const std::int64_t specShape[4] = {1, 27, 690, 264};
        const std::int64_t gainShape[1] = {1080};
        std::vector<Ort::Value> spec;
        spec.push_back(Ort::Value::CreateTensor<float>(memory, features.data(), features.size(), specShape, 4));
        std::vector<Ort::Value> start = run("start", {"spec"}, spec, {"x4", "fine", "block2"});
        for (int shift = 0; shift < (mainPass ? 3 : 1); ++shift)
        {
            std::vector<Ort::Value> middleInputs;
            middleInputs.push_back(view(start[0]));
            middleInputs.push_back(Ort::Value::CreateTensor<float>(memory, gainValues.data(), 1080, gainShape, 1));
            std::vector<Ort::Value> middle = run("middle", {"x4", "gain"}, middleInputs, {"x8", "block6"});
            std::vector<Ort::Value> emaInputs;
            emaInputs.push_back(view(middle[0]));
            emaInputs.push_back(view(start[1]));
            emaInputs.push_back(Ort::Value::CreateTensor<float>(memory, gainValues.data(), 1080, gainShape, 1));
            (void)run("ema", {"x8", "fine", "gain"}, emaInputs, mainPass && shift == 0 ? seven : four);
            if (!mainPass || shift != 0)
                continue;
            for (const char* head : {"focus", "joint", "rl", "supervised", "risk4096"})
            {
                std::vector<Ort::Value> headInputs;
                headInputs.push_back(view(middle[0]));
                headInputs.push_back(view(start[1]));
                (void)run(head, {"x8", "fine"}, headInputs, four);
            }
        }
        if (mainPass)
            for (const char* model : {"raw", "wide"})
                (void)run(model, {"spec"}, spec, four);
    }
};

inline double secondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Harmonic features (masked as a variant pass masks them, when mask is not 0) and bare runs of every tile of
// the waveform, in seconds; featureSeconds gets the features' share.
inline double bareWork(BareChain& chain, const std::vector<std::int16_t>& audio, double& featureSeconds,
                       bool mainPass = true, unsigned mask = 0)
{
    using namespace engine1;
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
        std::vector<float> features = harmonicFeatures(tile.data(), chain.threads);
        if (mask != 0)
            applyVariantMask(features, mask);
        featureSeconds += secondsSince(began);
        began = std::chrono::steady_clock::now();
        chain.tile(features, mainPass);
        runSeconds += secondsSince(began);
    }
    return featureSeconds + runSeconds;
}

} // namespace nurvo::bench
