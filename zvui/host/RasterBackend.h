/*
 * Declares a back end that needs no graphics device, so much of the RenderBackend interface is
 * answered here with fixed values. The working calls are resize, which makes the pixel buffer,
 * render, which paints into it, and the two pixel reads. They share one Surface, whose size fields
 * must match the buffer beside them, and a suspended flag that stops render but leaves the pixels
 * readable.
 */
#pragma once

#include "zvui/host/RasterFramePainter.h"
#include "zvui/host/RenderBackend.h"

#include <memory>
#include <vector>

namespace zvui
{

// Limits of a backing surface in pixels.
constexpr double maximumBackingSide = 16384.0;
// Equal to 8192 by 8192, so a side at the 16384 limit leaves at most 4096 for the other.
constexpr double maximumBackingPixels = 67108864.0;

// When error is set, width and height stay 0.
struct BackingSize
{
    RenderBackendError error = RenderBackendError::None;
    int32_t width = 0;
    int32_t height = 0;
};

// The pixel size of a logical size at a scale, or why it cannot be backed.
BackingSize backingSizeFor(Size logical, float scale);

// Draws the view tree on the CPU into a pixel buffer that the host copies into its window.
class RasterBackend final : public RenderBackend
{
  public:
    explicit RasterBackend(std::unique_ptr<RasterFramePainter> painter);

    RenderBackendKind kind() const override { return RenderBackendKind::Raster; }
    std::string adapterName() const override { return "cpu-raster"; }
    std::string adapterIdentity() const override { return {}; }
    int64_t nativeErrorCode() const override { return 0; }
    RenderBackendError attach(void*) override { return RenderBackendError::None; }
    void detach() override {}
    RenderBackendError resize(Size logical, float scale) override;
    void setSuspended(bool suspended) override { suspendedFlag = suspended; }
    void setOffscreenMode(bool) override {}
    void setVisibleRegion(const VisibleRegion&) override {}
    RenderBackendError render(View& root, std::span<const Rect> dirty) override;
    PixelCopy readPixels() override;
    // The pixels are complete when render returns, so there is nothing left to present.
    RenderBackendError present() override { return RenderBackendError::None; }
    PixelView pixels() const override;
    bool isReady() const override { return !suspendedFlag && surface.hasPixels; }
    bool frameReady() override { return true; }
    bool waitForFrame(int64_t) override { return true; }
    std::function<void()> frameHook() const override { return {}; }
    void setSharedDevice(bool, int) override {}
    void setFrameHook(std::function<void()>) override {}
    void* frameWaitHandle() const override { return nullptr; }
    void noteFrameWaitSignalled() override {}

    uint64_t framesDrawn() const { return surface.frames; }
    RenderBackendError lastError() const { return surface.lastError; }

  private:
    struct Surface
    {
        std::unique_ptr<RasterFramePainter> painter;
        std::vector<uint8_t> bytes;
        // Set by the first successful resize and not cleared afterwards; a later resize that fails
        // keeps the earlier surface usable.
        bool hasPixels = false;
        int32_t width = 0;
        int32_t height = 0;
        std::size_t rowBytes = 0;
        Size logical;
        float scale = 1.0f;
        // Frames rendered since the current buffer was allocated; a replaced buffer starts again
        // at 0.
        uint64_t frames = 0;
        // The result of the latest resize. Errors from render go to its caller and are not stored
        // here.
        RenderBackendError lastError = RenderBackendError::None;
    };

    RenderBackendError makeSurface(Size logical, float scale);
    RenderBackendError drawFrame(View& root, std::span<const Rect> dirty);

    Surface surface;
    bool suspendedFlag = false;
};

} // namespace zvui
