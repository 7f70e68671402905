/*
 * Checks the models' output tensors and cross-fades their values, tile by tile, into maps of a
 * whole pass or of a window of it. Tiles have to arrive in ascending order, because an overlap
 * mixes the new values with what the previous tile left in the same cells. Once the last tile is
 * in, finishMaps rejects values that are not finite and hands the maps over. Helpers beside this
 * path replace all-zero tensors by one shared block and alter feature channels by a mask.
 */
#include "engine1/acoustic/TileMaps.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/TileGeometry.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nurvo::engine1
{
namespace
{

// Far below zero the exponential overflows to infinity and the result is 0; a NaN stays a NaN and
// is left for finishMaps to find.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

bool allFinite(const std::vector<float>& values)
{
    // Infinity and NaN both have all exponent bits set, so one integer test catches the two, even
    // under compiler settings that assume finite math.
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    return std::none_of(values.begin(), values.end(),
                        [](float v) { return (std::bit_cast<std::uint32_t>(v) & exponentBits) == exponentBits; });
}

// The floats of the shared zero block: as many as the largest tensor between the models has.
constexpr std::size_t sharedZeros = static_cast<std::size_t>(tiles::fineValues);

} // namespace

bool allBitsZero(const float* values, std::size_t count)
{
    // Whole 64-bit words at a time; a value of -0 is not zero here, so a view changes no bit.
    std::size_t i = 0;
    // Eight floats fill the four words, and memcpy reads them without alignment or aliasing
    // trouble. Of 19 values, 16 are tested here and 3 in the loop below.
    for (; i + 8 <= count; i += 8)
    {
        std::uint64_t words[4];
        std::memcpy(words, values + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            return false;
    }
    for (; i < count; ++i)
        if (std::bit_cast<std::uint32_t>(values[i]) != 0)
            return false;
    return true;
}

// A tensor that fails a test stays as it is. One that passes is replaced by a tensor that borrows
// the static block, so nothing may write through it afterwards: the change would show in every
// tensor sharing the block.
void shareIfZero(Ort::Value& tensor)
{
    // calloc'ed once and only ever read: the pages stay the system's zero page and add nothing resident.
    static float* const zeros = static_cast<float*>(std::calloc(sharedZeros, sizeof(float)));
    if (zeros == nullptr || !tensor.IsTensor())
        return;
    const auto info = tensor.GetTensorTypeAndShapeInfo();
    const std::size_t count = info.GetElementCount();
    // The order matters: values are read only once the type is known to be float, the count fits
    // the zero block and the memory is the CPU's.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count > sharedZeros ||
        tensor.GetTensorMemoryInfo().GetDeviceType() != OrtMemoryInfoDeviceType_CPU ||
        !allBitsZero(tensor.GetTensorData<float>(), count))
        return;
    const std::vector<std::int64_t> shape = info.GetShape();
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    tensor = Ort::Value::CreateTensor<float>(memory, zeros, count, shape.data(), shape.size());
}

// Compares the number of elements, not the shape: {1, 690, 88} and {690, 88} both pass for 60,720.
const float* tensorData(const Ort::Value& tensor, std::size_t count)
{
    if (!tensor.IsTensor())
        throw ModelError("unexpected acoustic tensor");
    const auto info = tensor.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || info.GetElementCount() != count)
        throw ModelError("unexpected acoustic tensor");
    return tensor.GetTensorData<float>();
}

float* tensorData(Ort::Value& tensor, std::size_t count)
{
    (void)tensorData(static_cast<const Ort::Value&>(tensor), count);
    // The const overload has checked type and count by now; without the cast above, this overload
    // would call itself endlessly.
    return tensor.GetTensorMutableData<float>();
}

// Nothing is copied: the caller keeps ownership of data and must keep it alive as long as the
// tensor.
Ort::Value wrapTensor(const Ort::MemoryInfo& memory, float* data, std::size_t count,
                      std::initializer_list<std::int64_t> shape)
{
    return Ort::Value::CreateTensor<float>(memory, data, count, shape.begin(), shape.size());
}

void blendTile(C11Maps& maps, const std::vector<Ort::Value>& outputs, std::int64_t t, std::int64_t T, std::int64_t F,
               MapSet sized)
{
    assert(outputs.size() >= 4);
    const auto count = static_cast<std::size_t>(tiles::mapValues);
    blendTile(maps, tensorData(outputs[0], count), tensorData(outputs[1], count), tensorData(outputs[2], count),
              tensorData(outputs[3], count), t, T, F, sized);
}

