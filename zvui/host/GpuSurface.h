#pragma once

#include "zvui/host/GpuDeviceSupport.h"
#include "zvui/host/RasterFramePainter.h"
#include "zvui/host/RenderBackend.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace zvui
{

// The GPU objects that draw one editor's view tree into a two-buffer flip-model swap chain of a native child
// window: binding to the window, the back buffers, frame pacing with the frame latency waitable object and
// the fence, drawing through a retained content surface (each frame repaints only its dirty box there and
// copies the whole image into the back buffer), presenting, resizing, suspending and releasing. Device
// objects are its own, or the render lane's shared ones, used only under the lane's lock. Every operation
// answers a back-end error and keeps it as the last status. Used from one thread at a time.
class GpuSurface
{
  public:
    // `clock`: steady-clock nanoseconds, for how long a busy back buffer has been waited for.
    GpuSurface(gpu::DeviceSupport& support, std::unique_ptr<RasterFramePainter> painter,
               std::function<int64_t()> clock = {});
    ~GpuSurface();
    GpuSurface(const GpuSurface&) = delete;
    GpuSurface& operator=(const GpuSurface&) = delete;

    RenderBackendError attach(void* window);
    void detach();
    RenderBackendError resize(Size logical, float scale);
    void setSuspended(bool suspended);
    void setOffscreenMode(bool offscreen);
    RenderBackendError render(View& root, std::span<const Rect> dirty);
    RenderBackendError present();
    bool isReady() const;
    bool frameReady();
    bool waitForFrame(int64_t milliseconds);
    void setSharedDevice(bool shared, int lane);
    void* frameWaitHandle() const;
    void noteFrameWaitSignalled();
    // A copy of the retained content (the last frame drawn); NotReady before the first frame.
    PixelCopy readPixels();

    std::string adapterName() const;
    std::string adapterIdentity() const;
    int64_t nativeErrorCode() const { return nativeCode; }
    RenderBackendError lastStatus() const { return status; }
    uint64_t deviceCreations() const { return creations; }
    bool sharedModeInEffect() const { return sharedInEffect; }
    int laneInEffect() const { return lane; }
    bool framePending() const { return pending; }

  private:
    std::unique_lock<std::recursive_mutex> laneGuard();
    RenderBackendError keep(RenderBackendError error);
    RenderBackendError fail(gpu::NativeCode code, RenderBackendError otherwise);
    RenderBackendError ensureDevice();
    RenderBackendError createFence(gpu::Device& on);
    RenderBackendError createSwapChain();
    RenderBackendError makeBackBufferTargets();
    void releaseBackBuffers();
    void releaseSwapChain(bool waitForIdle);
    RenderBackendError availability(uint32_t index);
    bool checkDevice();
    RenderBackendError waitForGpuIdle();
    RenderBackendError attachOnLane(void* window);
    RenderBackendError resizeOnLane(Size logical, float scale);
    RenderBackendError renderOnLane(View& root, std::span<const Rect> dirty);
    RenderBackendError presentOnLane();

    gpu::DeviceSupport& support;
    std::unique_ptr<RasterFramePainter> painter;
    std::function<int64_t()> clock;

    std::shared_ptr<gpu::Factory> factory;
    std::shared_ptr<gpu::Adapter> adapter;
    gpu::AdapterInfo adapterInfo;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<detail::PersistentShaderCache> ownShaderCache;
    std::shared_ptr<gpu::SharedGraphics> shared;
    std::shared_ptr<gpu::Context> context;
    bool sharedInEffect = false;
    bool sharedRequested = false;
    int lane = 0;
    int laneRequested = 0;

    std::unique_ptr<gpu::SwapChain> swapChain;
    std::array<std::unique_ptr<gpu::Surface>, 2> backBuffers;
    std::unique_ptr<gpu::Surface> content;
    std::unique_ptr<gpu::Fence> fence;
    void* boundWindow = nullptr;

    Size logicalSize;
    float backingScale = 1.0f;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    uint32_t currentBuffer = 2; // 2: none
    std::array<uint64_t, 2> fenceValues{};
    uint64_t nextFenceValue = 1;
    int64_t nativeCode = 0;

    RenderBackendError status = RenderBackendError::None;
    bool suspended = false;
    bool offscreen = false;
    bool pending = false;

    void* waitable = nullptr;
    bool waitableMode = false;
    bool waitSatisfied = false;
    int64_t busySince = 0;
    bool busyTiming = false;
    uint64_t creations = 0;
};

} // namespace zvui
