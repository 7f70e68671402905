/*
 * Carries the outcome of a tile's passes to the AnalysisRun as a list of steps. Each public call
 * builds a Step for take, which applies it at once or, in a recording list, stores it until replay
 * or appendTo passes the list on in the same order. A list records whenever its stop pointer is
 * non-null, whatever the flag's value. Applied steps change the run's maps and observation, so
 * replay needs the run's t to be the recorded tile.
 */
#include "engine1/acoustic/TileSteps.h"

#include "engine1/acoustic/AnalysisRun.h"
#include "engine1/acoustic/TileMaps.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace nurvo::engine1
{

TileSteps::TileSteps(AnalysisRun& run) : run(run) {}

TileSteps::TileSteps(AnalysisRun& run, const std::atomic<bool>& stop) : run(run), stop(&stop) {}

namespace
{
// Gives a list made from a parent without a flag a non-null pointer, so that it records although
// nothing ever stops it.
const std::atomic<bool> neverStopped{false};
}

TileSteps::TileSteps(TileSteps& parent) : run(parent.run), stop(parent.stop ? parent.stop : &neverStopped) {}

// A set flag throws at once and leaves no step; a recorded check asks about cancelling only when
// it is applied.
void TileSteps::check()
{
    if (stop && stop->load())
        throw Stopped{};
    take({Kind::check, {}, {}, {}, {}});
}

void TileSteps::tick()
{
    take({Kind::tick, {}, {}, {}, {}});
}

void TileSteps::blend(const std::string& name, std::vector<Ort::Value> outputs)
{
    take({Kind::blend, name, std::move(outputs), {}, {}});
}

void TileSteps::blendSecondary(const std::string& name, std::vector<Ort::Value> outputs)
{
    take({Kind::blendSecondary, name, std::move(outputs), {}, {}});
}

void TileSteps::handOver(TileEvidence evidence)
{
    if (!recording())
    {
        take({Kind::handOver, {}, {}, std::move(evidence), {}});
        return;
    }
    Step step{Kind::handOver, {}, {}, std::move(evidence), {}};
    step.packedHidden = pack(step.evidence.hidden);
    step.evidence.hidden = Ort::Value{nullptr};
    take(std::move(step));
}

// Values are tested by their bits, so -0.0 counts as nonzero and comes back intact. 100 values
// need (100 + 63) / 64 = 2 words, and value 70 is bit 6 of word 1.
TileSteps::PackedTensor TileSteps::pack(const Ort::Value& tensor)
{
    const auto info = tensor.GetTensorTypeAndShapeInfo();
    const std::size_t count = info.GetElementCount();
    const float* values = tensorData(tensor, count);
    PackedTensor packed;
    packed.shape = info.GetShape();
    packed.nonzero.assign((count + 63) / 64, 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::bit_cast<std::uint32_t>(values[i]) != 0)
        {
            packed.nonzero[i / 64] |= std::uint64_t{1} << (i % 64);
            ++kept;
        }
    // Sized once: a growing vector would leave holes of every size in the heap the tiles share.
    packed.values.resize(kept);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::bit_cast<std::uint32_t>(values[i]) != 0)
            packed.values[next++] = values[i];
    return packed;
}

Ort::Value TileSteps::unpack(const PackedTensor& packed)
{
    Ort::AllocatorWithDefaultOptions allocator;
    Ort::Value tensor = Ort::Value::CreateTensor<float>(allocator, packed.shape.data(), packed.shape.size());
    const std::size_t count = tensor.GetTensorTypeAndShapeInfo().GetElementCount();
    float* values = tensor.GetTensorMutableData<float>();
    std::fill_n(values, count, 0.0f);
    // Bits are walked from low to high, the order in which pack stored the values; bits & (bits -
    // 1) drops the lowest set one. If word 1 is 64, countr_zero gives 6 and the value goes to 64 +
    // 6 = 70.
    std::size_t next = 0;
    for (std::size_t word = 0; word < packed.nonzero.size(); ++word)
        for (std::uint64_t bits = packed.nonzero[word]; bits != 0; bits &= bits - 1)
            values[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = packed.values[next++];
    return tensor;
}

void TileSteps::defer(DeferredTile tile)
{
    take({Kind::defer, {}, {}, {}, std::move(tile)});
}

void TileSteps::take(Step step)
{
    if (recording())
        steps.push_back(std::move(step));
    else
        apply(step);
}

// A step that throws, such as a cancel check, ends the replay with the list uncleared.
void TileSteps::replay()
{
    for (Step& step : steps)
        apply(step);
    steps.clear();
}

void TileSteps::appendTo(TileSteps& parent)
{
    for (Step& step : steps)
        parent.take(std::move(step));
    steps.clear();
}

void TileSteps::apply(Step& step)
{
    switch (step.kind)
    {
    case Kind::check:
        run.check();
        break;
    case Kind::tick:
        run.tick();
        break;
    case Kind::blend:
        run.blendInto(run.localMaps, step.name, step.outputs);
        // Frees these outputs as soon as they are blended, while later steps still hold theirs.
        step.outputs.clear();
        break;
    case Kind::blendSecondary:
        run.blendInto(run.secondaryMaps, step.name, step.outputs);
        step.outputs.clear();
        break;
    case Kind::handOver:
        // An empty shape means the evidence was not packed, as when it is applied directly.
        if (!step.packedHidden.shape.empty())
        {
            step.evidence.hidden = unpack(step.packedHidden);
            step.packedHidden = {};
        }
        run.handOverEvidence(std::move(step.evidence));
        break;
    case Kind::defer:
        run.observation.deferred.push_back(std::move(step.deferred));
        break;
    }
}

} // namespace nurvo::engine1
