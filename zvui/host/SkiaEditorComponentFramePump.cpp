// The frame pump: display refreshes offered to the scheduler, frames rendered and presented on the message
// thread, unchanged frames skipped, CPU frames shown through paint, and the diagnostics kept in step.
#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/host/InputMapping.h"
#include "zvui/host/ScopedTreeLock.h"
#include "zvui/host/SkiaEditorComponent.h"
#include "zvui/render/TextRenderingMode.h"

#include <cstring>

namespace zvui::jucehost
{

void SkiaEditorComponent::startFramePump()
{
    if (framePumpStarted)
        return;
    framePumpStarted = true;
    framePump = juce::VBlankAttachment(
        this, [this] { vblankTick(juce::Time::getMillisecondCounterHiRes() / 1000.0); });
}

void SkiaEditorComponent::vblankTick(double displaySeconds)
{
    if (closing || !root || !controller)
        return;
    if (isRenderThreadRunning())
    {
        syncVisibilityState();
        syncAccessibilityIfFree();
        return;
    }
    syncVisibilityState();
    if (isRenderThreadRunning())
        return;
    // No frame from inside a callback that already holds the tree lock.
    if (ScopedTreeLock::hostLockDepth() >= 1)
        return;
    std::unique_lock<TreeLock> guard(*lockInUse);
    activeFrameGuard = &guard;
    if (accessibility)
        accessibility->sync(1.0f);
    const uint64_t time = now();
    const RecoveryStep step = controller->recoveryTick(static_cast<int64_t>(time));
    diagnostics.noteRecovery(static_cast<uint8_t>(step));
    if (step == RecoveryStep::RetryScheduled || step == RecoveryStep::Restored || step == RecoveryStep::Exhausted)
    {
        refreshAdapterIdentity();
        logDiagnostics();
        if (step == RecoveryStep::Restored)
            scheduler->invalidate(fullSurface());
    }
    syncBackendState();
    // Input first: on the GPU path every other frame is dropped while input keeps arriving.
    if (controller->activeBackend() == RenderBackendKind::Gpu)
    {
        const bool pending = inputPending && inputPending();
        if (pending && inputPendingLast && !skippedLast)
        {
            inputPendingLast = true;
            skippedLast = true;
            activeFrameGuard = nullptr;
            return;
        }
        inputPendingLast = pending;
        skippedLast = false;
    }
    else
    {
        inputPendingLast = false;
        skippedLast = false;
    }
    if (controller->readyForFrame())
    {
        scheduler->onDisplayTick(time, displaySeconds);
        syncBackendState();
    }
    activeFrameGuard = nullptr;
}

void SkiaEditorComponent::requestFrameAt(uint64_t)
{
    if (isRenderThreadRunning())
    {
        renderHost->wake();
        return;
    }
    // The next display refresh picks a GPU frame up; a CPU frame is shown through paint, so ask for one.
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();
    const RenderBackendKind kind =
        messageThread && controller ? controller->activeBackend() : cachedBackend.load();
    if (kind == RenderBackendKind::Raster)
        onMessageThread(*this, [this] { repaint(); });
}

Rect SkiaEditorComponent::fullSurface() const
{
    const CoordinateSpace space{configuration.designWidth, configuration.designHeight, lastWidth.load(),
                                lastHeight.load(), configuration.nativeSize};
    return fullSurfaceRect(space);
}

RenderBackendKind SkiaEditorComponent::activeKind() const
{
    if (isRenderThreadRunning())
        return cachedBackend.load();
    return controller ? controller->activeBackend() : RenderBackendKind::None;
}

bool SkiaEditorComponent::frameUnchanged()
{
    const float width = configuration.nativeSize ? static_cast<float>(std::max(0, lastWidth.load()))
                                                 : configuration.designWidth;
    const float height = configuration.nativeSize ? static_cast<float>(std::max(0, lastHeight.load()))
                                                  : configuration.designHeight;
    // Text drawn in another rendering mode is another picture.
    FingerprintPaintContext fingerprint(fingerprintSeed(width, height, root->snapScale()),
                                        [] { return activeTextRenderingMode(); });
    root->paintTree(fingerprint);
    const uint64_t hash = fingerprint.hash();
    if (lastPresented.generation != 0 && lastPresented.generation == surfaceGeneration &&
        lastPresented.hash == hash)
        return true;
    pending = {hash, surfaceGeneration};
    return false;
}

void SkiaEditorComponent::onFrame(const FrameInfo& frame, std::span<const Rect> dirty)
{
    if (closing || !controller || !root || dirty.empty())
        return;
    if (skipUnchanged && frameUnchanged())
        return;
    const auto start = std::chrono::steady_clock::now();
    const auto frameTime = static_cast<int64_t>(frame.time);
    const RenderResult rendered = controller->renderFrame(*root, dirty, frameTime);
    if (rendered.error == RendererError::SurfaceBusy)
    {
        for (const Rect& rect : dirty)
            scheduler->invalidate(rect);
        return;
    }
    diagnostics.recordError(rendered);
    if (onRenderThread())
    {
        // The render thread presents outside the tree lock; a failure goes back to the message thread.
        if (!rendered.ok())
        {
            lastPresented = {};
            pending = {};
            renderThreadNeedsHost();
            return;
        }
        pendingPresent = {true,
                          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    start.time_since_epoch())
                                                    .count()),
                          frameTime};
        return;
    }
    bool presented = false;
    if (!rendered.ok())
    {
        lastPresented = {};
        pending = {};
        // The picture on screen stays the last good frame; while a back end can still draw, the same area
        // is tried again on the next tick.
        if (controller->activeBackend() != RenderBackendKind::None)
            for (const Rect& rect : dirty)
                scheduler->invalidate(rect);
        repaint();
    }
    else
    {
        // Other threads may take the tree while the frame is presented.
        const bool released = activeFrameGuard != nullptr && activeFrameGuard->owns_lock();
        if (released)
            activeFrameGuard->unlock();
        const RenderResult shownResult = controller->present(frameTime);
        if (released)
            activeFrameGuard->lock();
        diagnostics.recordError(shownResult);
        presented = shownResult.ok();
        lastPresented = skipUnchanged && presented && pending.generation != 0 ? pending : Fingerprint{};
        pending = {};
        if (shownResult.error == RendererError::FrameDropped)
            scheduler->invalidate(fullSurface());
        else if (!presented)
            repaint();
    }
    const auto end = std::chrono::steady_clock::now();
    const auto micros =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(end - start).count());
    diagnostics.recordFrameTime(micros);
    if (onFrameTime)
        onFrameTime(micros);
    if (!presented)
    {
        syncBackendState();
        return;
    }
    if (onFramePresented)
        onFramePresented(end);
    syncBackendState();
    if (controller->activeBackend() == RenderBackendKind::Raster)
    {
        copyCpuFrame();
        repaint();
    }
    if (!firstFramePresented)
    {
        firstFramePresented = true;
        if (onFirstFramePresented)
            onMessageThread(*this, onFirstFramePresented);
    }
}

