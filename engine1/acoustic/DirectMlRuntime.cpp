#include "engine1/acoustic/DirectMlRuntime.h"

namespace nurvo::engine1
{

DirectMlRuntime systemDirectMlRuntime()
{
    DirectMlRuntime runtime;
    runtime.version = Ort::GetVersionString();
    runtime.providerApi = []() -> const DirectMlProviderApi* { return nullptr; };
    runtime.assignments = [](const Ort::Session&) { return std::vector<AssignedSubgraph>{}; };
    return runtime;
}

std::vector<Ort::MemoryInfo> outputMemoryLocations(const Ort::Session& session)
{
    // The runtime built here offers only the CPU provider, which keeps every output in CPU memory.
    std::vector<Ort::MemoryInfo> locations;
    for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
        locations.push_back(Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault));
    return locations;
}

} // namespace nurvo::engine1
