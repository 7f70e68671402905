/*
 * Lets tests drive the DirectML paths of Acoustic without a GPU. The recording provider notes how
 * it was attached, the fake runtime hands that provider out or withholds it, and pretendGpu plugs
 * both into an Acoustic whose bound runs then go through its ordinary run on CPU memory.
 */
#include "engine1/acoustic/tests/support/FakeDirectMl.h"

namespace nurvo::engine1::fakes
{

void RecordingDirectMl::appendByDeviceIndex(Ort::SessionOptions&, int index) const
{
    calls.push_back("index " + std::to_string(index));
}

void RecordingDirectMl::appendWithDevice(Ort::SessionOptions&, const GpuObject& device, const GpuObject& queue) const
{
    // Both the device and the queue must be the held ones to count as shared.
    calls.push_back(std::string("device ") + (device == heldDevice && queue == heldQueue ? "shared" : "other"));
}

DirectMlRuntime FakeGpuRuntime::runtime(std::string version, bool offered)
{
    DirectMlRuntime result;
    result.version = std::move(version);
    // The callbacks point back at this object, which must outlive the runtime; assigned is read at
    // the call, so later changes show.
    result.providerApi = [this, offered]() -> const DirectMlProviderApi* { return offered ? &api : nullptr; };
    result.assignments = [this](const Ort::Session&) { return assigned; };
    return result;
}

void pretendGpu(Acoustic& acoustic, FakeGpuRuntime& gpu, bool extended)
{
    Acoustic::Impl& impl = acoustic.impl();
    impl.directMl = gpu.runtime();
    impl.adapterChoice = [extended](bool& isExtended) {
        isExtended = extended;
        return 0u;
    };
    impl.boundRunner = [&impl](const std::string& model, const std::vector<BoundInput>& inputs,
                               const std::vector<std::string>& outputNames, int) {
        std::vector<const char*> inputNames;
        std::vector<Ort::Value> values;
        for (const auto& input : inputs)
        {
            inputNames.push_back(input.name.c_str());
            const auto info = input.value->GetTensorTypeAndShapeInfo();
            const std::vector<std::int64_t> shape = info.GetShape();
            // CreateTensor wraps the caller's buffer without copying, so the inputs must stay
            // alive until run returns.
            values.push_back(Ort::Value::CreateTensor<float>(
                impl.cpuMemory, const_cast<float*>(input.value->GetTensorData<float>()), info.GetElementCount(),
                shape.data(), shape.size()));
        }
        std::vector<const char*> outputs;
        for (const auto& name : outputNames)
            outputs.push_back(name.c_str());
        return impl.run(model, inputNames, values.data(), outputs);
    };
}

} // namespace nurvo::engine1::fakes
