#pragma once

// Hand-made evidence for the feature-builder tests: blank C11 maps with notes painted in, and one-leaf tree
// tables of a chosen input width.

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/TreeTable.h"
#include "engine1/decisions/tests/support/DecisionFiles.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nurvo::engine1::fixtures
{

inline C11Maps blankMaps(std::uint32_t frames)
{
    C11Maps maps;
    maps.frames = frames;
    maps.samples = static_cast<std::int64_t>(frames) * 256;
    const std::size_t cells = static_cast<std::size_t>(frames) * 88;
    maps.attack.assign(cells, 0.0f);
    maps.held.assign(cells, 0.0f);
    maps.end.assign(cells, 0.0f);
    maps.offset.assign(cells, 0.0f);
    maps.attackLogit.assign(cells, -6.0f);
    return maps;
}

inline float& cell(std::vector<float>& map, std::int32_t frame, std::int32_t key)
{
    return map.at(static_cast<std::size_t>(frame) * 88 + static_cast<std::size_t>(key));
}

// A note that the C11 decoder finds: an attack peak at `frame`, held for `length` frames.
inline void paintNote(C11Maps& maps, std::int32_t frame, std::int32_t pitch, std::int32_t length,
                      float logit = 2.0f)
{
    const std::int32_t key = pitch - 21;
    cell(maps.attack, frame, key) = 0.9f;
    cell(maps.attackLogit, frame, key) = logit;
    for (std::int32_t f = frame; f < frame + length && f < static_cast<std::int32_t>(maps.frames); ++f)
        cell(maps.held, f, key) = 1.0f;
}

// A table of one tree with one leaf: every input of the right width gives base 0 plus `outputs`.
inline TreeTable oneLeafTable(const std::filesystem::path& folder, std::uint32_t featureCount,
                              const std::vector<double>& outputs)
{
    const auto path = folder / ("table-" + std::to_string(featureCount) + ".tree");
    writeTree(path, outputs.size() > 1 ? averageTree : sumTree, featureCount, {{-1, 0, 0, 0, 0.0, outputs}});
    return TreeTable::load(path);
}

} // namespace nurvo::engine1::fixtures
