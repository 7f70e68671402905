#pragma once

// A stand-in for Engine 1.0's acoustic analysis, until the analysis itself is built: per tile of 8 s, the
// harmonic features and the bare model runs a main pass makes (start, middle, ema, the lower and upper
// re-runs of middle and ema, raw, wide, risk4096), through the acoustic runner's sessions.

#include "engine/analysis/HarmonicFeatures.h"
#include "engine1/acoustic/AcousticImpl.h"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <vector>

namespace nurvo::bench
{

// The analysis tiles over frameCount frames: one tile, then one more every 517 frames.
inline std::int64_t tileCount(std::int64_t frameCount)
{
    return frameCount <= 690 ? 1 : (frameCount - 690 + 516) / 517 + 1;
}

inline Ort::Value wrap(std::vector<float>& values, const std::vector<std::int64_t>& shape)
{
    static const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
}

inline std::vector<float> valuesOf(const Ort::Value& value)
{
    const float* data = value.GetTensorData<float>();
    return {data, data + value.GetTensorTypeAndShapeInfo().GetElementCount()};
}

// One tile of the stand-in: its harmonic features and the model runs of a main pass.
inline void standInTile(engine1::Acoustic::Impl& impl, const std::int16_t* tile)
{
    const std::vector<std::int64_t> spec{1, 27, 690, 264}, steps{1, 173, 88, 288}, fine{1, 690, 88, 96},
        gain{1080};
    auto features = harmonicFeatures(tile);
    std::vector<Ort::Value> specInput;
    specInput.push_back(wrap(features, spec));
    auto start = impl.run("start", {"spec"}, specInput.data(), {"x4", "fine", "block2"});
    auto x4 = valuesOf(start[0]);
    auto fineValues = valuesOf(start[1]);
    for (const float level : {1.0f, 0.5f, 2.0f}) // the chain, then the lower and upper re-runs
    {
        std::vector<float> gains(1080, level);
        std::vector<Ort::Value> middleInputs;
        middleInputs.push_back(wrap(x4, steps));
        middleInputs.push_back(wrap(gains, gain));
        auto middle = impl.run("middle", {"x4", "gain"}, middleInputs.data(), {"x8", "block6"});
        auto x8 = valuesOf(middle[0]);
        std::vector<Ort::Value> emaInputs;
        emaInputs.push_back(wrap(x8, steps));
        emaInputs.push_back(wrap(fineValues, fine));
        emaInputs.push_back(wrap(gains, gain));
        if (level == 1.0f)
        {
            impl.run("ema", {"x8", "fine", "gain"}, emaInputs.data(),
                     {"attack_logit", "held_logit", "end_logit", "offset", "hidden", "block10", "guide"});
            std::vector<Ort::Value> headInputs;
            headInputs.push_back(wrap(x8, steps));
            headInputs.push_back(wrap(fineValues, fine));
            impl.run("risk4096", {"x8", "fine"}, headInputs.data(),
                     {"attack_logit", "held_logit", "end_logit", "offset"});
        }
        else
            impl.run("ema", {"x8", "fine", "gain"}, emaInputs.data(),
                     {"attack_logit", "held_logit", "end_logit", "offset"});
    }
    for (const char* secondary : {"raw", "wide"})
        impl.run(secondary, {"spec"}, specInput.data(),
                 {"attack_logit", "held_logit", "end_logit", "offset"});
}

} // namespace nurvo::bench
