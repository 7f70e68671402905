// Rendering away from the message thread: starting and stopping the editor's own render thread or its place
// on a shared one, the frame work those threads run, presents outside the tree lock, the calls the message
// thread queues for them, and the hand-back to the message thread when the GPU path fails.
#include "zvui/host/SkiaEditorComponent.h"

#include <algorithm>

namespace zvui::jucehost
{

namespace
{
constexpr int64_t frameLatencyWaitMs = 20;
constexpr uint64_t sharedRetryDelay = 1'000'000;
constexpr int hostTimerHz = 10;

uint64_t steadyNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t microsSince(uint64_t start)
{
    const uint64_t end = steadyNow();
    return end > start ? (end - start) / 1000 : 0;
}

bool keepsRenderThread(const RenderResult& result)
{
    return result.ok() || result.error == RendererError::NoPendingFrame ||
           result.error == RendererError::FrameDropped;
}
} // namespace

bool SkiaEditorComponent::shouldUseRenderThread() const
{
    if (closing || teardownBegun || !controller || !attached || !renderHost || renderHost->hostNeeded())
        return false;
    return useRenderThread && controller->activeBackend() == RenderBackendKind::Gpu;
}

bool SkiaEditorComponent::onRenderThread() const
{
    return renderHost && renderHost->isRunning() && renderHost->isRenderThread();
}

void SkiaEditorComponent::startRenderThread()
{
    if (!renderHost || renderHost->isRunning() || !shouldUseRenderThread())
        return;
    cachedBackend = RenderBackendKind::Gpu;
    pendingPresent = {};
    sharedFinish = {};
    {
        std::lock_guard guard(*lockInUse);
        scheduler->invalidate(fullSurface());
    }
    if (!renderHost->start())
    {
        cachedBackend = controller->activeBackend();
        return;
    }
    if (renderHost->mode() == RenderThreadMode::Shared)
        ++surfaceGeneration;
    // The render thread paces frames now; the display refresh and the host timer keep the window in step.
    framePump = juce::VBlankAttachment();
    framePumpStarted = false;
    hostTimer.startTimerHz(hostTimerHz);
}

void SkiaEditorComponent::stopRendering()
{
    if (!renderHost || !renderHost->isRunning())
        return;
    // Returns once no render thread works for this editor; the calls still queued run here.
    renderHost->stop();
    hostTimer.stopTimer();
    pendingPresent = {};
    sharedFinish = {};
    cachedBackend = controller ? controller->activeBackend() : RenderBackendKind::None;
    if (renderHost->mode() == RenderThreadMode::Shared)
        ++surfaceGeneration;
    if (attached && !closing)
        startFramePump();
}

void SkiaEditorComponent::queueHostCall(std::function<void()> call)
{
    if (renderHost)
        renderHost->queueHostCall(std::move(call));
}

RenderStatus SkiaEditorComponent::renderOwnFrame()
{
    renderHost->runQueuedHostCalls();
    bool wanted = false;
    uint64_t next = 0;
    {
        if (!renderHost->lockForFrame(*lockInUse))
            return RenderStatus::idle();
        std::unique_lock<TreeLock> guard(*lockInUse, std::adopt_lock);
        wanted = scheduler->wantsFrame();
        next = scheduler->nextFrameTime();
    }
    if (!wanted)
        return RenderStatus::idle();
    const uint64_t time = now();
    if (next > time)
        return RenderStatus::waitUntil(next);
    controller->waitForFrameLatency(frameLatencyWaitMs);
    {
        if (!renderHost->lockForFrame(*lockInUse))
            return RenderStatus::idle();
        std::unique_lock<TreeLock> guard(*lockInUse, std::adopt_lock);
        // The message thread queues its controller changes while it holds the tree (a shown editor is
        // un-suspended in the same breath as its scheduler is woken): whatever was queued before the frame
        // could start runs first.
        renderHost->runQueuedHostCalls();
        scheduler->runFrameNow(now());
    }
    renderThreadPresent();
    return RenderStatus::again();
}

void SkiaEditorComponent::renderThreadPresent()
{
    if (!pendingPresent.pending)
        return;
    const PendingPresent frame = pendingPresent;
    pendingPresent = {};
    const RenderResult result = controller->present(frame.frameTime);
    const RenderBackendKind kind = controller->activeBackend();
    cachedBackend = kind;
    bool first = false;
    if (renderHost->lockForFrame(*lockInUse))
    {
        std::unique_lock<TreeLock> guard(*lockInUse, std::adopt_lock);
        first = finishPresentLocked(result, microsSince(frame.frameStart));
    }
    if (first)
        renderHost->post(
            [this]
            {
                if (onFirstFramePresented)
                    onFirstFramePresented();
            });
    if (!keepsRenderThread(result) || kind != RenderBackendKind::Gpu)
        renderThreadNeedsHost();
}

bool SkiaEditorComponent::finishPresentLocked(const RenderResult& result, uint64_t micros)
{
    diagnostics.recordError(result);
    if (result.error == RendererError::FrameDropped)
        scheduler->invalidate(fullSurface());
    diagnostics.recordFrameTime(micros);
    if (onFrameTime)
        onFrameTime(micros);
    const bool presented = result.ok();
    lastPresented = skipUnchanged && presented && pending.generation != 0 ? pending : Fingerprint{};
    pending = {};
    if (!presented)
        return false;
    if (onFramePresented)
        onFramePresented(std::chrono::steady_clock::now());
    if (firstFramePresented)
        return false;
    firstFramePresented = true;
    return true;
}

RenderStatus SkiaEditorComponent::sharedRender(uint64_t threadTime)
{

    if (renderHost->abandonRequested())
        return RenderStatus::idle();
    renderHost->runQueuedHostCalls();
    if (!lockInUse->tryLock())
        return RenderStatus::busy();
    std::unique_lock<TreeLock> guard(*lockInUse, std::adopt_lock);
    if (renderHost->abandonRequested())
        return RenderStatus::idle();
    finishSharedPresentLocked();
    if (!scheduler->wantsFrame())
        return RenderStatus::idle();
    // The scheduler keeps the editor's time; the shared thread waits on its own clock.
    const uint64_t next = scheduler->nextFrameTime();
    const uint64_t time = now();
    if (next > time)
        return RenderStatus::waitUntil(threadTime + (next - time));
    renderHost->runQueuedHostCalls();
    if (!controller->readyForFrame())
        return RenderStatus::waitHandleOf(controller->frameWaitHandle(), false);
    const bool ran = scheduler->runFrameNow(time);
    guard.unlock();

    if (pendingPresent.pending)
    {
        const PendingPresent frame = pendingPresent;
        pendingPresent = {};
        const RenderResult result = controller->present(frame.frameTime);
        const RenderBackendKind kind = controller->activeBackend();
        cachedBackend = kind;
        sharedFinish = {true, result, microsSince(frame.frameStart)};
        if (lockInUse->tryLock())
        {
            std::unique_lock<TreeLock> finishGuard(*lockInUse, std::adopt_lock);
            finishSharedPresentLocked();
        }
        if (!keepsRenderThread(result) || kind != RenderBackendKind::Gpu)
            renderThreadNeedsHost();
    }
    return ran ? RenderStatus::again() : RenderStatus::waitUntil(threadTime + sharedRetryDelay);
}

void SkiaEditorComponent::finishSharedPresentLocked()
{
    if (!sharedFinish.pending)
        return;
    const SharedFinish finished = sharedFinish;
    sharedFinish = {};
    if (finishPresentLocked(finished.result, finished.micros))
        renderHost->post(
            [this]
            {
                if (onFirstFramePresented)
                    onFirstFramePresented();
            });
}

void SkiaEditorComponent::renderThreadNeedsHost()
{
    if (renderHost)
        renderHost->needsHost();
}

void SkiaEditorComponent::handBack()
{
    if (closing)
        return;
    stopRendering();
    syncBackendState();
    {
        std::lock_guard guard(*lockInUse);
        scheduler->invalidate(fullSurface());
    }
    repaint();
    // An own render thread is not tried again: the message thread renders from now on.
    if (renderHost && renderHost->mode() == RenderThreadMode::Shared)
        retryRendering();
}

void SkiaEditorComponent::retryRendering()
{
    if (closing || !controller || teardownBegun)
        return;
    const uint64_t time = now();
    // Four hand-backs within 30 s keep the editor on the message thread.
    if (!renderHost->admitRetry(time))
        return;
    if (controller->recoveryState() == RecoveryState::Waiting)
    {
        const auto at = std::max(static_cast<int64_t>(time), controller->nextRecoveryTime());
        const RecoveryStep step = controller->recoveryTick(at);
        {
            std::lock_guard guard(*lockInUse);
            diagnostics.noteRecovery(static_cast<uint8_t>(step));
            refreshAdapterIdentity();
        }
        logDiagnostics();
        if (step == RecoveryStep::Restored)
        {
            std::lock_guard guard(*lockInUse);
            scheduler->invalidate(fullSurface());
        }
    }
    syncBackendState();
    startRenderThread();
}

} // namespace zvui::jucehost
