#pragma once

#include "zvui/render/EmbeddedInterFonts.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zvui
{

enum class RenderBackendKind : uint8_t
{
    None = 0,
    Gpu = 1,
    Raster = 2,
};

enum class RenderPreference : uint8_t
{
    Automatic = 0,
    RasterOnly = 1,
    GpuRequired = 2,
};

enum class RenderBackendError : uint8_t
{
    None = 0,
    InvalidNativeSurface = 1,
    WrongThread = 2,
    Unavailable = 3,
    InvalidSize = 4,
    InvalidScale = 5,
    BackingSizeOutOfRange = 6,
    NotAttached = 7,
    NotReady = 8,
    Suspended = 9,
    InvalidDirtyRegion = 10,
    TypefaceFailure = 11,
    FramePending = 12,
    SurfaceFailure = 13,
    PaintFailure = 14,
    SubmissionFailure = 15,
    PresentFailure = 16,
    NoPendingFrame = 17,
    PixelAccessFailure = 18,
    ResourceExhausted = 19,
    DeviceLost = 20,
    SurfaceBusy = 21,
    ShaderCompilerUnusable = 22,
};

enum class RendererError : uint8_t
{
    None = 0,
    InvalidConfiguration = 1,
    InvalidNativeSurface = 2,
    InvalidSize = 3,
    InvalidScale = 4,
    BackingSizeOutOfRange = 5,
    InvalidDirtyRegion = 6,
    Suspended = 7,
    NotReady = 8,
    PaintFailure = 9,
    FramePending = 10,
    NoPendingFrame = 11,
    GpuUnavailable = 12,
    RasterUnavailable = 13,
    BothUnavailable = 14,
    FrameDropped = 15,
    CaptureUnavailable = 16,
    SurfaceBusy = 17,
};

enum class RecoveryState : uint8_t
{
    Idle = 0,
    Waiting = 1,
    Exhausted = 2,
};

enum class RecoveryStep : uint8_t
{
    None = 0,
    Waiting = 1,
    RetryScheduled = 2,
    Restored = 3,
    Exhausted = 4,
};

// What a controller operation answers; callers test `error` only, the diagnostics read all three.
struct RenderResult
{
    RendererError error = RendererError::None;
    // The back end that produced `detail`, or Raster when the controller has just moved to the CPU because of
    // it.
    RenderBackendKind backend = RenderBackendKind::None;
    RenderBackendError detail = RenderBackendError::None;

    bool ok() const { return error == RendererError::None; }
    bool operator==(const RenderResult&) const = default;
};

// Borrowed 32-bit BGRA premultiplied pixels, rows top down; valid until the surface is resized.
struct PixelView
{
    const uint8_t* pixels = nullptr;
    uint64_t byteLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t rowBytes = 0;
    uint8_t flags = 0;
    uint64_t frameCount = 0;

    // Whether a reader may touch width x height pixels through rowBytes without leaving byteLength.
    bool isUsable() const;
};

// The part of the editor that is not covered by other windows; kept for a GPU surface that can clip to it.
struct VisibleRegion
{
    struct Box
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    bool whole = true;
    Box boxes[16] = {};
    uint32_t boxCount = 0;
};

// Errors that end the GPU's use for now and start the fallback to the CPU.
bool isGpuFatal(RenderBackendError error);
// How a GPU error that is not fatal is passed up.
RendererError mapGpuError(RenderBackendError error);

std::string_view backendKindName(uint8_t kind);
std::string_view preferenceName(uint8_t preference);
std::string_view rendererErrorName(uint8_t error);
std::string_view backendErrorName(uint8_t error);

} // namespace zvui
