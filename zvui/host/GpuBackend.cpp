/*
 * Passes its painter, device support and clock straight on to the surface it owns.
 */
#include "zvui/host/GpuBackend.h"

namespace zvui
{

GpuBackend::GpuBackend(gpu::DeviceSupport& support, std::unique_ptr<RasterFramePainter> painter,
                       std::function<int64_t()> clock)
    : surface(support, std::move(painter), std::move(clock))
{
}

} // namespace zvui
