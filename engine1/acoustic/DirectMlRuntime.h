#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nurvo::engine1
{

// A reference-counted DirectML device or Direct3D 12 command queue; empty when absent.
using GpuObject = std::shared_ptr<void>;

// The four operations of the runtime's DirectML provider interface that the engine uses.
class DirectMlProviderApi
{
public:
    virtual ~DirectMlProviderApi() = default;
    virtual void appendByDeviceIndex(Ort::SessionOptions& options, int deviceIndex) const = 0;
    virtual void appendWithDevice(Ort::SessionOptions& options, const GpuObject& device,
                                  const GpuObject& queue) const = 0;
    virtual GpuObject device(const Ort::SessionOptions& options) const = 0;
    virtual GpuObject commandQueue(const Ort::SessionOptions& options) const = 0;
};

// One entry of a session's record of which execution provider runs which subgraph.
struct AssignedSubgraph
{
    std::string provider;
    std::size_t nodes = 0;
};

// What the DirectML path needs of the loaded runtime, replaceable so that the GPU logic can be driven by a
// stand-in where no GPU exists.
struct DirectMlRuntime
{
    std::string version;
    std::function<const DirectMlProviderApi*()> providerApi;                        // null: none offered
    std::function<std::vector<AssignedSubgraph>(const Ort::Session&)> assignments; // of a created session
};

// The runtime as loaded. This system's runtime has no DirectML provider and runs every node on the CPU.
DirectMlRuntime systemDirectMlRuntime();

// Where the session places each of its outputs, in the session's output order.
std::vector<Ort::MemoryInfo> outputMemoryLocations(const Ort::Session& session);

} // namespace nurvo::engine1
