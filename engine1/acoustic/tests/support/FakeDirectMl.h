#pragma once

#include "engine1/acoustic/AcousticImpl.h"

#include <memory>
#include <string>
#include <vector>

namespace nurvo::engine1::fakes
{

// A DirectML interface that appends nothing, so sessions run on the CPU while the device bookkeeping and the
// assignment check are exercised.
class RecordingDirectMl final : public DirectMlProviderApi
{
public:
    bool giveDevice = true;
    bool giveQueue = true;
    mutable std::vector<std::string> calls;
    GpuObject heldDevice = std::make_shared<int>(1);
    GpuObject heldQueue = std::make_shared<int>(2);

    void appendByDeviceIndex(Ort::SessionOptions&, int index) const override;
    void appendWithDevice(Ort::SessionOptions&, const GpuObject& device, const GpuObject& queue) const override;
    GpuObject device(const Ort::SessionOptions&) const override { return giveDevice ? heldDevice : nullptr; }
    GpuObject commandQueue(const Ort::SessionOptions&) const override { return giveQueue ? heldQueue : nullptr; }
};

// A runtime of the required version whose DirectML sessions report some of their nodes on the GPU.
struct FakeGpuRuntime
{
    RecordingDirectMl api;
    std::vector<AssignedSubgraph> assigned{{"CPUExecutionProvider", 2}, {"DmlExecutionProvider", 3},
                                           {"DmlExecutionProvider", 2}};

    DirectMlRuntime runtime(std::string version = "1.24.4", bool offered = true);
};

// Makes an engine behave as a DirectML engine on a GPU: the fake runtime, an adapter choice that picks
// adapter 0 (extended as given), and bound runs done as plain runs in CPU memory. The fake must outlive
// the engine's runs.
void pretendGpu(Acoustic& acoustic, FakeGpuRuntime& gpu, bool extended = false);

} // namespace nurvo::engine1::fakes
