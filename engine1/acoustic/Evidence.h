#pragma once

#include "engine/analysis/Analysis.h"
#include "engine1/acoustic/Observation.h"

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace nurvo::engine1
{

// Whether cell (f, p) of the attack map is a candidate onset: at least 0.02, above the frame before and not
// below the frame after (so of two equal neighbours only the first counts).
bool isOnsetCandidate(const C11Maps& ema, std::int64_t f, std::int64_t p);

// The first of the two block rows next to local frame v (0..171): rows lie at a quarter of the frame rate.
std::int64_t blockRowPosition(std::int64_t v);

// The frame of a confident onset at frame f once its offset is applied and the time is put on the
// millisecond grid; ModelError "unexpected note offset" when that lies before frame 0 or more than one
// frame away from f.
std::int64_t refinedOnsetFrame(float offset, std::int64_t f, std::int64_t F);

// The onsets of observation.maps["ema"] with their features, averaged over the tiles that cover each onset
// by their cross-fade weights. hidden[k] is tile k's "hidden" output (690 x 88 x 96 floats).
void collectOnsets(Observation& observation, const std::vector<const float*>& hidden);

// Tile-by-tile evidence of the deferred mode: what is kept of the previous tile, and the first frame not
// yet examined.
struct TileEvidenceState
{
    std::vector<Ort::Value> previous; // "hidden", "block2", "block6", "block10" of the previous tile
    std::int64_t nextFrame = 0;
    // Where the rows of the previous and of the current tile are stored (-1: not stored), by step and pitch;
    // no later onset reaches the rows of an older tile.
    std::vector<std::int64_t> previousRows;
    std::vector<std::int64_t> currentRows;
    // The stored rows, entered into observation.blockRows after the last tile: a map node made per row
    // between the tiles would sit in the holes of freed tensors and keep them from being reused.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> storedRows;
    // Where the one stored row that every all-zero row shares starts (-1: none stored yet).
    std::int64_t zeroRow = -1;
};

// After tile t of T was blended into ema: the onsets of the frames whose values (and the next frame's) are
// final, their features, and for every confident onset the two nearest block rows of each octave of its
// pitch class, each row stored once (observation.blockRows is complete after the last tile). `current` holds
// this tile's four tensors, in the order of `previous`.
void collectTileEvidence(TileEvidenceState& state, Observation& observation, const C11Maps& ema,
                         std::vector<Ort::Value> current, std::int64_t t, std::int64_t T);

// Whether a waveform longer than one tile has clearly more three-peak spectra after its first tile than in
// it: a sign of chords that start late.
bool lateChordTest(const std::vector<std::int16_t>& waveform);

} // namespace nurvo::engine1
