/*
 * Draws an editor's frames through a GPU back end and falls back to a CPU one when the GPU fails.
 * The caller attaches a window and sets a size, in either order, then calls renderFrame and
 * present; `active` decides which back end serves them. Fatal GPU errors go through gpuFailed,
 * which detaches the GPU, switches to the CPU if it can draw and, under the Automatic preference,
 * schedules retries that recoveryTick carries out. Times are passed in by the caller as
 * nanoseconds and have to come from one clock.
 */
#include "zvui/host/RendererController.h"

#include "zvui/host/GpuBackend.h"
#include "zvui/host/RasterBackend.h"
#include "zvui/host/SkiaFramePainter.h"

#include <cmath>

namespace zvui
{

namespace
{
constexpr int64_t millisecond = 1'000'000;

// Gives the wait after a failed retry, counting that retry: 1 s after the first, 4 s after the
// second and 10 s after the third and later ones. The wait before the first retry is
// firstRetryDelay instead.
int64_t retryDelayAfter(uint64_t failedAttempts)
{
    if (failedAttempts <= 1)
        return 1000 * millisecond;
    if (failedAttempts == 2)
        return 4000 * millisecond;
    return 10000 * millisecond;
}

// These texts serve diagnostics only, so an exception from the query becomes an empty string and
// cannot disturb the fallback that asked for it.
std::string textOrEmpty(const RenderBackend& backend, std::string (RenderBackend::*query)() const)
{
    try
    {
        return (backend.*query)();
    }
    catch (...)
    {
        return {};
    }
}
} // namespace

// Each back end gets a painter of its own, built from the same fonts.
RendererController::RendererController(std::span<const jucehost::EmbeddedFont> fonts,
                                       RenderPreference preference)
    : RendererController(std::make_unique<GpuBackend>(gpu::DeviceSupport::process(), makeSkiaFramePainter(fonts)),
                         std::make_unique<RasterBackend>(makeSkiaFramePainter(fonts)), preference)
{
}

RendererController::RendererController(std::unique_ptr<RenderBackend> gpu,
                                       std::unique_ptr<RenderBackend> raster, RenderPreference preference)
    : gpuBackend(std::move(gpu)), rasterBackend(std::move(raster)), preferenceValue(preference)
{
    // The members are tested because the parameters have been moved from. With a missing or
    // swapped back end, attach, resize and renderFrame answer InvalidConfiguration.
    backendsValid = rasterBackend && rasterBackend->kind() == RenderBackendKind::Raster && gpuBackend &&
                    gpuBackend->kind() == RenderBackendKind::Gpu;
    active =
        preference == RenderPreference::GpuRequired ? RenderBackendKind::None : RenderBackendKind::Raster;
}

// Both back ends are detached before either is destroyed; the raster one is then released first.
RendererController::~RendererController()
{
    if (gpuBackend)
        gpuBackend->detach();
    if (rasterBackend)
        rasterBackend->detach();
    rasterBackend.reset();
    gpuBackend.reset();
}

// Goes with nearly every return so that lastError matches what the caller was told; recoveryTick
// sets lastError itself because it returns a step.
RenderResult RendererController::answer(RendererError error, RenderBackendKind backend,
                                        RenderBackendError detail)
{
    lastError = error;
    return {error, backend, detail};
}

// A recorded GPU error turns the answer into BothUnavailable. With RasterOnly and no GPU error on
// record, the caller gets the error it passed in.
RendererError RendererController::unavailableError(RendererError withoutGpuError) const
{
    return lastGpuError != RenderBackendError::None ? RendererError::BothUnavailable : withoutGpuError;
}

// Before the first accepted size no raster resize can have failed, so having the back end is
// enough; afterwards the result of the last resize decides.
bool RendererController::rasterCanDraw() const
{
    return rasterBackend && (!sized || rasterReady);
}

// Called before the GPU is detached, while it can still describe the failure. An empty text leaves
// the last known one in place, whereas the native code is overwritten each time. The caller has
// checked that gpuBackend exists.
void RendererController::refreshGpuTexts()
{
    nativeCode = gpuBackend->nativeErrorCode();
    std::string adapter = textOrEmpty(*gpuBackend, &RenderBackend::adapterName);
    if (!adapter.empty())
        lastGpuAdapterText = std::move(adapter);
    std::string identity = textOrEmpty(*gpuBackend, &RenderBackend::adapterIdentity);
    if (!identity.empty())
        gpuIdentityText = std::move(identity);
}

// Replays the state kept by the controller onto the GPU, so settings made while it was detached
// are not lost. An error after the attach step leaves gpuAttached true; the callers clean up by
// detaching.
RenderBackendError RendererController::attachGpu(bool requireReady)
{
    if (!gpuBackend)
        return RenderBackendError::Unavailable;
    gpuBackend->setVisibleRegion(visibleRegion);
    if (const RenderBackendError error = gpuBackend->attach(nativeSurface); error != RenderBackendError::None)
        return error;
    gpuAttached = true;
    if (sized)
        if (const RenderBackendError error = gpuBackend->resize(logicalSize, backingScale);
            error != RenderBackendError::None)
            return error;
    gpuBackend->setSuspended(suspended);
    gpuBackend->setOffscreenMode(offscreenMode);
    // A suspended surface is not asked to be ready, so attaching while hidden does not count as a
    // GPU failure.
    if (requireReady && !suspended && !gpuBackend->isReady())
        return RenderBackendError::NotReady;
    return RenderBackendError::None;
}

RenderResult RendererController::useRaster()
{
    if (!rasterCanDraw())
    {
        active = RenderBackendKind::None;
        return answer(unavailableError(RendererError::RasterUnavailable), RenderBackendKind::Raster,
                      lastRasterError);
    }
    active = RenderBackendKind::Raster;
    return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
}

// The one path for a fatal GPU error in attach, resize, render and present. An ok answer means
// that the CPU has taken over, not that the GPU works; the cause stays in lastGpuError. With
// GpuRequired there is no fallback and no retry.
RenderResult RendererController::gpuFailed(RenderBackendError error, int64_t now)
{
    lastGpuError = error;
    if (gpuBackend)
    {
        refreshGpuTexts();
        gpuBackend->detach();
    }
    gpuAttached = false;
    if (preferenceValue == RenderPreference::GpuRequired)
    {
        active = RenderBackendKind::None;
        return answer(RendererError::GpuUnavailable, RenderBackendKind::Gpu, error);
    }
    // This error rules out retries: recoveryTick acts only in the Waiting state, and attach goes
    // straight to the CPU once recovery is Exhausted.
    if (error == RenderBackendError::ShaderCompilerUnusable)
        recovery = RecoveryState::Exhausted;
    if (preferenceValue == RenderPreference::Automatic && recovery != RecoveryState::Exhausted)
    {
        if (!gpuBackend)
            recovery = RecoveryState::Exhausted;
        else
        {
            // A new series of failures starts counting at zero, so its delays begin short again;
            // one already under way keeps its count.
            if (recovery != RecoveryState::Waiting)
                attempts = 0;
            recovery = RecoveryState::Waiting;
            nextRecovery = now + firstRetryDelay;
        }
    }
    if (rasterCanDraw())
    {
        active = RenderBackendKind::Raster;
        return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
    }
    active = RenderBackendKind::None;
    return answer(RendererError::BothUnavailable, RenderBackendKind::Raster, lastRasterError);
}

RenderResult RendererController::attach(void* nativeWindow, int64_t now)
{
    if (!backendsValid)
        return answer(RendererError::InvalidConfiguration, RenderBackendKind::None, RenderBackendError::None);
    if (nativeWindow == nullptr)
        return answer(RendererError::InvalidNativeSurface, RenderBackendKind::Gpu,
                      RenderBackendError::InvalidNativeSurface);
    // The window is stored even when the CPU will draw, because recoveryTick needs it to attach
    // the GPU later.
    void* previous = nativeSurface;
    nativeSurface = nativeWindow;
    if (preferenceValue == RenderPreference::RasterOnly || recovery == RecoveryState::Exhausted)
        return useRaster();
    if (recovery == RecoveryState::Waiting)
    {
        // Only a different window restarts the wait. Attaching the same one again keeps the
        // schedule, so repeated calls cannot put off the retry.
        if (nativeWindow != previous)
        {
            attempts = 0;
            nextRecovery = now + firstRetryDelay;
        }
        return useRaster();
    }
    // Readiness is demanded only once a size is known. Without one the GPU is attached but not
    // active, and the first successful resize makes it active.
    if (const RenderBackendError error = attachGpu(sized); error != RenderBackendError::None)
        return gpuFailed(error, now);
    if (sized)
        active = RenderBackendKind::Gpu;
    else
        active = preferenceValue == RenderPreference::GpuRequired ? RenderBackendKind::None
                                                                  : RenderBackendKind::Raster;
    return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
}

// The recovery state stays as it is. A pending retry then waits, since recoveryTick does nothing
// without a window.
void RendererController::detach()
{
    if (gpuBackend)
        gpuBackend->detach();
    gpuAttached = false;
    nativeSurface = nullptr;
    active = preferenceValue == RenderPreference::GpuRequired || !rasterCanDraw() ? RenderBackendKind::None
                                                                                  : RenderBackendKind::Raster;
}

// Ends GPU use without scheduling a retry, unlike gpuFailed. When the CPU takes over, the ok
// answer still carries the reason in `detail`, so the caller can tell this from an ordinary
// success.
RenderResult RendererController::surfaceUnavailable(RenderBackendError reason)
{
    lastGpuError = reason;
    if (gpuBackend)
        gpuBackend->detach();
    gpuAttached = false;
    nativeSurface = nullptr;
    if (preferenceValue == RenderPreference::GpuRequired)
    {
        active = RenderBackendKind::None;
        return answer(RendererError::GpuUnavailable, RenderBackendKind::Gpu, reason);
    }
    recovery = RecoveryState::Exhausted;
    if (!rasterCanDraw())
    {
        active = RenderBackendKind::None;
        return answer(RendererError::BothUnavailable, RenderBackendKind::Raster, lastRasterError);
    }
    active = RenderBackendKind::Raster;
    return answer(RendererError::None, RenderBackendKind::Raster, reason);
}

RenderResult RendererController::resize(Size logical, float scale, int64_t now)
{
    if (!backendsValid)
        return answer(RendererError::InvalidConfiguration, RenderBackendKind::None, RenderBackendError::None);
    // The size is checked before any member changes, so a rejected one leaves the previous size
    // and both surfaces untouched.
    switch (backingSizeFor(logical, scale).error)
    {
    case RenderBackendError::None:
        break;
    case RenderBackendError::InvalidSize:
        return answer(RendererError::InvalidSize, RenderBackendKind::None, RenderBackendError::None);
    case RenderBackendError::InvalidScale:
        return answer(RendererError::InvalidScale, RenderBackendKind::None, RenderBackendError::None);
    default:
        return answer(RendererError::BackingSizeOutOfRange, RenderBackendKind::None,
                      RenderBackendError::None);
    }
    backingScale = scale;
    logicalSize = logical;
    sized = true;
    const bool usesRaster = preferenceValue != RenderPreference::GpuRequired;
    RenderBackendError rasterError = RenderBackendError::None;
    // The CPU surface follows each size even while the GPU draws, so a later fallback can paint at
    // once. It comes before the GPU step because gpuFailed consults rasterReady for the new size.
    if (usesRaster)
    {
        rasterError = rasterBackend->resize(logical, scale);
        lastRasterError = rasterError;
        rasterReady = rasterError == RenderBackendError::None;
    }
    if (gpuAttached)
    {
        RenderBackendError gpuError = gpuBackend->resize(logical, scale);
        if (gpuError == RenderBackendError::None && !suspended && !gpuBackend->isReady())
            gpuError = RenderBackendError::NotReady;
        lastGpuError = gpuError;
        if (gpuError != RenderBackendError::None)
            return gpuFailed(gpuError, now);
        active = RenderBackendKind::Gpu;
    }
    if (usesRaster)
    {
        // A raster failure is reported only when the GPU is not drawing. With a working GPU it
        // stays in lastRasterError and the resize succeeds.
        if (rasterError != RenderBackendError::None && (active != RenderBackendKind::Gpu || !gpuAttached))
        {
            active = RenderBackendKind::None;
            return answer(RendererError::RasterUnavailable, RenderBackendKind::Raster, rasterError);
        }
        if (rasterError == RenderBackendError::None && active != RenderBackendKind::Gpu)
            active = RenderBackendKind::Raster;
    }
    return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
}

// Sorts a GPU error into three outcomes: None and non-fatal errors give an answer and keep the GPU
// active, a fatal one without fallback gives the failure, and an empty optional says that the CPU
// has taken over. SurfaceBusy is passed up, for example, while DeviceLost with a usable raster
// surface gives the empty optional.
std::optional<RenderResult> RendererController::gpuOutcome(RenderBackendError error, int64_t now)
{
    lastGpuError = error;
    if (error == RenderBackendError::None)
        return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
    if (!isGpuFatal(error))
        return answer(mapGpuError(error), RenderBackendKind::Gpu, error);
    const RenderResult fallback = gpuFailed(error, now);
    if (!fallback.ok())
        return fallback;
    return std::nullopt;
}

RenderResult RendererController::renderFrame(View& root, std::span<const Rect> dirty, int64_t now)
{
    if (!backendsValid)
        return answer(RendererError::InvalidConfiguration, RenderBackendKind::None, RenderBackendError::None);
    if (suspended)
        return answer(RendererError::Suspended, RenderBackendKind::None, RenderBackendError::None);
    if (active == RenderBackendKind::Gpu && gpuBackend)
    {
        if (const auto result = gpuOutcome(gpuBackend->render(root, dirty), now))
            return *result;
        // The same frame is drawn on the CPU at once, so the fallback costs no frame.
    }
    if (active == RenderBackendKind::Raster && rasterBackend)
    {
        // NotReady means that the surface itself is unusable, so the CPU is given up.
        // ResourceExhausted becomes PaintFailure because mapGpuError would turn it into NotReady.
        const RenderBackendError error = rasterBackend->render(root, dirty);
        lastRasterError = error;
        if (error == RenderBackendError::NotReady)
        {
            active = RenderBackendKind::None;
            return answer(unavailableError(RendererError::RasterUnavailable), RenderBackendKind::Raster,
                          error);
        }
        // One frame that fails to paint (a view that left a save open, a bad dirty rectangle, text that cannot
        // be laid out) leaves the surface usable: the CPU stays active, the host keeps showing its last good
        // frame and tries again, instead of blanking the editor until the next resize.
        if (error != RenderBackendError::None)
            return answer(error == RenderBackendError::ResourceExhausted ? RendererError::PaintFailure
                                                                       : mapGpuError(error),
                          RenderBackendKind::Raster, error);
        return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
    }
    return answer(unavailableError(RendererError::NotReady), RenderBackendKind::None,
                  RenderBackendError::None);
}

RenderResult RendererController::present(int64_t now)
{
    if (suspended)
        return answer(RendererError::Suspended, RenderBackendKind::None, RenderBackendError::None);
    if (active == RenderBackendKind::Gpu)
    {
        if (!gpuBackend)
            return answer(RendererError::NotReady, RenderBackendKind::None, RenderBackendError::None);
        const RenderBackendError error = gpuBackend->present();
        if (const auto result = gpuOutcome(error, now))
            return *result;
        // The CPU has taken over but has not painted the frame that was lost, so the caller has to
        // render again before presenting.
        return answer(RendererError::FrameDropped, RenderBackendKind::Gpu, error);
    }
    if (active == RenderBackendKind::Raster && rasterBackend)
    {
        rasterBackend->present();
        return answer(RendererError::None, RenderBackendKind::None, RenderBackendError::None);
    }
    return answer(RendererError::NotReady, RenderBackendKind::None, RenderBackendError::None);
}

// Meant to be called repeatedly. While suspended, without a window or without a size it keeps the
// due time, so an overdue retry runs on the first tick that can do it. If retries keep failing,
// they follow at 1 s, 4 s and then every 10 s.
RecoveryStep RendererController::recoveryTick(int64_t now)
{
    if (preferenceValue != RenderPreference::Automatic || recovery != RecoveryState::Waiting)
        return RecoveryStep::None;
    if (suspended || nativeSurface == nullptr || !sized || !gpuBackend)
        return RecoveryStep::Waiting;
    if (now < nextRecovery)
        return RecoveryStep::Waiting;
    ++attempts;
    gpuBackend->detach();
    gpuAttached = false;
    const RenderBackendError error = attachGpu(true);
    if (error == RenderBackendError::None)
    {
        lastError = RendererError::None;
        active = RenderBackendKind::Gpu;
        recovery = RecoveryState::Idle;
        return RecoveryStep::Restored;
    }
    // The failed try may have left the GPU partly set up, so its texts are read and it is detached
    // before the CPU carries on.
    lastGpuError = error;
    refreshGpuTexts();
    gpuBackend->detach();
    gpuAttached = false;
    active = rasterCanDraw() ? RenderBackendKind::Raster : RenderBackendKind::None;
    if (error == RenderBackendError::ShaderCompilerUnusable)
    {
        recovery = RecoveryState::Exhausted;
        return RecoveryStep::Exhausted;
    }
    nextRecovery = now + retryDelayAfter(attempts);
    return RecoveryStep::RetryScheduled;
}

// Drops the longer delays: an editor in its 10 s wait gets a retry firstRetryDelay from now. An
// Exhausted recovery is not revived.
void RendererController::noteShown(int64_t now)
{
    if (recovery != RecoveryState::Waiting)
        return;
    attempts = 0;
    nextRecovery = now + firstRetryDelay;
}

void RendererController::setSuspended(bool value)
{
    suspended = value;
    if (gpuBackend)
        gpuBackend->setSuspended(value);
    if (rasterBackend)
        rasterBackend->setSuspended(value);
}

void RendererController::useSharedQueueLane(int lane)
{
    if (gpuBackend)
        gpuBackend->setSharedDevice(true, lane);
}

// Kept as well as forwarded, because attachGpu hands the region over again before each attach.
void RendererController::setVisibleRegion(const VisibleRegion& region)
{
    visibleRegion = region;
    if (gpuBackend)
        gpuBackend->setVisibleRegion(visibleRegion);
}

// Answers true whenever the GPU is not drawing, so the CPU path and a suspended editor are not
// held back by GPU pacing; renderFrame reports the suspension.
bool RendererController::readyForFrame()
{
    if (!suspended && active == RenderBackendKind::Gpu && gpuBackend)
        return gpuBackend->frameReady();
    return true;
}

bool RendererController::waitForFrameLatency(int64_t milliseconds)
{
    if (!suspended && active == RenderBackendKind::Gpu && gpuBackend)
        return gpuBackend->waitForFrame(milliseconds);
    return true;
}

// Null means that there is nothing to wait on, as when the CPU draws or the editor is suspended.
void* RendererController::frameWaitHandle() const
{
    if (!suspended && active == RenderBackendKind::Gpu && gpuBackend)
        return gpuBackend->frameWaitHandle();
    return nullptr;
}

// Has no test for suspension, unlike the calls above, so a signal from a wait begun earlier still
// reaches the GPU back end.
void RendererController::frameWaitSignalled()
{
    if (active == RenderBackendKind::Gpu && gpuBackend)
        gpuBackend->noteFrameWaitSignalled();
}

// When the CPU is not active the view is empty, and its null pixel pointer makes isUsable answer
// false.
PixelView RendererController::rasterPixels() const
{
    if (active == RenderBackendKind::Raster && rasterBackend)
        return rasterBackend->pixels();
    return {};
}

std::string RendererController::adapterName() const
{
    if (active == RenderBackendKind::Gpu && gpuAttached && gpuBackend)
        return textOrEmpty(*gpuBackend, &RenderBackend::adapterName);
    if (active == RenderBackendKind::Raster && rasterReady && rasterBackend)
        return textOrEmpty(*rasterBackend, &RenderBackend::adapterName);
    return {};
}

// Does not depend on `active`: after a fallback it still answers with the identity saved by
// refreshGpuTexts, so the failed adapter can be named.
std::string RendererController::adapterId() const
{
    if (gpuAttached && gpuBackend)
    {
        std::string identity = textOrEmpty(*gpuBackend, &RenderBackend::adapterIdentity);
        if (!identity.empty())
            return identity;
    }
    return gpuIdentityText;
}

std::unique_ptr<RendererController> makeRendererController(const std::vector<jucehost::EmbeddedFont>& fonts,
                                                           RenderPreference preference)
{
    if (fonts.empty())
    {
        // The built-in faces live in the program's read-only data, so the list may go once the controller has
        // it.
        const std::vector<jucehost::EmbeddedFont> builtIn = jucehost::embeddedInterFonts();
        return std::make_unique<RendererController>(std::span<const jucehost::EmbeddedFont>(builtIn),
                                                    preference);
    }
    return std::make_unique<RendererController>(std::span<const jucehost::EmbeddedFont>(fonts), preference);
}

} // namespace zvui
