#pragma once

#include "engine/analysis/Analysis.h"

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// The float data of a model output, which must be a float tensor of exactly `count` elements; ModelError
// "unexpected acoustic tensor" otherwise.
float* tensorData(Ort::Value& tensor, std::size_t count);
const float* tensorData(const Ort::Value& tensor, std::size_t count);

// Where every value of a CPU float tensor has all bits zero, the tensor becomes a view of the same shape on
// one zeroed block shared by the process and never written, and its own memory goes at once; a model output
// that is zero in every tile then costs nothing while its tile waits. Other tensors stay as they are.
void shareIfZero(Ort::Value& tensor);
// Whether every one of the values has all bits zero (-0 does not).
bool allBitsZero(const float* values, std::size_t count);

// A CPU float tensor over the caller's memory, which must outlive it.
Ort::Value wrapTensor(const Ort::MemoryInfo& memory, float* data, std::size_t count,
                      std::initializer_list<std::int64_t> shape);

// Blends one tile's four map outputs ("attack_logit", "held_logit", "end_logit", "offset", 690 x 88 each)
// into maps as tile t of T, over F frames: sigmoids of the logits, the offset as it is and the attack logit.
// Inside the overlap with the previous tile the old and the new value are mixed by the cross-fade weights;
// elsewhere the new value stands. The maps are sized to F frames on first use.
// Which maps blendTile sizes on first use: all five, or for an entry whose decodes come from a decode form
// only the held, end and attack logit maps (attack and offset stay empty). A map left empty is skipped.
enum class MapSet
{
    all,
    evidence
};
void blendTile(C11Maps& maps, const std::vector<Ort::Value>& outputs, std::int64_t t, std::int64_t T,
               std::int64_t F, MapSet sized = MapSet::all);
void blendTile(C11Maps& maps, const float* attackLogit, const float* heldLogit, const float* endLogit,
               const float* offset, std::int64_t t, std::int64_t T, std::int64_t F, MapSet sized = MapSet::all);
// The same into a window of the maps: `window` holds frames firstStored .. firstStored + window.frames - 1,
// tile t's frames among them, and the frames it shares with tile t - 1 hold that tile's values.
void blendTileInto(C11Maps& window, std::int64_t firstStored, const std::vector<Ort::Value>& outputs,
                   std::int64_t t, std::int64_t T, std::int64_t F);

// Weakens the harmonics that the mask's bits 0..7 select (channel c has harmonic c mod 8; the three flux
// channels are never touched): each feature becomes that of a quarter of its band energy.
void applyVariantMask(std::span<float> features, unsigned mask);

// Sets the sample count, checks that every value of the five maps is finite (ModelError "nonfinite
// acoustic map") and moves the maps into out.
void finishMaps(C11Maps& maps, C11Maps& out, std::int64_t samples);

// The map outputs of every model, and those of "ema" when it also hands over its evidence.
const std::vector<const char*>& fourOutputs();
const std::vector<const char*>& sevenOutputs();

} // namespace nurvo::engine1
