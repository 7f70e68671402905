/*
 * Checks that a borrowed pixel buffer can be read in full, sorts GPU errors into fatal ones and
 * ones passed up to the caller, and turns numeric codes into names. RendererController asks
 * isGpuFatal first and maps what is left with mapGpuError, so the two switches have to be kept in
 * step. The name functions share one bounds-checked lookup whose tables follow the order of the
 * enums. Nothing here keeps state.
 */
#include "zvui/host/RenderTypes.h"

#include <array>
#include <limits>

namespace zvui
{

// The checks build on each other, so their order matters. A 100 x 50 view needs rowBytes of at
// least 400; with rowBytes 416 it needs a byteLength of at least 416 * 50 = 20800, so the padding
// of the last row counts too.
bool PixelView::isUsable() const
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    if (rowBytes < 4ull * static_cast<uint64_t>(width))
        return false;
    // Height is above zero here, so the division is valid. Without this test a huge rowBytes could
    // wrap the product below to a small number and pass.
    if (rowBytes > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(height))
        return false;
    return rowBytes * static_cast<uint64_t>(height) <= byteLength;
}

// WrongThread, TypefaceFailure and PixelAccessFailure fall into the default and count as not
// fatal, as would a new enumerator until it is listed. A true answer makes RendererController
// detach the GPU.
bool isGpuFatal(RenderBackendError error)
{
    switch (error)
    {
    case RenderBackendError::Unavailable:
    case RenderBackendError::NotAttached:
    case RenderBackendError::NotReady:
    case RenderBackendError::SurfaceFailure:
    case RenderBackendError::SubmissionFailure:
    case RenderBackendError::PresentFailure:
    case RenderBackendError::ResourceExhausted:
    case RenderBackendError::DeviceLost:
    case RenderBackendError::ShaderCompilerUnusable:
        return true;
    default:
        return false;
    }
}

// The two enums number the same names differently, so a cast would not do: NoPendingFrame is 17 in
// one and 11 in the other. Codes without a case, such as TypefaceFailure, come out as NotReady.
RendererError mapGpuError(RenderBackendError error)
{
    switch (error)
    {
    case RenderBackendError::None:
        return RendererError::None;
    case RenderBackendError::InvalidNativeSurface:
        return RendererError::InvalidNativeSurface;
    case RenderBackendError::InvalidSize:
        return RendererError::InvalidSize;
    case RenderBackendError::InvalidScale:
        return RendererError::InvalidScale;
    case RenderBackendError::BackingSizeOutOfRange:
        return RendererError::BackingSizeOutOfRange;
    case RenderBackendError::Suspended:
        return RendererError::Suspended;
    case RenderBackendError::InvalidDirtyRegion:
        return RendererError::InvalidDirtyRegion;
    case RenderBackendError::FramePending:
        return RendererError::FramePending;
    case RenderBackendError::PaintFailure:
        return RendererError::PaintFailure;
    case RenderBackendError::NoPendingFrame:
        return RendererError::NoPendingFrame;
    case RenderBackendError::SurfaceBusy:
        return RendererError::SurfaceBusy;
    default:
        return RendererError::NotReady;
    }
}

namespace
{
// N comes from the table, so value 3 against three names gives the unknown text instead of reading
// past the end. The views refer to string literals and stay valid for the whole run.
template <std::size_t N>
std::string_view lookup(const std::array<std::string_view, N>& names, uint8_t value, std::string_view unknown)
{
    return value < N ? names[value] : unknown;
}
} // namespace

std::string_view backendKindName(uint8_t kind)
{
    static constexpr std::array<std::string_view, 3> names{"None", "Gpu", "Raster"};
    return lookup(names, kind, "UnknownBackend");
}

std::string_view preferenceName(uint8_t preference)
{
    static constexpr std::array<std::string_view, 3> names{"Automatic", "RasterOnly", "GpuRequired"};
    return lookup(names, preference, "UnknownPreference");
}

std::string_view rendererErrorName(uint8_t error)
{
    // The index is the RendererError value: 12 gives GpuUnavailable and 18 is already unknown. A
    // larger size without a new name would yield an empty view, not the unknown text.
    static constexpr std::array<std::string_view, 18> names{"None",
                                                            "InvalidConfiguration",
                                                            "InvalidNativeSurface",
                                                            "InvalidSize",
                                                            "InvalidScale",
                                                            "BackingSizeOutOfRange",
                                                            "InvalidDirtyRegion",
                                                            "Suspended",
                                                            "NotReady",
                                                            "PaintFailure",
                                                            "FramePending",
                                                            "NoPendingFrame",
                                                            "GpuUnavailable",
                                                            "RasterUnavailable",
                                                            "BothUnavailable",
                                                            "FrameDropped",
                                                            "CaptureUnavailable",
                                                            "SurfaceBusy"};
    return lookup(names, error, "UnknownRendererError");
}

std::string_view backendErrorName(uint8_t error)
{
    // A new RenderBackendError needs its name at the same position here; 20 gives DeviceLost.
    static constexpr std::array<std::string_view, 23> names{"None",
                                                            "InvalidNativeSurface",
                                                            "WrongThread",
                                                            "Unavailable",
                                                            "InvalidSize",
                                                            "InvalidScale",
                                                            "BackingSizeOutOfRange",
                                                            "NotAttached",
                                                            "NotReady",
                                                            "Suspended",
                                                            "InvalidDirtyRegion",
                                                            "TypefaceFailure",
                                                            "FramePending",
                                                            "SurfaceFailure",
                                                            "PaintFailure",
                                                            "SubmissionFailure",
                                                            "PresentFailure",
                                                            "NoPendingFrame",
                                                            "PixelAccessFailure",
                                                            "ResourceExhausted",
                                                            "DeviceLost",
                                                            "SurfaceBusy",
                                                            "ShaderCompilerUnusable"};
    return lookup(names, error, "UnknownRendererBackendError");
}

} // namespace zvui
