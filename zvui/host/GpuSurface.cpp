/*
 * Draws a view into a retained content surface, copies that to a swap chain's back buffer and
 * presents it, while keeping track of when the GPU is done with each buffer. Attach sets up the
 * device and binds the window, resize supplies the pixel size, and the swap chain is made once
 * both are known. Each frame is then one render followed by one present, linked by the `pending`
 * flag. Public calls that change device objects take the lane's lock when the device is shared,
 * and results pass through `keep` or `fail` so that `status` holds the latest one.
 */
#include "zvui/host/GpuSurface.h"

#include "zvui/core/View.h"
#include "zvui/host/RasterBackend.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace zvui
{

namespace
{
using gpu::failed;
using gpu::NativeCode;
using gpu::WaitResult;

constexpr uint32_t maximumFrameLatency = 2;
// The comparison includes the limit, so a frame is held back at 99,999,999 ns and goes ahead at
// 100,000,000 ns, a full 100 ms.
constexpr int64_t waitableGrace = 99'999'999;     // ns a frame waits on the waitable object before going ahead
constexpr int64_t backBufferPatience = 2'000'000'000; // ns a back buffer may stay with the GPU
constexpr int64_t idleWaitMs = 2000;
constexpr int64_t longestFrameWaitMs = 60000;

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The painter is used without a null check, from drawing to the final detach. An empty clock is
// replaced here, so later code can call it directly.
GpuSurface::GpuSurface(gpu::DeviceSupport& deviceSupport, std::unique_ptr<RasterFramePainter> framePainter,
                       std::function<int64_t()> steadyClock)
    : support(deviceSupport), painter(std::move(framePainter)),
      clock(steadyClock ? std::move(steadyClock) : std::function<int64_t()>(steadyNanoseconds))
{
}

GpuSurface::~GpuSurface()
{
    detach();
}

// Empty, holding nothing, when the surface has its own device. Otherwise it holds the lane's
// recursive lock, so methods that already hold it may call others that take it again.
std::unique_lock<std::recursive_mutex> GpuSurface::laneGuard()
{
    if (sharedInEffect)
        return support.lockLane(lane);
    return {};
}

RenderBackendError GpuSurface::keep(RenderBackendError error)
{
    status = error;
    return error;
}

// For a failing platform call: it keeps the raw code for nativeErrorCode, and a removed, hung or
// reset device overrides the error the step suggests.
RenderBackendError GpuSurface::fail(NativeCode code, RenderBackendError otherwise)
{
    nativeCode = code;
    return keep(gpu::errorForCode(code, otherwise));
}

void GpuSurface::setSharedDevice(bool sharedDevice, int requestedLane)
{
    sharedRequested = sharedDevice;
    laneRequested = std::clamp(requestedLane, 0, gpu::renderLaneCount - 1);
    // Device objects already made stay; the request counts from the next device set-up.
    if (!context)
    {
        sharedInEffect = sharedRequested;
        lane = laneRequested;
    }
}

RenderBackendError GpuSurface::createFence(gpu::Device& on)
{
    std::unique_ptr<gpu::Fence> made;
    if (const NativeCode code = on.createFence(made); failed(code) || !made)
        return fail(failed(code) ? code : gpu::codes::fail, RenderBackendError::SurfaceFailure);
    // Each surface has its own fence, even on a shared queue, so its values count only its own
    // frames. Counting starts at 1 because 0 in `fenceValues` means that a buffer has no work to
    // wait for.
    fence = std::move(made);
    nextFenceValue = 1;
    fenceValues = {};
    return RenderBackendError::None;
}

RenderBackendError GpuSurface::ensureDevice()
{
    if (context)
        return RenderBackendError::None;
    // The compiler is checked before any device is made, so an unusable one costs no device
    // set-up.
    switch (support.probeShaderCompiler())
    {
    case gpu::CompilerProbe::Unusable:
        return keep(RenderBackendError::ShaderCompilerUnusable);
    case gpu::CompilerProbe::OutOfMemory:
        return keep(RenderBackendError::ResourceExhausted);
    case gpu::CompilerProbe::Usable:
        break;
    }
    sharedInEffect = sharedRequested;
    lane = laneRequested;
    NativeCode code = 0;
    if (sharedInEffect)
    {
        // Held from looking up the lane's graphics until they are stored, so two surfaces
        // attaching at once do not both build a device for the lane.
        auto lock = support.lockLane(lane);
        std::weak_ptr<gpu::SharedGraphics>& slot = support.sharedGraphicsForLane(lane);
        std::shared_ptr<gpu::SharedGraphics> graphics = slot.lock();
        // Graphics that are lost, abandoned or on a removed device are replaced in the slot.
        // Surfaces still using the old ones keep them alive through their own pointers until they
        // detach.
        if (!graphics || graphics->lost || !graphics->context || graphics->context->isAbandoned() ||
            !graphics->device || graphics->device->removedReason() != gpu::codes::ok)
        {
            auto fresh = std::make_shared<gpu::SharedGraphics>();
            gpu::DeviceSet set;
            if (const RenderBackendError error = support.createDevice(set, fresh->shaderCache, code);
                error != RenderBackendError::None)
            {
                // A zero code means that no platform call failed, for example when no adapter was
                // found, so the earlier native code is left alone.
                if (code != 0)
                    nativeCode = code;
                return keep(error);
            }
            fresh->factory = set.factory;
            fresh->adapter = set.adapter;
            fresh->adapterInfo = set.adapterInfo;
            fresh->device = set.device;
            fresh->queue = set.queue;
            fresh->context = set.context;
            slot = fresh;
            graphics = std::move(fresh);
        }
        // Made before any member is assigned. If it fails, `context` stays empty and the next
        // attach runs the whole set-up again.
        if (const RenderBackendError error = createFence(*graphics->device); error != RenderBackendError::None)
            return error;
        shared = graphics;
        factory = graphics->factory;
        adapter = graphics->adapter;
        adapterInfo = graphics->adapterInfo;
        device = graphics->device;
        queue = graphics->queue;
        context = graphics->context;
        ++creations;
        return RenderBackendError::None;
    }
    gpu::DeviceSet set;
    if (const RenderBackendError error = support.createDevice(set, ownShaderCache, code);
        error != RenderBackendError::None)
    {
        if (code != 0)
            nativeCode = code;
        return keep(error);
    }
    if (const RenderBackendError error = createFence(*set.device); error != RenderBackendError::None)
        return error;
    factory = std::move(set.factory);
    adapter = std::move(set.adapter);
    adapterInfo = std::move(set.adapterInfo);
    device = std::move(set.device);
    queue = std::move(set.queue);
    context = std::move(set.context);
    ++creations;
    return RenderBackendError::None;
}

RenderBackendError GpuSurface::attach(void* window)
{
    try
    {
        auto guard = laneGuard();
        return attachOnLane(window);
    }
    catch (const std::bad_alloc&)
    {
        return keep(RenderBackendError::ResourceExhausted);
    }
    catch (...)
    {
        return keep(RenderBackendError::Unavailable);
    }
}

RenderBackendError GpuSurface::attachOnLane(void* window)
{
    if (window == nullptr || !support.platform().isWindow(window))
        return keep(RenderBackendError::InvalidNativeSurface);
    if (!support.platform().windowOfThisThread(window))
        return keep(RenderBackendError::WrongThread);
    if (const RenderBackendError error = ensureDevice(); error != RenderBackendError::None)
        return error;
    // The set-up may just have put the surface on a shared lane.
    auto guard = laneGuard();
    // Attaching the same window again keeps the swap chain and any pending frame.
    if (boundWindow == window && swapChain)
        return keep(RenderBackendError::None);
    // This also clears `boundWindow`, so the new window must be stored after it.
    releaseSwapChain(true);
    boundWindow = window;
    if (pixelWidth < 1 || pixelHeight < 1)
        return keep(RenderBackendError::None); // the first resize makes the swap chain
    // A failure unbinds the window but keeps the device and context, so another attach only has to
    // retry the swap chain.
    const RenderBackendError error = createSwapChain();
    if (error != RenderBackendError::None)
        boundWindow = nullptr;
    return keep(error);
}

RenderBackendError GpuSurface::createSwapChain()
{
    std::unique_ptr<gpu::SwapChain> made;
    if (const NativeCode code = factory->createSwapChain(*queue, boundWindow, pixelWidth, pixelHeight, made);
        failed(code) || !made)
        return fail(failed(code) ? code : gpu::codes::fail, RenderBackendError::SurfaceFailure);
    swapChain = std::move(made);
    waitSatisfied = false;
    busyTiming = false;
    waitableMode = true;
    // A swap chain is kept only if it accepts the latency limit and offers a waitable object,
    // since frame pacing depends on both.
    NativeCode code = swapChain->setMaximumFrameLatency(maximumFrameLatency);
    if (!failed(code))
    {
        waitable = swapChain->waitableObject();
        if (waitable == nullptr)
            code = gpu::codes::fail;
    }
    if (failed(code))
    {
        swapChain.reset();
        waitable = nullptr;
        waitableMode = false;
        return fail(code, RenderBackendError::SurfaceFailure);
    }
    // New buffers have no GPU work yet. `nextFenceValue` is not reset, because the fence lives on
    // and its values must keep rising.
    fenceValues = {};
    const RenderBackendError error = makeBackBufferTargets();
    if (error != RenderBackendError::None)
    {
        swapChain.reset();
        waitable = nullptr;
        waitableMode = false;
    }
    return keep(error);
}

RenderBackendError GpuSurface::makeBackBufferTargets()
{
    // Both buffers are wrapped or neither is kept: if the second fails, the first is dropped as
    // well, so isReady never sees half a set. A null target with a good code is an error without a
    // native code.
    for (uint32_t index = 0; index < 2; ++index)
    {
        std::unique_ptr<gpu::Surface> target;
        const NativeCode code = swapChain->backBuffer(index, *context, target);
        if (failed(code) || !target)
        {
            backBuffers = {};
            if (failed(code))
                return fail(code, RenderBackendError::SurfaceFailure);
            return keep(RenderBackendError::SurfaceFailure);
        }
        backBuffers[index] = std::move(target);
    }
    return RenderBackendError::None;
}

void GpuSurface::releaseBackBuffers()
{
    // A frame drawn into these buffers can no longer be presented. Index 2 is outside the two
    // buffers and means that none is current.
    pending = false;
    currentBuffer = 2;
    backBuffers = {};
    fenceValues = {};
}

void GpuSurface::releaseSwapChain(bool waitForIdle)
{
    // The GPU may still be reading the back buffers, so they are released only after the wait. Its
    // result is not used here, because the release goes ahead either way.
    if (waitForIdle && swapChain)
        waitForGpuIdle();
    releaseBackBuffers();
    swapChain.reset();
    waitable = nullptr;
    waitableMode = false;
    waitSatisfied = false;
    busyTiming = false;
    boundWindow = nullptr;
}

bool GpuSurface::checkDevice()
{
    if (!device)
    {
        keep(RenderBackendError::Unavailable);
        return false;
    }
    // Asked before drawing, submitting and idle waits, so a removed device is reported as
    // DeviceLost with its own reason and not as the error of whichever call fails next.
    const NativeCode reason = device->removedReason();
    if (reason == gpu::codes::ok)
        return true;
    // The next set-up on any lane builds a fresh device instead of reusing this dead one.
    support.dropSharedCommandQueue(*device);
    if (shared)
        shared->lost = true;
    nativeCode = reason;
    keep(RenderBackendError::DeviceLost);
    return false;
}

RenderBackendError GpuSurface::waitForGpuIdle()
{
    if (!queue || !fence)
        return RenderBackendError::None;
    if (!checkDevice())
        return status;
    // Queues a new fence value behind all the work submitted so far and waits up to 2 seconds for
    // it. If the last frame used 7, this signals 8, and reaching 8 proves that frame 7 is finished
    // too.
    const uint64_t value = nextFenceValue++;
    if (const NativeCode code = fence->signal(*queue, value); failed(code))
        return fail(code, RenderBackendError::SurfaceFailure);
    NativeCode code = 0;
    switch (fence->waitFor(value, idleWaitMs, code))
    {
    case WaitResult::Signalled:
        return RenderBackendError::None;
    case WaitResult::TimedOut:
        return keep(RenderBackendError::SurfaceFailure);
    case WaitResult::Failed:
    default:
        return fail(code, RenderBackendError::SurfaceFailure);
    }
}

void GpuSurface::detach()
{
    auto guard = laneGuard();
    // The order matters: the swap chain waits for the GPU while queue, fence and device still
    // exist, then the painter's layers and the content go before the context they were drawn with.
    releaseSwapChain(true);
    painter->purgeLayers();
    content.reset();
    const bool removed = device && device->removedReason() != gpu::codes::ok;
    // A shared context may still serve other surfaces, so only this surface's references are
    // dropped; the last holder's release destroys it, abandoning it first if it was marked lost. A
    // context of its own has no other user and is abandoned right here.
    if (sharedInEffect)
    {
        if (removed && shared)
            shared->lost = true;
        context.reset();
        shared.reset();
    }
    else
    {
        if (context)
            context->abandon();
        context.reset();
    }
    fence.reset();
    queue.reset();
    if (removed)
        support.dropSharedCommandQueue(*device);
    device.reset();
    adapter.reset();
    factory.reset();
    // Starts clean for the next attach. The size and scale are kept, so attaching again can make
    // the swap chain without another resize.
    status = RenderBackendError::None;
    suspended = false;
    nativeCode = 0;
}

RenderBackendError GpuSurface::resize(Size logical, float scale)
{
    try
    {
        auto guard = laneGuard();
        return resizeOnLane(logical, scale);
    }
    catch (...)
    {
        return keep(RenderBackendError::ResourceExhausted);
    }
}

RenderBackendError GpuSurface::resizeOnLane(Size logical, float scale)
{
    // A resize would throw away the drawn frame, so the caller has to present it first, or
    // suspend, which drops it.
    if (pending)
        return keep(RenderBackendError::FramePending);
    const BackingSize backing = backingSizeFor(logical, scale);
    if (backing.error != RenderBackendError::None)
        return keep(backing.error);
    // An unchanged size is skipped only when no swap chain is owed. With a window bound and no
    // swap chain, as after a failed creation, the same size passes through and tries again.
    if (logical.width == logicalSize.width && logical.height == logicalSize.height && scale == backingScale &&
        pixelWidth >= 1 && (swapChain || boundWindow == nullptr))
        return keep(RenderBackendError::None);
    if (swapChain)
    {
        // Recorded work is submitted and finished first, and then every reference to the back
        // buffers is released, because a swap chain refuses to resize while any are held. The new
        // buffers are wrapped again afterwards.
        context->flushAndSubmit(nullptr, true);
        if (const RenderBackendError error = waitForGpuIdle(); error != RenderBackendError::None)
            return keep(error);
        releaseBackBuffers();
        painter->purgeLayers();
        context->freeGpuResources();
        if (const NativeCode code = swapChain->resizeBuffers(backing.width, backing.height); failed(code))
            return fail(code, RenderBackendError::SurfaceFailure);
        waitSatisfied = false;
        busyTiming = false;
        if (const RenderBackendError error = makeBackBufferTargets(); error != RenderBackendError::None)
            return keep(error);
    }
    // Stored only once the swap chain has taken the new size, so after a failure the same request
    // is not mistaken for an unchanged one. Dropping the content makes the next drawn frame paint
    // everything at the new size.
    logicalSize = logical;
    backingScale = scale;
    pixelWidth = backing.width;
    pixelHeight = backing.height;
    content.reset();
    if (boundWindow == nullptr || swapChain)
        return keep(RenderBackendError::None);
    return keep(createSwapChain());
}

void GpuSurface::setSuspended(bool suspend)
{
    auto guard = laneGuard();
    // Suspending also drops a frame that was drawn but not presented; resuming does not bring it
    // back, and the caller must render again.
    suspended = suspend;
    if (suspend)
        pending = false;
}

void GpuSurface::setOffscreenMode(bool offscreenMode)
{
    auto guard = laneGuard();
    if (offscreenMode == offscreen)
        return;
    offscreen = offscreenMode;
    // The retained image is dropped on a change of mode, so the next drawn frame repaints the full
    // bounds.
    content.reset();
}

bool GpuSurface::isReady() const
{
    return boundWindow != nullptr && !suspended && context && swapChain && backBuffers[0] && backBuffers[1];
}

// Tells whether a frame may use back buffer `index` now, without blocking. It first tests the
// waitable object and then the buffer's fence; SurfaceBusy means try again later.
RenderBackendError GpuSurface::availability(uint32_t index)
{
    const int64_t now = clock();
    // Notes only the first busy answer. Both checks share this start time, which is cleared when a
    // buffer is found free or the swap chain is rebuilt or resized, so the 2-second limit includes
    // time already spent on the waitable object.
    const auto startBusy = [&]
    {
        if (!busyTiming)
        {
            busyTiming = true;
            busySince = now;
        }
    };
    if (waitableMode && waitable != nullptr && !waitSatisfied)
    {
        NativeCode code = 0;
        switch (swapChain->waitForWaitable(0, code))
        {
        case WaitResult::Signalled:
            // Remembered until the next present, because a successful wait uses up the signal and
            // a second wait for the same frame could time out.
            waitSatisfied = true;
            break;
        case WaitResult::TimedOut:
            startBusy();
            if (now - busySince <= waitableGrace)
                return RenderBackendError::SurfaceBusy;
            waitSatisfied = true; // waited long enough: the frame goes ahead as if signalled
            break;
        case WaitResult::Failed:
        default:
            return fail(code, RenderBackendError::SurfaceFailure);
        }
    }
    if (index >= 2)
        return RenderBackendError::SurfaceFailure;
    // A buffer last used with value 5 is free once the fence has completed 5 or more. Until then
    // it is busy, and from 2 seconds on it counts as a failure, so a stuck GPU does not keep the
    // caller waiting forever.
    if (fenceValues[index] != 0 && fence->completedValue() < fenceValues[index])
    {
        startBusy();
        return now - busySince < backBufferPatience ? RenderBackendError::SurfaceBusy
                                                    : RenderBackendError::SurfaceFailure;
    }
    busyTiming = false;
    return RenderBackendError::None;
}

RenderBackendError GpuSurface::render(View& root, std::span<const Rect> dirty)
{
    try
    {
        auto guard = laneGuard();
        return renderOnLane(root, dirty);
    }
    catch (const std::bad_alloc&)
    {
        return keep(RenderBackendError::ResourceExhausted);
    }
    catch (...)
    {
        return keep(RenderBackendError::PaintFailure);
    }
}

// Checks the state, reduces the dirty rectangles to one box, makes sure a back buffer is free,
// paints the box into the content and copies the content to the buffer. Nothing is submitted here;
// the frame stays pending until present.
RenderBackendError GpuSurface::renderOnLane(View& root, std::span<const Rect> dirty)
{
    if (suspended)
        return keep(RenderBackendError::Suspended);
    if (boundWindow == nullptr)
        return keep(RenderBackendError::NotAttached);
    if (!context || !swapChain || !backBuffers[0] || !backBuffers[1])
        return keep(RenderBackendError::NotReady);
    if (pending)
        return keep(RenderBackendError::FramePending);
    if (!painter->typefacesReady())
        return keep(RenderBackendError::TypefaceFailure);
    if (!checkDevice())
        return status;

    // Each rectangle is clipped to the logical bounds and joined into one enclosing box. In a 100
    // by 100 view, {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}, so the gap between them
    // is repainted too. One invalid rectangle rejects the frame.
    const Rect bounds{0.0f, 0.0f, logicalSize.width, logicalSize.height};
    bool overlaps = false;
    Rect box;
    for (const Rect& rect : dirty)
    {
        if (!rect.isValid())
            return keep(RenderBackendError::InvalidDirtyRegion);
        if (!rect.intersects(bounds))
            continue;
        const Rect inside = rect.intersection(bounds);
        if (!overlaps)
            box = inside;
        else
        {
            const float left = std::min(box.x, inside.x), top = std::min(box.y, inside.y);
            box = {left, top, std::max(box.right(), inside.right()) - left,
                   std::max(box.bottom(), inside.bottom()) - top};
        }
        overlaps = true;
    }
    // Nothing visible changed: this succeeds without a pending frame, so a present right after it
    // answers NoPendingFrame.
    if (!overlaps)
        return keep(RenderBackendError::None);

    const uint32_t index = swapChain->currentBackBufferIndex();
    if (index > 1)
        return keep(RenderBackendError::SurfaceFailure);
    // Asked before painting, so a busy buffer costs no drawing and the content stays as it was for
    // the retry.
    if (const RenderBackendError error = availability(index); error != RenderBackendError::None)
        return keep(error);

    if (!content)
    {
        content = context->makeRenderTarget(pixelWidth, pixelHeight);
        if (!content)
            return keep(RenderBackendError::SurfaceFailure);
        box = bounds; // a new content surface knows nothing yet: all of it is drawn
    }
    const RasterTarget target =
        rasterTargetFor(content->pixels(), content->width(), content->height(), content->rowBytes(),
                        backingScale, box);
    if (!paintRasterRegion(*painter, root, target))
    {
        // The painting may have stopped halfway, so the content is not reused; the next render
        // makes a new one and paints all of it.
        content.reset();
        return keep(RenderBackendError::PaintFailure);
    }
    // The whole content is copied even when only a small box was painted, because the two buffers
    // take turns and this one still holds an older frame.
    if (!backBuffers[index]->drawImageOf(*content))
    {
        content.reset();
        return keep(RenderBackendError::SurfaceFailure);
    }
    currentBuffer = index;
    pending = true;
    return keep(RenderBackendError::None);
}

RenderBackendError GpuSurface::present()
{
    try
    {
        auto guard = laneGuard();
        return presentOnLane();
    }
    catch (...)
    {
        // Cleared on every failure in presenting, or later renders would keep answering
        // FramePending.
        pending = false;
        return keep(RenderBackendError::PresentFailure);
    }
}

RenderBackendError GpuSurface::presentOnLane()
{
    if (!pending || currentBuffer > 1)
        return keep(RenderBackendError::NoPendingFrame);
    if (!checkDevice())
    {
        pending = false;
        return status;
    }
    if (!context->flushAndSubmit(backBuffers[currentBuffer].get(), false))
    {
        pending = false;
        // A failed submit is often the first sign of a lost device, so that is checked before the
        // failure is blamed on the submission.
        if (!checkDevice())
            return status;
        return keep(RenderBackendError::SubmissionFailure);
    }
    if (const NativeCode code = swapChain->present(); failed(code))
    {
        pending = false;
        return fail(code, RenderBackendError::PresentFailure);
    }
    waitSatisfied = false; // the next frame waits on the waitable object again
    // Signalled after the present, so the value covers all of this frame's work. It is stored for
    // the buffer just used, and availability compares it with the fence when that buffer's turn
    // comes again.
    const uint64_t value = nextFenceValue++;
    if (const NativeCode code = fence->signal(*queue, value); failed(code))
    {
        pending = false;
        return fail(code, RenderBackendError::SurfaceFailure);
    }
    fenceValues[currentBuffer] = value;
    pending = false;
    return keep(RenderBackendError::None);
}

bool GpuSurface::frameReady()
{
    // Answers true whenever waiting would not help, so the caller goes on to render and gets the
    // actual reason there. Only SurfaceBusy gives false; failures count as ready too.
    if (!waitableMode || !isReady() || pending)
        return true;
    return availability(swapChain->currentBackBufferIndex()) != RenderBackendError::SurfaceBusy;
}

bool GpuSurface::waitForFrame(int64_t milliseconds)
{
    if (!isReady() || pending)
        return true;
    // The limit applies to each of the two waits below, so a call with 16 can take up to 32 ms
    // when both the waitable object and the buffer's fence are slow.
    milliseconds = std::clamp<int64_t>(milliseconds, 0, longestFrameWaitMs);
    NativeCode code = 0;
    if (waitableMode && waitable != nullptr && !waitSatisfied)
    {
        switch (swapChain->waitForWaitable(milliseconds, code))
        {
        case WaitResult::TimedOut:
            return false;
        // A failed wait also answers true: the caller should try the frame and meet the error
        // there instead of waiting again.
        case WaitResult::Failed:
            return true;
        case WaitResult::Signalled:
            waitSatisfied = true;
            break;
        }
    }
    const uint32_t index = swapChain->currentBackBufferIndex();
    if (index >= 2 || fenceValues[index] == 0)
        return true;
    if (fence->completedValue() < fenceValues[index])
        return fence->waitFor(fenceValues[index], milliseconds, code) != WaitResult::TimedOut;
    return true;
}

void* GpuSurface::frameWaitHandle() const
{
    // Null when there is no signal left to wait for, including after this frame's signal was
    // already taken. The handle covers only the waitable object, so the buffer's fence may still
    // hold the frame back.
    if (waitableMode && waitable != nullptr && !waitSatisfied && isReady() && !pending)
        return waitable;
    return nullptr;
}

void GpuSurface::noteFrameWaitSignalled()
{
    // For callers that waited on the handle themselves: their wait used up the signal, so the
    // checks here must not wait for it again.
    if (waitableMode && waitable != nullptr)
        waitSatisfied = true;
}

PixelCopy GpuSurface::readPixels()
{
    PixelCopy copy;
    if (!content)
    {
        copy.error = RenderBackendError::NotReady;
        return copy;
    }
    // Copies the retained content, not a back buffer, so it works before and after present. Whole
    // rows of `rowBytes` are taken, including any padding, and readers must step by that and not
    // by the width.
    const uint8_t* pixels = content->pixels();
    copy.width = content->width();
    copy.height = content->height();
    copy.rowBytes = content->rowBytes();
    copy.bytes.assign(pixels, pixels + copy.rowBytes * static_cast<std::size_t>(copy.height));
    return copy;
}

std::string GpuSurface::adapterName() const
{
    // The adapter text also carries the compiler and shader error notes, so it can change while
    // the same adapter is in use; adapterIdentity has no such notes.
    if (!adapter)
        return {};
    return gpu::adapterDescription(&adapterInfo, support.platform().hostShaderCompiler(),
                                   support.shaderErrors().count());
}

std::string GpuSurface::adapterIdentity() const
{
    return adapter ? gpu::adapterLuidText(&adapterInfo) : std::string();
}

} // namespace zvui
