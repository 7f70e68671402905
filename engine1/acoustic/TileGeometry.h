#pragma once

#include "engine/analysis/HarmonicFeatures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace nurvo::engine1
{

// How a waveform is cut into the overlapping 8-second tiles of the acoustic passes, and the sizes of the
// tensors that pass between their models.
namespace tiles
{
inline constexpr std::int64_t samples = harmonic::tileSamples; // 176,400
inline constexpr std::int64_t hop = 132352;                    // samples, 517 frames
inline constexpr std::int64_t frames = harmonic::frames;       // 690
inline constexpr std::int64_t hopFrames = 517;
inline constexpr std::int64_t overlapFrames = 173;
inline constexpr std::int64_t pitches = 88;
inline constexpr std::int64_t mapValues = frames * pitches;    // 60,720 per output map
inline constexpr std::int64_t coarseValues = 173 * 88 * 288;   // "x4", "x8" and the blocks: 4,384,512
inline constexpr std::int64_t fineValues = frames * 88 * 96;   // "fine" and "hidden": 5,829,120
inline constexpr std::int64_t gainValues = 1080;
inline constexpr std::int64_t guideValues = 128;
inline constexpr std::int64_t hiddenWidth = 96;
} // namespace tiles

// The cross-fade weight of tile k of K at its local frame v: rising over the overlap with the previous tile,
// falling over the overlap with the next one.
inline double tileWeight(std::int64_t k, std::int64_t v, std::int64_t K)
{
    const double overlap = static_cast<double>(tiles::overlapFrames);
    const double rise = k > 0 ? std::min(static_cast<double>(v + 1) / overlap, 1.0) : 1.0;
    return k + 1 < K ? std::min(rise, static_cast<double>(tiles::frames - v) / overlap) : rise;
}

// The longest waveform (300 s) that the hybrid GPU mode takes on.
inline constexpr std::size_t longestHybridWaveform = 6615000;

// The number of tiles T that cover n samples (1 for n <= 176,400).
inline std::int64_t tileCount(std::size_t n)
{
    const auto count = static_cast<std::int64_t>(n);
    return count <= tiles::samples ? 1 : 1 + (count - 44049) / tiles::hop;
}

// The frame count F of the maps of n samples.
inline std::int64_t frameCount(std::size_t n) { return (static_cast<std::int64_t>(n) + 127) / 256 + 1; }

} // namespace nurvo::engine1
