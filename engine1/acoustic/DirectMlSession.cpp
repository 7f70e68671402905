/*
 * Opens a model session on DirectML and refuses one that ended up running wholly elsewhere. The
 * first call creates the device and command queue from the adapter index and keeps them in the
 * Impl; later calls put their sessions on the same pair.
 */
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"

#include <cstdio>

namespace nurvo::engine1
{

Ort::Session Acoustic::Impl::openDirectML(const std::filesystem::path& modelPath, Ort::SessionOptions& options,
                                          int adapterIndex)
{
    if (directMl.version != "1.24.4")
        throw ModelError("DirectML requires ORT 1.24.4");
    // Calling an empty std::function would throw bad_function_call, so that case is turned into
    // the same ModelError as a null interface.
    const DirectMlProviderApi* api = directMl.providerApi ? directMl.providerApi() : nullptr;
    if (api == nullptr)
        throw ModelError("DirectML unavailable");

    // The DirectML provider supports neither parallel execution nor memory patterns.
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.DisableMemPattern();
    options.SetDeterministicCompute(true);
    // Must be set before the session is created, as the node count below relies on this record.
    options.AddConfigEntry("session.record_ep_graph_assignment_info", "1");

    // Once a device is kept, adapterIndex only appears in the log line.
    if (dmlDevice)
    {
        api->appendWithDevice(options, dmlDevice, dmlQueue);
    }
    else
    {
        api->appendByDeviceIndex(options, adapterIndex);
        GpuObject device = api->device(options);
        GpuObject queue = api->commandQueue(options);
        if (!device || !queue)
            throw ModelError("Missing DirectML device or queue");
        // Stored only when both exist, so a failed attempt leaves no half pair and the next call
        // starts from the index again.
        dmlDevice = std::move(device);
        dmlQueue = std::move(queue);
    }

    Ort::Session session(environment, modelPath.c_str(), options);
    std::size_t assigned = 0;
    for (const auto& subgraph : directMl.assignments(session))
        if (subgraph.provider == "DmlExecutionProvider")
            assigned += subgraph.nodes;
    // One assigned node is enough; the rest may run on another provider.
    if (assigned == 0)
        throw ModelError("no nodes assigned to DirectML");
    std::fprintf(stderr, "engine1 DirectML adapter=%d graph=%s assigned=%zu\n", adapterIndex,
                 modelPath.stem().string().c_str(), assigned);
    return session;
}

} // namespace nurvo::engine1
