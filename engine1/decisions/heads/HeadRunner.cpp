#include "engine1/decisions/heads/HeadRunner.h"

#include "engine/analysis/Errors.h"
#include "engine1/decisions/heads/HeadSession.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace nurvo::engine1
{

// Created by the first call that gets past the argument check and kept until the process ends. A failed
// creation leaves nothing behind (a throwing initialiser is tried again by the next call).
Ort::Env& headEnvironment()
{
    static Ort::Env environment(ORT_LOGGING_LEVEL_WARNING, "nurvo-head");
    return environment;
}

Ort::Session openHead(const std::filesystem::path& folder, const std::string& name)
{
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    return Ort::Session(headEnvironment(), (folder / (name + ".onnx")).c_str(), options);
}

namespace
{

// Infinite and NaN floats are those whose exponent bits are all ones.
bool isNonFinite(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) == 0x7f800000u; }

} // namespace

std::vector<float> runHead(const std::filesystem::path& folder, const std::string& name, std::vector<float> features,
                           int featureCount, int outputWidth)
{
    if (features.empty())
        return {};
    if (featureCount <= 0 || features.size() % static_cast<std::size_t>(featureCount) != 0)
        throw std::invalid_argument("invalid feature count");
    Ort::Session session = openHead(folder, name);
    return runHeadSession(session, std::move(features), featureCount, outputWidth);
}

std::vector<float> runHeadSession(Ort::Session& session, std::vector<float> features, int featureCount,
                                  int outputWidth)
{
    if (features.empty())
        return {};
    if (featureCount <= 0 || features.size() % static_cast<std::size_t>(featureCount) != 0)
        throw std::invalid_argument("invalid feature count");
    const auto rows = static_cast<std::int64_t>(features.size() / static_cast<std::size_t>(featureCount));
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::array<std::int64_t, 2> shape{rows, featureCount};
    const Ort::Value input =
        Ort::Value::CreateTensor<float>(memory, features.data(), features.size(), shape.data(), shape.size());
    const char* inputName = "x";
    const char* outputName = "y";
    const auto outputs = session.Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, &outputName, 1);

    // Only the count decides, not the rank or the dimensions. A tensor of another element type is refused
    // too: its bytes are not floats, and there may be fewer of them than the floats it would be read as.
    const auto info = outputs.front().GetTensorTypeAndShapeInfo();
    const auto expected = static_cast<std::size_t>(rows) * static_cast<std::size_t>(std::max(outputWidth, 0));
    if (outputWidth < 0 || info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
        || info.GetElementCount() != expected)
        throw ModelError("wrong head shape");

    const float* values = outputs.front().GetTensorData<float>();
    for (std::size_t i = 0; i < expected; ++i)
        if (isNonFinite(values[i]))
            throw ModelError("bad head output");
    return {values, values + expected};
}

double headProbability(const std::filesystem::path& folder, const std::string& name, std::vector<float> features,
                       std::vector<double>& scores)
{
    const int count = static_cast<int>(features.size());
    return scoredProbability(runHead(folder, name, std::move(features), count, 1).at(0), scores);
}

double scoredProbability(float y, std::vector<double>& scores)
{
    scores.push_back(static_cast<double>(y));
    return static_cast<double>(1.0f / (1.0f + std::exp(-y)));
}

} // namespace nurvo::engine1
