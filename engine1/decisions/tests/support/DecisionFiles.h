#pragma once

// Decision files made by the tests themselves: tree tables, linear head models and a "selectors.bin" whose
// head tables leave the features unchanged, so that each test forces exactly the decision it looks at.

#include "engine1/decisions/heads/HeadBanks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nurvo::engine1::fixtures
{

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

template <typename Value> void putRaw(std::string& bytes, Value value)
{
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof value);
}

// ---------------------------------------------------------------------------------------------------------
// Tree tables.

struct TreeNodeSpec
{
    std::int32_t feature = -1; // -1: a leaf
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t missingGoesLeft = 1;
    double threshold = 0.0;
    std::vector<double> values{0.0};
};

enum TreeKind : std::uint32_t
{
    averageTree = 0,
    sumTree = 1,
    probabilityTree = 2,
};

// One tree of the given nodes (node 0 the root).
inline void writeTree(const std::filesystem::path& path, TreeKind kind, std::uint32_t featureCount,
                      const std::vector<TreeNodeSpec>& nodes)
{
    std::string bytes = "NURVOTR1";
    putRaw(bytes, static_cast<std::uint32_t>(kind));
    putRaw(bytes, featureCount);
    putRaw(bytes, static_cast<std::uint32_t>(nodes.front().values.size()));
    putRaw(bytes, std::uint32_t{1});
    putRaw(bytes, 0.0);
    putRaw(bytes, static_cast<std::uint32_t>(nodes.size()));
    for (const auto& node : nodes)
    {
        putRaw(bytes, node.feature);
        putRaw(bytes, node.left);
        putRaw(bytes, node.right);
        putRaw(bytes, node.missingGoesLeft);
        putRaw(bytes, node.threshold);
        for (const double value : node.values)
            putRaw(bytes, value);
    }
    writeFile(path, bytes);
}

// A table that answers `value` for every input.
inline void writeLeafTree(const std::filesystem::path& path, TreeKind kind, std::uint32_t featureCount,
                          double value)
{
    writeTree(path, kind, featureCount, {{-1, 0, 0, 0, 0.0, {value}}});
}

// A table that answers `atOrBelow` when features[feature] <= threshold, else `above`.
inline void writeStumpTree(const std::filesystem::path& path, TreeKind kind, std::uint32_t featureCount,
                           std::int32_t feature, double threshold, double atOrBelow, double above)
{
    writeTree(
        path, kind, featureCount,
        {{feature, 1, 2, 1, threshold, {0.0}}, {-1, 0, 0, 0, 0.0, {atOrBelow}}, {-1, 0, 0, 0, 0.0, {above}}});
}

// A table that walks `splits` in turn: the first whose feature is at or below its threshold answers its
// value, and `otherwise` when none is.
struct TreeStep
{
    std::int32_t feature = 0;
    double threshold = 0.0;
    double value = 0.0;
};

inline void writeLadderTree(const std::filesystem::path& path, TreeKind kind, std::uint32_t featureCount,
                            const std::vector<TreeStep>& steps, double otherwise)
{
    // Node 2i splits, node 2i + 1 is its leaf, node 2i + 2 the next split (or the final leaf).
    std::vector<TreeNodeSpec> nodes;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const auto at = static_cast<std::uint32_t>(2 * i);
        nodes.push_back({steps[i].feature, at + 1, at + 2, 1, steps[i].threshold, {0.0}});
        nodes.push_back({-1, 0, 0, 0, 0.0, {steps[i].value}});
    }
    nodes.push_back({-1, 0, 0, 0, 0.0, {otherwise}});
    writeTree(path, kind, featureCount, nodes);
}

// ---------------------------------------------------------------------------------------------------------
// Head models: "x" [rows, featureCount] -> "y" [rows, width] = x . weights + bias, as an ONNX file written
// field by field (IR version 7, opset 13).

class ProtoMessage
{
  public:
    ProtoMessage& integer(int field, std::int64_t value)
    {
        key(field, 0);
        varint(static_cast<std::uint64_t>(value));
        return *this;
    }
    ProtoMessage& text(int field, std::string_view value)
    {
        key(field, 2);
        varint(value.size());
        bytes_.append(value);
        return *this;
    }
    ProtoMessage& message(int field, const ProtoMessage& value) { return text(field, value.bytes_); }
    const std::string& bytes() const { return bytes_; }

