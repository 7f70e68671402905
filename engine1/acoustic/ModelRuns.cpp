/*
 * Executes one named model, choosing its session and the error type the caller sees. run takes
 * plain input values and lets the runtime allocate the outputs; runBound binds inputs and outputs
 * to chosen memory, so that large tensors can stay on the device between stages, and checks
 * afterwards that each output landed where it was asked for.
 */
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"

#include <algorithm>
#include <cassert>
#include <exception>

namespace nurvo::engine1
{
namespace
{

bool isSecondaryModel(const std::string& modelName) { return modelName == "raw" || modelName == "wide"; }

// Decides which outputs are bound to CPU memory. "block2" and "block6" are at every placement,
// "fine" and "x8" only from placement 2 on; "x4" moves only when everything does.
bool boundToCpu(const std::string& outputName, int placement)
{
    if (placement == placementAllOnCpu)
        return true;
    if (outputName == "block2" || outputName == "block6")
        return true;
    return placement == 2 && (outputName == "fine" || outputName == "x8");
}

} // namespace

std::vector<Ort::Value> Acoustic::Impl::run(const std::string& modelName, const std::vector<const char*>& inputNames,
                                            const Ort::Value* inputValues,
                                            const std::vector<const char*>& outputNames)
{
    const bool secondary = isSecondaryModel(modelName);
    const bool gpu = provider == directMlProvider && isGpuModel(modelName);
    // The secondary models take precedence over the provider choice, so "raw" and "wide" use their
    // own session table in either case.
    auto& sessions = secondary ? secondarySessions : gpu ? gpuSessions : cpuSessions;
    try
    {
        Ort::Session& chosen = session(sessions, modelName, secondary);
        return chosen.Run(Ort::RunOptions{}, inputNames.data(), inputValues, inputNames.size(), outputNames.data(),
                          outputNames.size());
    }
    catch (const std::exception& error)
    {
        // With DirectML, a failure of a GPU model, or of any model in extended mode, is reported
        // as a provider failure; other errors keep their own type through the bare rethrow.
        if (provider == directMlProvider && (extended || isGpuModel(modelName)))
            throw ProviderError(error.what());
        throw;
    }
}

std::vector<Ort::Value> Acoustic::Impl::runBound(const std::string& modelName, const std::vector<BoundInput>& inputs,
                                                 const std::vector<std::string>& outputNames, int placement)
{
    assert(placement >= 0 && placement <= placementAllOnCpu);
    try
    {
        // When set, boundRunner replaces the whole session path, including the output checks; its
        // exceptions are still converted below.
        if (boundRunner)
            return boundRunner(modelName, inputs, outputNames, placement);
        Ort::Session& chosen = session(isGpuModel(modelName) ? gpuSessions : cpuSessions, modelName, false);
        Ort::IoBinding binding(chosen);
        for (const auto& input : inputs)
            binding.BindInput(input.name.c_str(), *input.value);

        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<std::string> sessionOutputs;
        for (std::size_t i = 0; i < chosen.GetOutputCount(); ++i)
            sessionOutputs.emplace_back(chosen.GetOutputNameAllocated(i, allocator).get());
        // Indexed like sessionOutputs, by the session's own output order, which may differ from
        // the order requested.
        const std::vector<Ort::MemoryInfo> locations = outputMemoryLocations(chosen);

        std::vector<bool> onCpu;
        for (const auto& name : outputNames)
        {
            onCpu.push_back(boundToCpu(name, placement));
            if (onCpu.back())
            {
                binding.BindOutput(name.c_str(), cpuMemory);
                continue;
            }
            const auto found = std::find(sessionOutputs.begin(), sessionOutputs.end(), name);
            if (found == sessionOutputs.end())
                throw ModelError("Missing bound output");
            binding.BindOutput(name.c_str(), locations[static_cast<std::size_t>(found - sessionOutputs.begin())]);
        }

        // Inputs must have arrived before the run and outputs be complete before they are read,
        // hence a synchronisation on either side.
        binding.SynchronizeInputs();
        Ort::ThrowOnError(Ort::GetApi().RunWithBinding(chosen, nullptr, binding));
        binding.SynchronizeOutputs();

        std::vector<Ort::Value> values = binding.GetOutputValues();
        if (values.size() != outputNames.size())
            throw ModelError("Missing bound output");
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            // An output left at the session's location must be on the GPU; finding it on the CPU
            // is an error too, not a silent fallback.
            const OrtMemoryInfoDeviceType expected = onCpu[i] ? OrtMemoryInfoDeviceType_CPU : OrtMemoryInfoDeviceType_GPU;
            if (values[i].GetTensorMemoryInfo().GetDeviceType() != expected)
                throw ModelError("Unexpected tensor placement");
        }
        return values;
    }
    catch (const std::exception& error)
    {
        // This also converts the ModelErrors thrown above, so callers see one error type from this
        // path.
        throw ProviderError(error.what());
    }
}

} // namespace nurvo::engine1