void SkiaEditorComponent::copyCpuFrame()
{
    const PixelView view = controller->rasterPixels();
    if (!view.isUsable())
        return;
    // The same image is filled again while its size stays and nobody else holds it.
    juce::Image image = cpuFrame;
    cpuFrame = {};
    if (!image.isValid() || image.getWidth() != view.width || image.getHeight() != view.height ||
        image.getReferenceCount() > 1)
        image = juce::Image(juce::Image::ARGB, view.width, view.height, false);
    if (!image.isValid())
        return;
    {
        // The framework's ARGB image has the same premultiplied BGRA byte order as the raster surface.
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        const auto bytes = std::min(static_cast<uint64_t>(data.lineStride), view.rowBytes);
        for (int32_t row = 0; row < view.height; ++row)
            std::memcpy(data.getLinePointer(row), view.pixels + static_cast<std::size_t>(row) * view.rowBytes,
                        static_cast<std::size_t>(bytes));
    }
    cpuFrame = image;
}

void SkiaEditorComponent::syncBackendState()
{
    // While a render thread runs it owns the controller and keeps the cached kind.
    if (!controller || isRenderThreadRunning())
        return;
    const RenderBackendKind kind = controller->activeBackend();
    cachedBackend = kind;
    if (kind == lastReportedBackend)
    {
        updateSurfaceVisibility();
        return;
    }
    ++surfaceGeneration;
    if (kind == RenderBackendKind::Raster &&
        (lastReportedBackend == RenderBackendKind::Gpu ||
         (lastReportedBackend == RenderBackendKind::None &&
          controller->lastBackendError() != RenderBackendError::None)))
    {
        diagnostics.recordError({controller->lastRendererError(), RenderBackendKind::Raster,
                                 controller->lastBackendError()});
        if (controller->recoveryState() == RecoveryState::Exhausted)
            diagnostics.noteRecovery(static_cast<uint8_t>(RecoveryStep::Exhausted));
    }
    diagnostics.setBackend(static_cast<uint8_t>(kind), static_cast<uint8_t>(configuration.renderPreference),
                           controller->adapterName());
    refreshAdapterIdentity();
    lastReportedBackend = kind;
    updateSurfaceVisibility();
    logDiagnostics();
    updateCoveredRepaintGate();
}

void SkiaEditorComponent::refreshAdapterIdentity()
{
    diagnostics.setAdapterIdentity(
        controller->adapterId(), controller->lastGpuAdapter(), controller->nativeErrorCode(),
        controller->recoveryState() == RecoveryState::Waiting, controller->recoveryAttempts());
}

void SkiaEditorComponent::paint(juce::Graphics& g)
{
    std::lock_guard guard(*lockInUse);
    const RenderBackendKind kind = activeKind();
    if (kind == RenderBackendKind::Gpu)
        return;
    // The component is opaque and a frame may leave pixels transparent: the background goes under it.
    g.fillAll(juce::Colour(frameworkColourOf(configuration.background)));
    if (kind == RenderBackendKind::Raster && cpuFrame.isValid())
        g.drawImage(cpuFrame, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

} // namespace zvui::jucehost
