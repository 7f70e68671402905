#pragma once

#include "zvui/host/RenderBackend.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zvui
{

// Chooses, for one editor, which back end draws its view tree: the GPU when it can, the CPU when the GPU
// fails (with recovery attempts on a growing schedule under Automatic), never the GPU under RasterOnly and
// never the CPU under GpuRequired. Every failure is an answer, never an exception. Holds no lock: the host
// calls it from one thread at a time. `now` is steady-clock nanoseconds.
class RendererController
{
  public:
    RendererController(std::span<const jucehost::EmbeddedFont> fonts, RenderPreference preference);
    // Either back end may be null; tests drive the fallback logic with their own back ends.
    RendererController(std::unique_ptr<RenderBackend> gpu, std::unique_ptr<RenderBackend> raster,
                       RenderPreference preference);
    ~RendererController();
    RendererController(const RendererController&) = delete;
    RendererController& operator=(const RendererController&) = delete;

    RenderResult attach(void* nativeWindow, int64_t now);
    void detach();
    RenderResult surfaceUnavailable(RenderBackendError reason);
    RenderResult resize(Size logical, float scale, int64_t now);
    RenderResult renderFrame(View& root, std::span<const Rect> dirty, int64_t now);
    RenderResult present(int64_t now);
    RecoveryStep recoveryTick(int64_t now);
    void noteShown(int64_t now);

    void setSuspended(bool suspended);
    bool isSuspended() const { return suspended; }
    void useSharedQueueLane(int lane);
    void setVisibleRegion(const VisibleRegion& region);
    bool readyForFrame();
    bool waitForFrameLatency(int64_t milliseconds);
    void* frameWaitHandle() const;
    void frameWaitSignalled();
    PixelView rasterPixels() const;
    std::string adapterName() const;
    std::string adapterId() const;
    std::string lastGpuAdapter() const { return lastGpuAdapterText; }

    RenderPreference preference() const { return preferenceValue; }
    RenderBackendKind activeBackend() const { return active; }
    RecoveryState recoveryState() const { return recovery; }
    uint64_t recoveryAttempts() const { return attempts; }
    int64_t nextRecoveryTime() const { return nextRecovery; }
    int64_t nativeErrorCode() const { return nativeCode; }
    RendererError lastRendererError() const { return lastError; }
    RenderBackendError lastBackendError() const { return lastGpuError; }

    static constexpr int64_t firstRetryDelay = 250'000'000;

  private:
    RenderBackendError attachGpu(bool requireReady);
    RenderResult useRaster();
    RenderResult gpuFailed(RenderBackendError error, int64_t now);
    // The answer to a GPU render or present, or nothing once a fatal error has moved drawing to the CPU.
    std::optional<RenderResult> gpuOutcome(RenderBackendError error, int64_t now);
    void refreshGpuTexts();
    bool rasterCanDraw() const;
    RenderResult answer(RendererError error, RenderBackendKind backend, RenderBackendError detail);
    RendererError unavailableError(RendererError withoutGpuError) const;

    std::unique_ptr<RenderBackend> gpuBackend;
    std::unique_ptr<RenderBackend> rasterBackend;
    RenderPreference preferenceValue;
    RenderBackendKind active = RenderBackendKind::None;
    RecoveryState recovery = RecoveryState::Idle;
    int64_t nextRecovery = 0;
    void* nativeSurface = nullptr;
    Size logicalSize;
    float backingScale = 1.0f;
    uint64_t attempts = 0;
    int64_t nativeCode = 0;
    std::string lastGpuAdapterText;
    std::string gpuIdentityText;
    RendererError lastError = RendererError::None;
    RenderBackendError lastGpuError = RenderBackendError::None;
    RenderBackendError lastRasterError = RenderBackendError::None;
    bool backendsValid = false;
    bool sized = false;
    bool rasterReady = false;
    bool gpuAttached = false;
    bool suspended = false;
    bool offscreenMode = false;
    VisibleRegion visibleRegion;
};

// The host's factory: both back ends with the editor's fonts (the built-in set when the list is empty).
std::unique_ptr<RendererController> makeRendererController(const std::vector<jucehost::EmbeddedFont>& fonts,
                                                           RenderPreference preference);

} // namespace zvui
