#pragma once

#include "zvui/host/RenderBackend.h"

namespace zvui
{

// The GPU back end of a machine without a usable GPU device: it has no adapter, refuses every surface with
// Unavailable and draws nothing, so the controller's CPU fallback is what runs.
class GpuBackend final : public RenderBackend
{
  public:
    RenderBackendKind kind() const override { return RenderBackendKind::Gpu; }
    std::string adapterName() const override { return {}; }
    std::string adapterIdentity() const override { return {}; }
    int64_t nativeErrorCode() const override { return 0; }
    RenderBackendError attach(void* nativeWindow) override;
    void detach() override {}
    RenderBackendError resize(Size logical, float scale) override;
    void setSuspended(bool suspended) override { suspendedFlag = suspended; }
    void setOffscreenMode(bool offscreen) override { offscreenFlag = offscreen; }
    void setVisibleRegion(const VisibleRegion&) override {}
    RenderBackendError render(View& root, std::span<const Rect> dirty) override;
    PixelCopy readPixels() override;
    RenderBackendError present() override;
    PixelView pixels() const override { return {}; }
    bool isReady() const override { return false; }
    bool frameReady() override { return false; }
    bool waitForFrame(int64_t) override { return false; }
    std::function<void()> frameHook() const override { return {}; }
    void setSharedDevice(bool, int) override {}
    void setFrameHook(std::function<void()>) override {}
    void* frameWaitHandle() const override { return nullptr; }
    void noteFrameWaitSignalled() override {}

  private:
    bool suspendedFlag = false;
    bool offscreenFlag = false;
};

} // namespace zvui
