#include "zvui/host/GpuBackend.h"

namespace zvui
{

RenderBackendError GpuBackend::attach(void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return RenderBackendError::InvalidNativeSurface;
    return RenderBackendError::Unavailable;
}

RenderBackendError GpuBackend::resize(Size, float)
{
    return RenderBackendError::NotAttached;
}

RenderBackendError GpuBackend::render(View&, std::span<const Rect>)
{
    return RenderBackendError::NotAttached;
}

PixelCopy GpuBackend::readPixels()
{
    PixelCopy copy;
    copy.error = RenderBackendError::NotAttached;
    return copy;
}

RenderBackendError GpuBackend::present()
{
    return RenderBackendError::NotAttached;
}

} // namespace zvui
