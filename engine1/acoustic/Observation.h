#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/DecodeForm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// One cell of the frame grid: frame 0 .. F - 1, pitch index 0 .. 87 (MIDI 21 + index).
struct FramePitch
{
    std::int32_t frame = 0;
    std::int32_t pitch = 0;

    bool operator==(const FramePitch&) const = default;
};

// The inputs of the four deferred heads for one tile, kept until the heads are resolved or dropped.
struct DeferredTile
{
    std::vector<float> x8;   // [1, 173, 88, 288]
    std::vector<float> fine; // [1, 690, 88, 96]
};

// Layout of the evidence tensors of one tile.
namespace evidence
{
inline constexpr std::int64_t onsetFeatureWidth = 96;  // floats per onset in onsetFeatures
inline constexpr std::int64_t guideWidth = 128;        // floats per tile in guide
inline constexpr std::int64_t blockSteps = 173;        // rows of a block tensor per tile
inline constexpr std::int64_t blockPitches = 88;
inline constexpr std::int64_t blockWidth = 288;        // floats of one block row (one step and pitch)
inline constexpr std::int64_t blockTileFloats = blockSteps * blockPitches * blockWidth; // 4,384,512
} // namespace evidence

// The result of an acoustic analysis: named frame maps and the raw evidence that the note decisions read.
struct Observation
{
    // Every entry has F = (n + 127) / 256 + 1 frames and the waveform's n samples.
    std::map<std::string, C11Maps> maps;
    // Entries that are only decoded, at the levels the engine was given (Acoustic::Impl::decodeForms), in
    // the form those decodes read; decodeEntry decodes either kind.
    std::map<std::string, DecodeForm> decodeForms;
    // Onset candidates of maps["ema"], by frame, then pitch; 96 features per onset in the same order.
    std::vector<FramePitch> onsets;
    std::vector<float> onsetFeatures;
    // 128 floats per tile, in tile order.
    std::vector<float> guide;
    // Rows of the "block2", "block6" and "block10" tensors. Outside the deferred mode these are whole tiles
    // one after another (a row starts at its key); in the deferred mode only selected rows, whose offsets
    // blockRows gives, stored in the same order in all three.
    std::array<std::vector<float>, 3> blocks;
    std::map<std::uint64_t, std::uint64_t> blockRows;
    bool deferredMode = false;
    // While not empty, the maps "focus", "joint", "rl" and "supervised" are not there yet.
    std::vector<DeferredTile> deferred;

    // The key of the block row of tile `tile`, step `step` (0..172) and pitch index `pitch` (0..87).
    static std::uint64_t blockRowKey(std::int64_t tile, std::int64_t step, std::int64_t pitch)
    {
        return static_cast<std::uint64_t>(tile * evidence::blockTileFloats
                                          + (step * evidence::blockPitches + pitch) * evidence::blockWidth);
    }

    // Where the 288 floats of a block row start in each of the three blocks vectors. In the deferred mode a
    // row that was not kept throws std::out_of_range.
    std::uint64_t blockRowOffset(std::uint64_t key) const { return deferredMode ? blockRows.at(key) : key; }

    // The number of tiles the guide vectors cover.
    std::size_t tileCount() const { return guide.size() / static_cast<std::size_t>(evidence::guideWidth); }

    // Drops the kept inputs of the deferred heads and their memory.
    void clearDeferred() { std::vector<DeferredTile>().swap(deferred); }
};

} // namespace nurvo::engine1
