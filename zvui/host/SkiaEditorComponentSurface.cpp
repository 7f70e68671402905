// How the editor follows its peer: the surface, the controller's attachment, size and scale, the shown state,
// the surface clip and the covered-repaint gate.
#include "zvui/host/InputMapping.h"
#include "zvui/host/SkiaEditorComponent.h"

#include <cmath>

namespace zvui::jucehost
{

namespace
{
// There is no GPU surface of our own on this platform: the GPU back end, when one exists, draws into the
// peer's window, and the CPU frames are shown through paint. So the built-in surface window is the parent.
void* builtInSurfaceWindow(void* parentWindow)
{
    return parentWindow;
}

// The built-in surface is the peer's own window, which must never be clipped; a factory's window has no
// region facility known to us. The region is still remembered, so the same one is not worked out twice.
bool applySurfaceRegion(void*, const SurfaceClip&)
{
    return true;
}

FloatBox boxOf(juce::Rectangle<float> rectangle)
{
    return {rectangle.getX(), rectangle.getY(), rectangle.getWidth(), rectangle.getHeight()};
}

// Scaling, moving and mirroring pass; rotation and shear do not, because the bounding box of a
// turned rectangle claims corners that the rectangle does not cover.
bool keepsAxes(const juce::AffineTransform& transform)
{
    return transform.mat01 == 0.0f && transform.mat10 == 0.0f;
}
} // namespace

// Without a surface the reference is to a static unclipped value, so it stays valid. With one it
// points into the surface and is good only until destroySurface runs.
const SurfaceClip& SkiaEditorComponent::appliedSurfaceClip() const
{
    static const SurfaceClip none;
    return surface ? surface->applied : none;
}

// Falls back to 1 without a peer or with a non-finite factor, and never goes below 0.1, so callers
// can divide by it.
float SkiaEditorComponent::peerScale() const
{
    const auto* peer = getPeer();
    if (peer == nullptr)
        return 1.0f;
    const double scale = peer->getPlatformScaleFactor();
    return std::isfinite(scale) ? std::max(0.1f, static_cast<float>(scale)) : 1.0f;
}

// The root takes its new bounds and a full invalidate under the tree lock before the surface and
// the renderer follow. Reconciling comes before the resize because it may attach, detach or
// replace the surface, and only an attached controller is resized here.
void SkiaEditorComponent::resized()
{
    if (closing)
        return;
    lastWidth = getWidth();
    lastHeight = getHeight();
    {
        std::lock_guard guard(*lockInUse);
        if (configuration.nativeSize)
            root->setBounds({0.0f, 0.0f, static_cast<float>(std::max(0, getWidth())),
                             static_cast<float>(std::max(0, getHeight()))});
        scheduler->invalidate(fullSurface());
    }
    positionSurface();
    reconcileSurface();
    if (attached)
        resizeRenderer(peerScale());
    updateSurfaceClip();
    updateCoveredRepaintGate();
}

void SkiaEditorComponent::parentHierarchyChanged()
{
    guardWindowFocus();
    reconcileSurface();
    updateCoveredRepaintGate();
    // The callback can outlive the editor, so it holds a safe pointer and tests it first.
    // Deferring lets the hierarchy change finish before visibility is read.
    juce::Component::SafePointer<SkiaEditorComponent> self(this);
    juce::MessageManager::callAsync(
        [self]
        {
            if (self != nullptr && !self->closing)
                self->syncVisibilityState();
        });
}

void SkiaEditorComponent::visibilityChanged()
{
    reconcileSurface();
    syncVisibilityState();
}

void SkiaEditorComponent::handlePeerChanged()
{
    if (!controller || closing)
        return;
    if (getPeer() != nullptr)
        keepOwnXErrorsFromTheHost();
    guardWindowFocus();
    // While a render thread runs, controller calls are queued for it. Otherwise the call is made
    // here under the tree lock.
    if (isRenderThreadRunning())
        queueHostCall([this] { controller->noteShown(static_cast<int64_t>(now())); });
    else
    {
        std::lock_guard guard(*lockInUse);
        controller->noteShown(static_cast<int64_t>(now()));
    }
    reconcileSurface();
    syncVisibilityState();
}

// Rendering stops first, so that no render thread is using the controller when it detaches. The
// frame pump is cleared last because stopRendering starts it again while the editor still counts
// as attached.
void SkiaEditorComponent::detachController()
{
    stopRendering();
    if (attached)
        controller->detach();
    attached = false;
    attachedTargetWindow = nullptr;
    attachedPeerWindow = nullptr;
    framePumpStarted = false;
    framePump = juce::VBlankAttachment();
}

// Brings surface and attachment in line with the current peer, and does nothing costly when they
// already match, so it can be called after any change. The tree lock is held throughout, and
// detachController, resizeRenderer and startRenderThread are called under it; resizeRenderer locks
// it again, so the lock must be re-entrant on one thread.
void SkiaEditorComponent::reconcileSurface()
{
    if (closing || !controller)
        return;
    std::lock_guard guard(*lockInUse);
    auto* peer = getPeer();
    // No peer means no window to draw into: the controller detaches before the surface goes, and
    // the reported back end becomes None only if something was attached.
    if (peer == nullptr)
    {
        if (attached)
        {
            detachController();
            lastReportedBackend = RenderBackendKind::None;
            diagnostics.setBackend(static_cast<uint8_t>(RenderBackendKind::None),
                                   static_cast<uint8_t>(configuration.renderPreference), {});
            logDiagnostics();
        }
        destroySurface();
        return;
    }
    // An empty editor keeps whatever attachment it has; a new one waits until there is a size.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    void* const peerWindow = peer->getNativeHandle();
    // Both the attachment and the surface belong to one peer window, so a change of that window
    // discards both.
    if ((attached && attachedPeerWindow != peerWindow) || (surface && surfaceParent != peerWindow))
    {
        detachController();
        destroySurface();
    }

    void* target = nullptr;
    const RenderPreference preference = configuration.renderPreference;
    // Raster-only draws against the peer window and never creates a surface. Other preferences try
    // a surface first; once that has failed, only Automatic still gets the peer window, and any
    // other choice leaves the target null and ends here.
    if (preference == RenderPreference::RasterOnly)
        target = peerWindow;
    else if (!surfaceFailed)
    {
        if (!surface)
        {
            createSurface(peerWindow);
            positionSurface();
        }
        if (surface && surface->window != nullptr)
            target = surface->window;
        else
        {
            destroySurface();
            // Remembered so that later calls do not try to create a surface again. The controller
            // decides whether raster output may take over: only an ok result gives the peer window
            // as target.
            surfaceFailed = true;
            const RenderResult result = controller->surfaceUnavailable(RenderBackendError::InvalidNativeSurface);
            diagnostics.recordError(result);
            if (result.ok())
            {
                diagnostics.noteRecovery(static_cast<uint8_t>(RecoveryStep::Exhausted));
                target = peerWindow;
            }
        }
    }
    else if (preference == RenderPreference::Automatic)
        target = peerWindow;
    if (target == nullptr)
        return;

    // Target and peer both match, so the attachment stays. The render thread may still be missing,
    // and startRenderThread returns at once if it is already running.
    if (attached && attachedTargetWindow == target && attachedPeerWindow == peerWindow)
    {
        startRenderThread();
        return;
    }
    detachController();
    // The region is handed over before attach, so the controller already has it when it attaches.
    // A clip of 20 to 100 across and 0 to 50 down becomes one box {20, 0, 80, 50}; a fully hidden
    // editor has right equal to left and gives zero boxes.
    if (configuration.clipSurface)
    {
        const SurfaceClip clip = surfaceClipFor(visibleRegionRecord(), peerScale());
        VisibleRegion region;
        region.whole = !clip.clipped;
        if (clip.clipped)
        {
            region.boxes[0] = {clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
            region.boxCount = clip.right > clip.left ? 1 : 0;
        }
        controller->setVisibleRegion(region);
    }
    const RenderResult result = controller->attach(target, static_cast<int64_t>(now()));
    // detachController has already cleared the attached state, so after a failure the next
    // reconcile tries to attach again.
    if (!result.ok())
    {
        diagnostics.recordError(result);
        syncBackendState();
        repaint();
        return;
    }
    // These fields are set before the calls below: updateSurfaceClip compares the attached peer
    // window with the current one and would otherwise reconcile again from inside this method.
    attached = true;
    attachedTargetWindow = target;
    attachedPeerWindow = peerWindow;
    ++surfaceGeneration;
    resizeRenderer(peerScale());
    updateSurfaceClip();
    // The pump starts first because startRenderThread drops it once a thread runs. If no thread
    // starts, the pump stays and paces the frames.
    startFramePump();
    startRenderThread();
}

// The hosted component is added hidden and lets mouse clicks through to the editor;
// updateSurfaceVisibility decides when it shows. The window may come back null from a factory,
// which reconcileSurface checks.
void SkiaEditorComponent::createSurface(void* parentWindow)
{
    auto holder = std::make_unique<NativeSurface>();
    holder->hosted = std::make_unique<juce::Component>();
    holder->hosted->setInterceptsMouseClicks(false, false);
    holder->hosted->setOpaque(true);
    holder->hosted->setBounds(getLocalBounds());
    addChildComponent(*holder->hosted, -1);
    holder->window = surfaceFactory ? surfaceFactory(parentWindow) : builtInSurfaceWindow(parentWindow);
    surfaceParent = parentWindow;
    surface = std::move(holder);
}

void SkiaEditorComponent::positionSurface()
{
    if (surface && surface->hosted)
        surface->hosted->setBounds(getLocalBounds());
}

// Rendering stops before the window's owner is released, so no frame is still being drawn into it.
// The applied clip goes with the surface, and a new surface starts from its own default.
void SkiaEditorComponent::destroySurface()
{
    stopRendering();
    if (surface && surface->hosted)
    {
        surface->hosted->setVisible(false);
        removeChildComponent(surface->hosted.get());
    }
    surface.reset();
    surfaceParent = nullptr;
}

// Size and scale are worked out on the calling thread and copied into the queued call, so the
// render thread does not read component bounds.
void SkiaEditorComponent::resizeRenderer(float scale)
{
    if (closing || !controller || getPeer() == nullptr)
        return;
    std::lock_guard guard(*lockInUse);
    ++surfaceGeneration;
    positionSurface();
    const RendererSize size = rendererSizeFor(getWidth(), getHeight(), scale, configuration.nativeSize);
    if (isRenderThreadRunning())
    {
        // The render thread owns the controller: the resize runs there, between frames.
        queueHostCall(
            [this, size]
            {
                const RenderResult result =
                    controller->resize(size.logical, size.scale, static_cast<int64_t>(now()));
                // lockForFrame has already taken the lock when it returns true; the adopting guard
                // only releases it. When it returns false, the bookkeeping and the invalidate are
                // skipped.
                if (renderHost->lockForFrame(*lockInUse))
                {
                    std::unique_lock<TreeLock> frameGuard(*lockInUse, std::adopt_lock);
                    diagnostics.recordError(result);
                    root->setBackingScale(size.scale);
                    diagnostics.setSurface(size.logical, size.scale);
                    scheduler->invalidate(fullSurface());
                }
                if (result.ok() && controller->activeBackend() == RenderBackendKind::Gpu)
                    return;
                if (onRenderThread())
                    renderThreadNeedsHost();
                else
                {
                    // Run on the message thread after the render thread stopped.
                    syncBackendState();
                    repaint();
                }
            });
        return;
    }
    const RenderResult result = controller->resize(size.logical, size.scale, static_cast<int64_t>(now()));
    diagnostics.recordError(result);
    root->setBackingScale(size.scale);
    diagnostics.setSurface(size.logical, size.scale);
    scheduler->invalidate(fullSurface());
    syncBackendState();
    if (!result.ok() || controller->activeBackend() == RenderBackendKind::Raster)
        repaint();
}

// Scheduler state is changed under the tree lock in both cases. Controller state is changed
// directly only when no render thread runs.
void SkiaEditorComponent::syncVisibilityState()
{
    if (closing || !controller)
        return;
    {
        std::lock_guard guard(*lockInUse);
        const bool nowShown = isShowing() || (configuration.renderWhileHidden && attached);
        const bool changed = nowShown != shown;
        const bool becameShown = nowShown && !shown;
        if (changed)
            ++surfaceGeneration;
        if (isRenderThreadRunning())
        {
            // Compared with the scheduler's own last state rather than with shown, since the two
            // flags are kept separately.
            if (nowShown != schedulerActive)
            {
                scheduler->setActive(nowShown);
                schedulerActive = nowShown;
            }
            // Queued only on a change, with the flags copied, because shown is overwritten before
            // the call may run.
            if (changed)
                queueHostCall(
                    [this, becameShown, nowShown]
                    {
                        if (becameShown)
                            controller->noteShown(static_cast<int64_t>(now()));
                        controller->setSuspended(!nowShown);
                    });
        }
        else
        {
            scheduler->setActive(nowShown);
            schedulerActive = nowShown;
            if (becameShown)
                controller->noteShown(static_cast<int64_t>(now()));
            controller->setSuspended(!nowShown);
        }
        shown = nowShown;
    }
    if (isShowing() || configuration.renderWhileHidden)
        reconcileSurface();
    updateSurfaceVisibility();
    updateSurfaceClip();
    updateCoveredRepaintGate();
}

void SkiaEditorComponent::updateSurfaceVisibility()
{
    if (!surface || !surface->hosted)
        return;
    // The hosted component is opaque, so leaving it visible without the GPU back end would hide
    // the raster frames that arrive through paint.
    const bool visible = shown && cachedBackend == RenderBackendKind::Gpu;
    surface->hosted->setVisible(visible);
}

// Both boxes are in the top-level component's coordinates, multiplied by its desktop scale. An
// editor 100 wide at x = -20 gives a component box from -20 to 80 and a visible box from 0 to 80.
// A hidden ancestor returns early with the visible box left at its default.
VisibleRegionRecord SkiaEditorComponent::visibleRegionRecord() const
{
    VisibleRegionRecord record;
    const juce::Component* top = getTopLevelComponent();
    const float factor = top->getDesktopScaleFactor();
    const float scale = std::isfinite(factor) && factor > 0.0f && factor != 1.0f ? factor : 1.0f;
    const juce::Rectangle<int> whole = top->getLocalArea(this, getLocalBounds());
    record.component = boxOf(whole.toFloat() * scale);
    juce::Rectangle<int> visible = whole;
    for (const juce::Component* on = this; on != nullptr; on = on->getParentComponent())
    {
        if (!on->isVisible())
            return record;
        visible = visible.getIntersection(top->getLocalArea(on, on->getLocalBounds()));
        if (on == top)
            break;
    }
    if (!visible.isEmpty())
        record.visible = boxOf(visible.toFloat() * scale);
    return record;
}

void SkiaEditorComponent::updateSurfaceClip()
{
    if (!configuration.clipSurface || closing || !controller)
        return;
    auto* peer = getPeer();
    // Reconciling may replace or destroy the surface, so the peer is read again and the surface is
    // tested only afterwards.
    if (attached && (peer == nullptr || peer->getNativeHandle() != attachedPeerWindow))
        reconcileSurface();
    peer = getPeer();
    if (peer == nullptr || !surface || surface->window == nullptr)
        return;
    const SurfaceClip clip = surfaceClipFor(visibleRegionRecord(), peerScale());
    if (clip == surface->applied)
        return;
    // The clip is recorded only on success, so a failed attempt is made again at the next update.
    if (applySurfaceRegion(surface->window, clip))
        surface->applied = clip;
}

// True only if the visible GPU surface hides the whole of the peer's top component. Any doubt,
// such as a rotated parent or another peer window, answers false.
bool SkiaEditorComponent::isCoveredBySurface(juce::Component& target)
{
    if (!configuration.coveredRepaintGate || closing || !controller || !attached)
        return false;
    auto* peer = getPeer();
    if (peer == nullptr || &peer->getComponent() != &target || peer->getNativeHandle() != attachedPeerWindow)
        return false;
    if (activeKind() != RenderBackendKind::Gpu || !surface || !surface->hosted ||
        !surface->hosted->isVisible())
        return false;
    // The editor's area is carried up one parent at a time and cut to each parent's bounds.
    // Reaching a null parent means the target is not an ancestor.
    juce::Rectangle<float> covered = getLocalBounds().toFloat();
    for (juce::Component* on = this; on != &target; on = on->getParentComponent())
    {
        juce::Component* parent = on->getParentComponent();
        if (parent == nullptr || !on->isVisible() || !keepsAxes(on->getTransform()))
            return false;
        covered = parent->getLocalArea(on, covered).getIntersection(parent->getLocalBounds().toFloat());
        if (covered.isEmpty())
            covered = {};
    }
    // The loop does not run when the editor itself is the target, so its visibility is tested
    // here.
    if (!isVisible() || target.getWidth() <= 0 || target.getHeight() <= 0)
        return false;
    return coversWithinOneUnit(boxOf(covered), boxOf(target.getLocalBounds().toFloat()));
}

// Keeps at most one gate, placed as the cached image of the peer's top component while the surface
// covers it.
void SkiaEditorComponent::updateCoveredRepaintGate()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return;
    juce::Component* wanted = nullptr;
    if (auto* peer = getPeer(); peer != nullptr && configuration.coveredRepaintGate && !closing)
    {
        juce::Component& top = peer->getComponent();
        if ((&top == this || top.isParentOf(this)) && isCoveredBySurface(top))
        {
            bool foreignImage = false;
            // An image other than our own gate, anywhere from the editor's parent up to the top
            // component, belongs to someone else, so no gate is installed.
            CoveredRepaintGate* own = gateLink ? gateLink->gate : nullptr;
            for (juce::Component* on = &top == this ? this : getParentComponent(); on != nullptr;
                 on = on == &top ? nullptr : on->getParentComponent())
                if (auto* image = on->getCachedComponentImage(); image != nullptr && image != own)
                    foreignImage = true;
            if (!foreignImage)
                wanted = &top;
        }
    }
    if (gateTarget != nullptr && gateTarget == wanted && gateLink && gateLink->gate != nullptr &&
        gateTarget->getCachedComponentImage() == gateLink->gate)
        return;
    removeCoveredRepaintGate();
    if (wanted == nullptr || wanted->getCachedComponentImage() != nullptr)
        return;
    if (!gateLink)
    {
        gateLink = std::make_shared<CoveredRepaintGateLink>();
        gateLink->covered = [this](juce::Component& target) { return isCoveredBySurface(target); };
        // The update is posted, so the gate is not replaced inside the very call that asks for it.
        gateLink->reconcile = [this] { gateReconciler.triggerAsyncUpdate(); };
    }
    gateTarget = wanted;
    auto gate = std::make_unique<CoveredRepaintGate>(*wanted, gateLink);
    gateLink->gate = gate.get();
    // The component takes ownership here; the link keeps only the raw pointer, used to recognise
    // the gate later.
    wanted->setCachedComponentImage(gate.release());
}

// The image is cleared only if it is still our gate, since clearing deletes whatever image the
// component holds.
void SkiaEditorComponent::removeCoveredRepaintGate()
{
    if (gateTarget != nullptr && gateLink && gateLink->gate != nullptr &&
        gateTarget->getCachedComponentImage() == gateLink->gate)
        gateTarget->setCachedComponentImage(nullptr);
    gateTarget = nullptr;
}

} // namespace zvui::jucehost
