/*
 * Fits a GPU surface to the RenderBackend interface by handing almost every call straight to it. A
 * frame takes two calls: render draws it and leaves it pending, then present submits it. The
 * surface is a plain member, so destroying the back end also detaches it from its window.
 */
#pragma once

#include "zvui/host/GpuSurface.h"
#include "zvui/host/RenderBackend.h"

#include <memory>

namespace zvui
{

// The GPU back end: a thin shell around one GPU surface. On this platform the process's device support has
// no GPU device (its factory offers no adapter), so every attach answers Unavailable and the controller's CPU
// fallback is what runs.
class GpuBackend final : public RenderBackend
{
  public:
    // The painter must not be null, because detaching uses it even when nothing was ever attached.
    // An empty clock means the steady clock.
    GpuBackend(gpu::DeviceSupport& support, std::unique_ptr<RasterFramePainter> painter,
               std::function<int64_t()> clock = {});

    RenderBackendKind kind() const override { return RenderBackendKind::Gpu; }
    std::string adapterName() const override { return surface.adapterName(); }
    std::string adapterIdentity() const override { return surface.adapterIdentity(); }
    int64_t nativeErrorCode() const override { return surface.nativeErrorCode(); }
    RenderBackendError attach(void* nativeWindow) override { return surface.attach(nativeWindow); }
    void detach() override { surface.detach(); }
    RenderBackendError resize(Size logical, float scale) override { return surface.resize(logical, scale); }
    void setSuspended(bool suspended) override { surface.setSuspended(suspended); }
    void setOffscreenMode(bool offscreen) override { surface.setOffscreenMode(offscreen); }
    // Ignored: the surface draws from the dirty rectangles given to render.
    void setVisibleRegion(const VisibleRegion&) override {}
    RenderBackendError render(View& root, std::span<const Rect> dirty) override
    {
        return surface.render(root, dirty);
    }
    PixelCopy readPixels() override { return surface.readPixels(); }
    RenderBackendError present() override { return surface.present(); }
    // Empty because no view of the pixels is handed out; readPixels gives a copy instead.
    PixelView pixels() const override { return {}; }
    bool isReady() const override { return surface.isReady(); }
    bool frameReady() override { return surface.frameReady(); }
    bool waitForFrame(int64_t milliseconds) override { return surface.waitForFrame(milliseconds); }
    std::function<void()> frameHook() const override { return {}; }
    void setSharedDevice(bool shared, int lane) override { surface.setSharedDevice(shared, lane); }
    // The hook is dropped, so frameHook answers an empty function even after one was set.
    void setFrameHook(std::function<void()>) override {}
    void* frameWaitHandle() const override { return surface.frameWaitHandle(); }
    void noteFrameWaitSignalled() override { surface.noteFrameWaitSignalled(); }

    GpuSurface& gpuSurface() { return surface; }

  private:
    GpuSurface surface;
};

} // namespace zvui