  private:
    void key(int field, int wire)
    {
        varint(static_cast<std::uint64_t>(field) << 3 | static_cast<std::uint64_t>(wire));
    }
    void varint(std::uint64_t value)
    {
        while (value >= 0x80)
        {
            bytes_.push_back(static_cast<char>(value | 0x80));
            value >>= 7;
        }
        bytes_.push_back(static_cast<char>(value));
    }
    std::string bytes_;
};

inline ProtoMessage floatTensor(std::string_view name, const std::vector<std::int64_t>& dims,
                                const std::vector<float>& values)
{
    ProtoMessage tensor;
    for (const auto dim : dims)
        tensor.integer(1, dim);
    tensor.integer(2, 1); // FLOAT
    tensor.text(8, name);
    std::string raw;
    for (const float value : values)
        putRaw(raw, value);
    tensor.text(9, raw);
    return tensor;
}

inline ProtoMessage matrixInfo(std::string_view name, std::int64_t columns)
{
    ProtoMessage shape;
    shape.message(1, ProtoMessage().text(2, "rows")).message(1, ProtoMessage().integer(1, columns));
    ProtoMessage tensorType;
    tensorType.integer(1, 1).message(2, shape);
    ProtoMessage info;
    info.text(1, name).message(2, ProtoMessage().message(1, tensorType));
    return info;
}

inline ProtoMessage node(std::string_view op, std::string_view a, std::string_view b, std::string_view out)
{
    ProtoMessage n;
    n.text(1, a).text(1, b).text(2, out).text(3, out).text(4, op);
    return n;
}

// weights: {(input, output) -> weight}, zero elsewhere.
inline void writeLinearHead(const std::filesystem::path& path, std::int64_t featureCount,
                            const std::vector<float>& bias,
                            const std::map<std::pair<int, int>, float>& weights = {})
{
    const auto width = static_cast<std::int64_t>(bias.size());
    std::vector<float> matrix(static_cast<std::size_t>(featureCount * width), 0.0f);
    for (const auto& [at, weight] : weights)
        matrix.at(static_cast<std::size_t>(at.first * width + at.second)) = weight;
    ProtoMessage graph;
    graph.message(1, node("MatMul", "x", "weights", "weighted"))
        .message(1, node("Add", "weighted", "bias", "y"))
        .text(2, "head")
        .message(5, floatTensor("weights", {featureCount, width}, matrix))
        .message(5, floatTensor("bias", {width}, bias))
        .message(11, matrixInfo("x", featureCount))
        .message(12, matrixInfo("y", width));
    ProtoMessage model;
    model.integer(1, 7)
        .text(2, "nurvo-tests")
        .message(7, graph)
        .message(8, ProtoMessage().text(1, "").integer(2, 13));
    writeFile(path, model.bytes());
}

// The raw value y whose logistic is p.
inline float logitOf(double p)
{
    return static_cast<float>(std::log(p / (1.0 - p)));
}

// ---------------------------------------------------------------------------------------------------------
// "selectors.bin" with centre 0 and scale 1 for every head of the given banks, zeros elsewhere; written
// sparse (sized first), so it costs a few kilobytes of disk.

inline void writeSelectors(const std::filesystem::path& folder, const std::vector<HeadBank>& banks)
{
    const auto path = folder / "selectors.bin";
    writeFile(path, "");
    std::filesystem::resize_file(path, selectors::selectorFileSize);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& bank : banks)
        for (int head = 0; head < 4; ++head)
        {
            const SelectorSlice scale = bank.tables.scale(head);
            std::string ones;
            for (std::uint64_t i = 0; i < scale.length / 4; ++i)
                putRaw(ones, 1.0f);
            out.seekp(static_cast<std::streamoff>(scale.offset));
            out.write(ones.data(), static_cast<std::streamsize>(ones.size()));
        }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace nurvo::engine1::fixtures
