/*
 * Runs the stages of the acoustic model, each feeding the next: "start" turns the spectrum into x4
 * and fine, "middle" turns x4 into x8, and "ema" or another head reads x8 and fine. In extended
 * mode the tensors are bound where they lie through runBound; otherwise CPU views of them go to
 * run. Results come back in the order of the requested names, which callers index by position.
 */
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/TileMaps.h"

#include <cassert>

namespace nurvo::engine1
{
namespace
{

// An earlier output seen again as a CPU tensor of its fixed shape, without a copy.
Ort::Value coarse(const Ort::MemoryInfo& memory, Ort::Value& tensor)
{
    // The shape multiplies out to 4,384,512 floats, which the count must match. The view does not
    // own them, so the source tensor must outlive the run.
    const auto count = static_cast<std::size_t>(tiles::coarseValues);
    return wrapTensor(memory, tensorData(tensor, count), count, {1, 173, 88, 288});
}

Ort::Value fineTensor(const Ort::MemoryInfo& memory, Ort::Value& tensor)
{
    const auto count = static_cast<std::size_t>(tiles::fineValues);
    return wrapTensor(memory, tensorData(tensor, count), count, {1, 690, 88, 96});
}

Ort::Value gainTensor(const Ort::MemoryInfo& memory, Ort::Value& tensor)
{
    const auto count = static_cast<std::size_t>(tiles::gainValues);
    return wrapTensor(memory, tensorData(tensor, count), count, {tiles::gainValues});
}

std::vector<std::string> strings(const std::vector<const char*>& names) { return {names.begin(), names.end()}; }

} // namespace

std::vector<Ort::Value> Acoustic::Impl::runStart(Ort::Value& spec, bool startEvidence, bool deferHeads)
{
    // "block2" and "block6" are asked for only where the evidence reads them: a fetched output is a tensor the
    // runtime fills and hands over, one that is not fetched may cost nothing.
    std::vector<const char*> outputs{"x4", "fine"};
    if (startEvidence)
        outputs.push_back("block2");
    // Placement 2 brings "fine" to the CPU for the deferred heads; with 1 it stays where the
    // session puts it. "block2" goes to the CPU either way.
    if (extended)
        return runBound("start", {{"spec", &spec}}, strings(outputs), 1 + (deferHeads ? 1 : 0));
    return run("start", {"spec"}, &spec, outputs);
}

std::vector<Ort::Value> Acoustic::Impl::runMiddle(Ort::Value& x4, Ort::Value& gain, bool middleEvidence,
                                                  bool middleDeferred)
{
    std::vector<const char*> outputs{"x8"};
    if (middleEvidence)
        outputs.push_back("block6");
    // As in runStart, but here placement 2 moves "x8".
    if (extended)
        return runBound("middle", {{"x4", &x4}, {"gain", &gain}}, strings(outputs), 1 + (middleDeferred ? 1 : 0));
    std::vector<Ort::Value> inputs;
    // The views are pushed in the order of the name list below, since run pairs names and values
    // by position.
    inputs.push_back(coarse(cpuMemory, x4));
    inputs.push_back(gainTensor(cpuMemory, gain));
    return run("middle", {"x4", "gain"}, inputs.data(), outputs);
}

std::vector<Ort::Value> Acoustic::Impl::runEma(Ort::Value& x8, Ort::Value& fine, Ort::Value& gain,
                                               const std::vector<const char*>& outputNames)
{
    if (extended)
        return runBound("ema", {{"x8", &x8}, {"fine", &fine}, {"gain", &gain}}, strings(outputNames),
                        placementAllOnCpu);
    std::vector<Ort::Value> inputs;
    inputs.push_back(coarse(cpuMemory, x8));
    inputs.push_back(fineTensor(cpuMemory, fine));
    inputs.push_back(gainTensor(cpuMemory, gain));
    return run("ema", {"x8", "fine", "gain"}, inputs.data(), outputNames);
}

std::vector<Ort::Value> Acoustic::Impl::runNamedHead(const std::string& name, Ort::Value& x8, Ort::Value& fine,
                                                     const std::vector<const char*>& outputNames)
{
    if (extended)
        return runBound(name, {{"x8", &x8}, {"fine", &fine}}, strings(outputNames), placementAllOnCpu);
    std::vector<Ort::Value> inputs;
    inputs.push_back(coarse(cpuMemory, x8));
    inputs.push_back(fineTensor(cpuMemory, fine));
    return run(name, {"x8", "fine"}, inputs.data(), outputNames);
}

// Runs the three stages back to back with a constant gain of 1, calling `hook` in the two gaps
// between them. Placement 0 leaves x4, fine and x8 where the sessions produce them, and the final
// maps go to the CPU.
std::vector<Ort::Value> Acoustic::Impl::runFused(const Ort::Value& spec, const std::function<void()>& hook)
{
    assert(hook);
    // The gain tensor is a view of this vector, which therefore has to stay alive until the last
    // stage has run.
    std::vector<float> ones(static_cast<std::size_t>(tiles::gainValues), 1.0f);
    const Ort::Value gain = wrapTensor(cpuMemory, ones.data(), ones.size(), {tiles::gainValues});
    std::vector<Ort::Value> start = runBound("start", {{"spec", &spec}}, {"x4", "fine"}, 0);
    hook();
    std::vector<Ort::Value> middle = runBound("middle", {{"x4", &start[0]}, {"gain", &gain}}, {"x8"}, 0);
    hook();
    // start[1] is "fine", held since the first stage because "middle" does not use it.
    return runBound("ema", {{"x8", &middle[0]}, {"fine", &start[1]}, {"gain", &gain}}, strings(fourOutputs()),
                    placementAllOnCpu);
}

} // namespace nurvo::engine1