namespace
{

// Blends tile t into maps that hold frames firstStored .. firstStored + maps.frames - 1 of the F frames.
void blendFrom(C11Maps& maps, std::int64_t firstStored, const float* attackLogit, const float* heldLogit,
               const float* endLogit, const float* offset, std::int64_t t, std::int64_t T, std::int64_t F)
{
    const std::int64_t first = t * tiles::hopFrames;
    // The last tile is cut at the end of the maps: with F = 782, tile 1 starts at frame 517 and
    // covers 265 frames.
    const std::int64_t covered = std::min(F - first, tiles::frames);
    assert(first >= firstStored && first + covered <= firstStored + static_cast<std::int64_t>(maps.frames));
    for (std::int64_t k = 0; k < covered; ++k)
    {
        // Inside the overlap the previous tile's value at the same frame fades out as this tile's fades in.
        const bool mixed = t > 0 && k < tiles::overlapFrames;
        // For tile 1 the weights at k = 0 are 1 and 1/173, at k = 172 they are 1/173 and 1. Their
        // sum is 174/173 rather than 1, hence the division when the cell is mixed.
        const double oldWeight = mixed ? tileWeight(t - 1, k + tiles::hopFrames, T) : 0.0;
        const double newWeight = mixed ? tileWeight(t, k, T) : 1.0;
        const auto source = static_cast<std::size_t>(k * tiles::pitches);
        const auto target = static_cast<std::size_t>((first - firstStored + k) * tiles::pitches);
        for (std::size_t p = 0; p < static_cast<std::size_t>(tiles::pitches); ++p)
        {
            // The attack logit is blended in its own right beside its sigmoid, so in an overlap
            // the attack map is not exactly the sigmoid of the blended logit.
            const float values[5] = {sigmoid(attackLogit[source + p]), sigmoid(heldLogit[source + p]),
                                     sigmoid(endLogit[source + p]), offset[source + p], attackLogit[source + p]};
            std::vector<float>* mapsInOrder[5] = {&maps.attack, &maps.held, &maps.end, &maps.offset,
                                                  &maps.attackLogit};
            for (int m = 0; m < 5; ++m)
            {
                // An empty map is one the caller did not ask for, as attack and offset are unless
                // MapSet::all was given.
                if (mapsInOrder[m]->empty())
                    continue;
                float& cell = (*mapsInOrder[m])[target + p];
                if (!mixed)
                    cell = values[m];
                else
                    cell = static_cast<float>((static_cast<double>(cell) * oldWeight
                                               + static_cast<double>(values[m]) * newWeight)
                                              / (oldWeight + newWeight));
            }
        }
    }
}

} // namespace

void blendTile(C11Maps& maps, const float* attackLogit, const float* heldLogit, const float* endLogit,
               const float* offset, std::int64_t t, std::int64_t T, std::int64_t F, MapSet sized)
{
    // A frame count of 0 marks maps not yet sized, so only the first tile allocates and sized has
    // no effect on later ones.
    if (maps.frames == 0)
    {
        maps.frames = static_cast<std::uint32_t>(F);
        const auto size = static_cast<std::size_t>(F * tiles::pitches);
        for (auto* map : {&maps.held, &maps.end, &maps.attackLogit})
            map->assign(size, 0.0f);
        if (sized == MapSet::all)
            for (auto* map : {&maps.attack, &maps.offset})
                map->assign(size, 0.0f);
    }
    blendFrom(maps, 0, attackLogit, heldLogit, endLogit, offset, t, T, F);
}

// Allocates nothing: the window must already have its size and still hold the previous tile's
// overlap. With firstStored = 517, tile 2, which starts at frame 1,034, is written from row 517
// on.
void blendTileInto(C11Maps& window, std::int64_t firstStored, const std::vector<Ort::Value>& outputs,
                   std::int64_t t, std::int64_t T, std::int64_t F)
{
    assert(outputs.size() >= 4);
    const auto count = static_cast<std::size_t>(tiles::mapValues);
    blendFrom(window, firstStored, tensorData(outputs[0], count), tensorData(outputs[1], count),
              tensorData(outputs[2], count), tensorData(outputs[3], count), t, T, F);
}

void applyVariantMask(std::span<float> features, unsigned mask)
{
    assert(features.size() == static_cast<std::size_t>(harmonic::tileFeatures));
    const auto plane = static_cast<std::size_t>(harmonic::frames * harmonic::bins);
    for (std::size_t channel = 0; channel < 24; ++channel)
    {
        // Each mask bit governs three channels: bit 0 selects channels 0, 8 and 16. Channels from
        // 24 up are never altered.
        if ((mask & (1u << (channel % 8))) == 0)
            continue;
        float* values = features.data() + channel * plane;
        // Undoes the log scaling, takes a quarter of the value, adds a small floor that keeps the
        // logarithm finite, and scales back: 1.84 becomes about 1.286.
        for (std::size_t i = 0; i < plane; ++i)
            values[i] = (std::log(std::exp(values[i] * 2.5f - 4.6f) * 0.25f + 0.000075f) + 4.6f) / 2.5f;
    }
}

void finishMaps(C11Maps& maps, C11Maps& out, std::int64_t samples)
{
    maps.samples = samples;
    // The check comes before the move, so a failure leaves out untouched. Empty maps pass.
    for (const auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        if (!allFinite(*map))
            throw ModelError("nonfinite acoustic map");
    out = std::move(maps);
}

const std::vector<const char*>& fourOutputs()
{
    // blendTile reads the outputs by position, so this order must match its arguments.
    static const std::vector<const char*> names{"attack_logit", "held_logit", "end_logit", "offset"};
    return names;
}

const std::vector<const char*>& sevenOutputs()
{
    // The first four names keep the positions of fourOutputs, so blending works on either list's
    // results.
    static const std::vector<const char*> names{"attack_logit", "held_logit", "end_logit", "offset",
                                                "hidden",       "block10",    "guide"};
    return names;
}

} // namespace nurvo::engine1
