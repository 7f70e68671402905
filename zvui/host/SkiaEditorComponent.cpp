/*
 * Connects a JUCE component to a view tree: mouse, key and focus events go through the router,
 * repaint requests go to the scheduler, and frames are drawn through a renderer controller, on a
 * render thread if so configured. The tree lock guards the tree and router against that thread, so
 * input handlers take it first and then test closing. Calls posted to the message thread hold a
 * safe pointer, as the component may be gone when they run. Rendering has to stop before the
 * controller is replaced or destroyed.
 */
#include "zvui/host/SkiaEditorComponent.h"

#include "zvui/host/InputMapping.h"
#include "zvui/host/RenderLanes.h"
#include "zvui/host/ScopedTreeLock.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace zvui::jucehost
{

namespace
{
// Counted per thread, so a lock held by one thread does not show in another's depth. Nested locks
// add up: two scopes give 2.
thread_local int threadHostLockDepth = 0;

// With two backups, the log and its copies take about 3 x 262144 = 786432 bytes at most, unless a
// single line is longer than the limit.
constexpr uint64_t maximumLogBytes = 262144;
constexpr int32_t keptLogBackups = 2;

uint64_t steadyNanoseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Each switch is read once per process and keeps its value for the process's life.
int processSwitch(const char* name)
{
    static std::mutex guard;
    static std::map<std::string, int> values;
    std::lock_guard lock(guard);
    // try_emplace inserts only on the first request for a name, so the environment is read once.
    // The mutex is held during that read, and a second thread asking for the same name waits for
    // the value.
    auto [it, inserted] = values.try_emplace(name, 0);
    if (inserted)
        it->second = readEnvSwitch(name);
    return it->second;
}

// A negative reading leaves the choice to the fallback, 1 turns the switch on, and 0 or any other
// positive value turns it off, even where the configuration has it on.
bool switchOr(const char* name, bool fallback)
{
    const int value = processSwitch(name);
    return value < 0 ? fallback : value == 1;
}

juce::MouseCursor::StandardCursorType cursorFor(CursorKind kind)
{
    switch (kind)
    {
    case CursorKind::PointingHand:
        return juce::MouseCursor::PointingHandCursor;
    case CursorKind::Text:
        return juce::MouseCursor::IBeamCursor;
    case CursorKind::Crosshair:
        return juce::MouseCursor::CrosshairCursor;
    case CursorKind::ResizeHorizontal:
        return juce::MouseCursor::LeftRightResizeCursor;
    case CursorKind::ResizeVertical:
        return juce::MouseCursor::UpDownResizeCursor;
    case CursorKind::ResizeDiagonal:
        return juce::MouseCursor::TopLeftCornerResizeCursor;
    case CursorKind::Grab:
        return juce::MouseCursor::DraggingHandCursor;
    case CursorKind::Hidden:
        return juce::MouseCursor::NoCursor;
    default:
        return juce::MouseCursor::NormalCursor;
    }
}

KeyCodes frameworkKeyCodes()
{
    // The values are matched to the fields of KeyCodes by position alone, so the order here must
    // follow the order of the declarations there.
    return {juce::KeyPress::escapeKey, juce::KeyPress::returnKey,    juce::KeyPress::spaceKey,
            juce::KeyPress::tabKey,    juce::KeyPress::backspaceKey, juce::KeyPress::deleteKey,
            juce::KeyPress::leftKey,   juce::KeyPress::rightKey,     juce::KeyPress::upKey,
            juce::KeyPress::downKey,   juce::KeyPress::homeKey,      juce::KeyPress::endKey,
            juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey,  juce::KeyPress::F9Key,
            juce::KeyPress::F10Key};
}

int roundedSide(float design)
{
    // 640.5 becomes 641, as lround takes halves away from zero. A design side of 0.3 would round
    // to 0 and is raised to 1, so the component never gets an empty side.
    return std::max(1, static_cast<int>(std::lround(design)));
}

std::unique_ptr<RendererController> controllerFor(const EditorConfig& config)
{
    return makeRendererController(config.fonts, config.renderPreference);
}
} // namespace

// The editor's frame work as its render thread calls it.
class SkiaEditorComponent::RenderWork final : public RenderClient
{
  public:
    explicit RenderWork(SkiaEditorComponent& owner) : editor(owner) {}
    RenderStatus render(uint64_t now) override
    {
        // The mode is asked for on each call, and the two modes differ in what they need: a shared
        // thread serves other editors too and passes in its time, while an own thread has this
        // editor alone.
        return editor.renderHost->mode() == RenderThreadMode::Shared ? editor.sharedRender(now)
                                                                    : editor.renderOwnFrame();
    }
    void onWaitSignalled() override
    {
        if (editor.controller)
            editor.controller->frameWaitSignalled();
    }

  private:
    SkiaEditorComponent& editor;
};

ScopedTreeLock::ScopedTreeLock(SkiaEditorComponent& owner) : component(owner)
{
    // The depth rises only once the lock is held and falls before it is released, so a thread
    // still waiting for the lock does not count as a holder.
    component.treeLock().lock();
    ++threadHostLockDepth;
}

ScopedTreeLock::~ScopedTreeLock()
{
    --threadHostLockDepth;
    component.treeLock().unlock();
}

int ScopedTreeLock::hostLockDepth()
{
    return threadHostLockDepth;
}

SkiaEditorComponent::SkiaEditorComponent(EditorConfig config)
    : SkiaEditorComponent(config, controllerFor(config), {})
{
}

SkiaEditorComponent::SkiaEditorComponent(EditorConfig config,
                                         std::unique_ptr<RendererController> rendererController,
                                         std::function<void*(void*)> factory)
    : lockInUse(config.treeLock != nullptr ? config.treeLock : &ownTreeLock),
      configuration(std::move(config)), root(std::make_unique<View>()),
      router(std::make_unique<InputRouter>(*root)),
      scheduler(std::make_unique<FrameScheduler>([this] { return now(); },
                                                 [this](uint64_t time) { requestFrameAt(time); },
                                                 [this](const FrameInfo& frame, std::span<const Rect> dirty)
                                                 { onFrame(frame, dirty); })),
      controller(std::move(rendererController)), surfaceFactory(std::move(factory)),
      diagnostics(configuration.productName, configuration.productVersion)
{
    juce::Component::SafePointer<SkiaEditorComponent> self(this);
    runtime = std::make_unique<UiRuntime>(*scheduler, *router,
                                          [self](std::function<void()> call)
                                          {
                                              // The call always runs later, even when posted from
                                              // the message thread. It runs under the tree lock
                                              // and is dropped if the editor has gone or begun
                                              // closing by then.
                                              juce::MessageManager::callAsync(
                                                  [self, call = std::move(call)]
                                                  {
                                                      if (self == nullptr || self->closing || !call)
                                                          return;
                                                      std::lock_guard guard(self->treeLock());
                                                      call();
                                                  });
                                          });

    const float width = configuration.designWidth;
    const float height = configuration.designHeight;
    // NaN and infinity fail isfinite. The check is needed here because roundedSide would otherwise
    // turn a zero or negative size into a side of 1 and hide the mistake.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0.0f || height <= 0.0f)
        throw std::invalid_argument("SkiaEditorComponent requires a positive finite design size");
    if (!controller)
        throw std::invalid_argument("SkiaEditorComponent requires a renderer controller");

    // A controller handed in decides; the config then tells the truth about it.
    configuration.renderPreference = controller->preference();
    diagnostics.setBackend(static_cast<uint8_t>(RenderBackendKind::None),
                           static_cast<uint8_t>(controller->preference()), {});
    if (!configuration.logPath.empty())
        diagnosticsLog =
            std::make_unique<RotatingLog>(configuration.logPath, maximumLogBytes, keptLogBackups);

    root->setBounds({0.0f, 0.0f, width, height});
    root->setRuntime(runtime.get());
    root->setTreeLock(lockInUse);
    // From here on a change anywhere in the tree reaches the scheduler as a dirty rectangle. The
    // destructor replaces this handler with an empty one before the tree goes.
    root->setRepaintHandler([this](Rect rect) { scheduler->invalidate(rect); });
    router->setTextInputHandler(
        [this](bool wanted)
        {
            // Only a wish for text input acts; losing it leaves the keyboard focus where it is.
            // Whether the editor is showing is tested when the call runs, which may be later than
            // the request.
            if (!wanted)
                return;
            onMessageThread(*this,
                            [this]
                            {
                                if (isShowing())
                                    takeKeyboardFocus();
                            });
        });
    runtime->setPointerLockHandler(
        [this](bool on)
        {
            onMessageThread(
                *this,
                [on] {
                    juce::Desktop::getInstance().getMainMouseSource().enableUnboundedMouseMovement(on, false);
                });
        });
    runtime->setClipboardHandlers([] { return juce::SystemClipboard::getTextFromClipboard().toStdString(); },
                                  [](std::string_view text)
                                  {
                                      // A string_view need not end in a zero byte, so the length
                                      // is passed along with the pointer.
                                      juce::SystemClipboard::copyTextToClipboard(
                                          juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
                                  });

    setOpaque(true);
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);

    accessibility = std::make_unique<AccessibilityAdapter>(*this, *root, *router);
    accessibility->setTreeLock(lockInUse);

    scheduler->setFrameRate(configuration.frameRate);
    // Reads the rate back, so that the configuration holds the one the scheduler really uses if it
    // did not take the requested value as it was.
    configuration.frameRate = scheduler->frameRate();
    // The editor starts with both frame scheduling and drawing switched off, since it has no
    // window yet. beginTeardown returns to the same state.
    scheduler->setActive(false);
    controller->setSuspended(true);

    setSize(roundedSide(width), roundedSide(height));
    lastWidth = getWidth();
    lastHeight = getHeight();
    // The lambda owns a copy of the fonts, so a later change of preference can build a controller
    // without relying on the configuration.
    controllerFactory = [fonts = configuration.fonts](RenderPreference preference)
    { return makeRendererController(fonts, preference); };

    // The environment wins over the configuration in both directions. A shared thread also needs
    // useRenderThread, so ZVUI_RENDER_THREAD=0 turns sharing off whatever
    // ZVUI_SHARED_RENDER_THREAD says.
    skipUnchanged = switchOr("ZVUI_SKIP_UNCHANGED", configuration.skipUnchanged);
    useRenderThread = switchOr("ZVUI_RENDER_THREAD", configuration.renderThread);
    useSharedRenderThread =
        useRenderThread && switchOr("ZVUI_SHARED_RENDER_THREAD", configuration.sharedRenderThread);
    if (useSharedRenderThread)
    {
        renderLane = acquireRenderLane();
        controller->useSharedQueueLane(renderLane);
    }
    if (useRenderThread)
    {
        RenderThreadHostOptions options;
        options.mode = useSharedRenderThread ? RenderThreadMode::Shared : RenderThreadMode::Own;
        // Without sharing no lane is acquired and renderLane may be negative; the options then get
        // lane 0.
        options.lane = std::max(renderLane, 0);
        // Unlike the runtime's posted calls, these run without the tree lock, so a call that
        // touches the tree has to take it itself.
        options.postToMessageThread = [self](std::function<void()> call)
        {
            juce::MessageManager::callAsync(
                [self, call = std::move(call)]
                {
                    if (self != nullptr && !self->closing && call)
                        call();
                });
        };
        options.clock = [this] { return now(); };
        renderWork = std::make_unique<RenderWork>(*this);
        renderHost = std::make_unique<RenderThreadHost>(*renderWork, std::move(options));
        renderHost->handBack = [this] { handBack(); };
    }
    hostTimer.tick = [this]
    {
        syncVisibilityState();
        syncAccessibilityIfFree();
    };

    gateReconciler.update = [this] { updateCoveredRepaintGate(); };
    // Before the window exists: the errors of its making come back later.
    keepOwnXErrorsFromTheHost();
    // Created near the end, so that the members its callbacks rely on, such as the controller and
    // the render host, are already set up when a peer appears.
    peerWatcher = std::make_unique<EditorPeerWatcher>(*this);
    peerWatcher->peerChanged = [this] { handlePeerChanged(); };
    peerWatcher->visibilityChanged = [this] { syncVisibilityState(); };
    if (configuration.clipSurface)
        peerWatcher->moved = [this] { updateSurfaceClip(); };
}

uint64_t SkiaEditorComponent::now() const
{
    return clock ? clock() : steadyNanoseconds();
}

void SkiaEditorComponent::useClock(std::function<uint64_t()> testClock)
{
    clock = std::move(testClock);
}

void SkiaEditorComponent::useControllerFactory(ControllerFactory factory)
{
    // An empty factory is ignored, as setRenderPreference calls the stored one without testing it.
    if (factory)
        controllerFactory = std::move(factory);
}

void SkiaEditorComponent::useInputPendingProbe(std::function<bool()> probe)
{
    inputPending = std::move(probe);
}

// Works in separate stages, so that an exception in one does not keep the later ones from running.
// Rendering stops first, then the callbacks that could reach back into the editor are cut, and the
// tree is destroyed last. The controller goes between the stages, once the render host can no
// longer use it.
SkiaEditorComponent::~SkiaEditorComponent()
{
    teardownStage(
        [this]
        {
            beginTeardown();
            hostTimer.stopTimer();
            renderHost.reset();
            // Posted calls and input events that still arrive test this flag and return before
            // they touch the router or the tree.
            closing = true;
            if (gateLink)
                gateLink->covered = nullptr;
            gateReconciler.cancelPendingUpdate();
            removeCoveredRepaintGate();
            peerWatcher.reset();
            framePump = juce::VBlankAttachment();
            destroySurface();
            // Done while the diagnostics are complete and before this stage takes the tree lock,
            // which the report takes for itself.
            logDiagnostics();
            std::lock_guard guard(*lockInUse);
            router->cancelPointer(0);
            router->clearFocus(FocusReason::Removed);
            latchedButton = PointerButton::None;
            scheduler->shutdown();
            accessibility.reset();
            root->setRepaintHandler({});
            controller->detach();
        });
    controller.reset();
    teardownStage(
        [this]
        {
            std::lock_guard guard(*lockInUse);
            // Repeated because the first stage may have thrown before it got this far. The adapter
            // was built on the root and the router, so it has to go before both.
            accessibility.reset();
            root->setRuntime(nullptr);
            runtime.reset();
            router.reset();
            root.reset();
        });
    // Giving the focus away can call focusLost on this object. That is why focusLost tests closing
    // and the router, which is already gone here.
    teardownStage(
        [this]
        {
            if (hasKeyboardFocus(false))
                giveAwayKeyboardFocus();
        });
    // The lane is given back only after the render host and the controller that used it are gone.
    if (renderLane >= 0)
        releaseRenderLane(renderLane);
}

void SkiaEditorComponent::teardownStage(const std::function<void()>& stage) noexcept
{
    try
    {
        stage();
    }
    catch (...)
    {
        // Teardown goes on whatever one step throws: the window is closing either way.
    }
}

// On the message thread the call runs at once, before this returns; from any other thread it is
// posted and dropped if the component is gone by then. A caller therefore cannot rely on the
// effect being visible on return.
void SkiaEditorComponent::onMessageThread(SkiaEditorComponent& component, std::function<void()> call)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        call();
        return;
    }
    juce::Component::SafePointer<SkiaEditorComponent> target(&component);
    juce::MessageManager::callAsync(
        [target, call = std::move(call)]
        {
            if (target != nullptr && call)
                call();
        });
}

void SkiaEditorComponent::takeKeyboardFocus()
{
    // While the component does not want keys, the window's focus stays where it is: inside a host, taking
    // it would keep the host's own shortcuts from the user until they click back.
    if (!getWantsKeyboardFocus())
        return;
    if (auto* peer = getPeer(); peer != nullptr && !peer->isFocused())
    {
        // The handle is passed on before grabFocus moves the window focus, so that
        // releaseKeyboardFocus can later ask for it to be handed back.
        hostFocus.remember(peer->getNativeHandle());
        peer->grabFocus();
    }
    grabKeyboardFocus();
}

void SkiaEditorComponent::setWantsKeys(bool wanted)
{
    setWantsKeyboardFocus(wanted);
    guardWindowFocus();
}

void SkiaEditorComponent::releaseKeyboardFocus()
{
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    // Switched off before the window focus is handed back, so that takeKeyboardFocus, if called
    // meanwhile, returns without grabbing it again.
    setWantsKeys(false);
    if (auto* peer = getPeer())
        hostFocus.handBack(peer->getNativeHandle());
}

void SkiaEditorComponent::guardWindowFocus()
{
    if (auto* peer = getPeer())
        hostFocus.allowGrabs(peer->getNativeHandle(), getWantsKeyboardFocus());
}

void SkiaEditorComponent::beginTeardown()
{
    // No render thread starts again, whatever the peer does from now on.
    teardownBegun = true;
    if (renderHost)
        renderHost->requireHost();
    // Comes before the tree lock is taken: waiting for a frame while holding a lock which that
    // frame needs would deadlock. setRenderPreference keeps the same order.
    stopRendering();
    std::lock_guard guard(*lockInUse);
    if (controller)
        controller->setSuspended(true);
    if (scheduler)
        scheduler->setActive(false);
}

// Swaps the whole controller instead of changing the running one. The old one is detached and its
// surface destroyed before the new one exists, and reconcileSurface then brings the surface into
// line with the new controller. Asking for the current preference does nothing.
void SkiaEditorComponent::setRenderPreference(RenderPreference preference)
{
    if (closing || preference == configuration.renderPreference)
        return;
    stopRendering();
    std::lock_guard guard(*lockInUse);
    detachController();
    destroySurface();
    cpuFrame = {};
    surfaceFailed = false;
    configuration.renderPreference = preference;
    lastReportedBackend = RenderBackendKind::None;
    diagnostics.setBackend(static_cast<uint8_t>(RenderBackendKind::None), static_cast<uint8_t>(preference),
                           {});
    // diagnosticsReport takes the tree lock again while this method holds it, so a lock supplied
    // through the configuration has to allow the same thread to take it twice.
    logDiagnostics();
    std::unique_ptr<RendererController> next = controllerFactory(preference);
    // A factory may return null; the standard controller then steps in. It reads the preference
    // from the configuration, which is why that was updated above.
    controller = next ? std::move(next) : controllerFor(configuration);
    // The lane was told to the old controller only, so each new one has to be told again.
    if (useSharedRenderThread)
        controller->useSharedQueueLane(renderLane);
    ++surfaceGeneration;
    controller->setSuspended(!isShowing());
    reconcileSurface();
    repaint();
    updateCoveredRepaintGate();
}

std::string SkiaEditorComponent::diagnosticsReport()
{
    std::lock_guard guard(*lockInUse);
    return RenderDiagnostics::formatReport(diagnostics.snapshot());
}

void SkiaEditorComponent::logDiagnostics()
{
    if (!diagnosticsLog)
        return;
    const std::string line = diagnosticsReport();
    diagnosticsLog->append(line);
}

Point SkiaEditorComponent::rootPositionOf(juce::Point<float> position) const
{
    // Uses the component's size at the time of the event, so a resize takes effect with the next
    // event and no scale has to be kept up to date.
    const CoordinateSpace space{configuration.designWidth, configuration.designHeight, getWidth(),
                                getHeight(), configuration.nativeSize};
    return mapToRoot(space, {position.x, position.y});
}

PointerEvent SkiaEditorComponent::pointerEventFrom(const juce::MouseEvent& event, PointerButton button) const
{
    PointerEvent pointer;
    pointer.pointerId = 0;
    pointer.position = rootPositionOf(event.position);
    pointer.rootPosition = pointer.position;
    pointer.button = static_cast<uint8_t>(button);
    const juce::ModifierKeys& mods = event.mods;
    // One bit for each held button: left 1, right 2, middle 4, so left and right together give 3.
    // button, in contrast, names the single button that the event is about.
    pointer.buttons =
        static_cast<uint8_t>((mods.isLeftButtonDown() ? 1 : 0) | (mods.isRightButtonDown() ? 2 : 0) |
                             (mods.isMiddleButtonDown() ? 4 : 0));
    pointer.shift = mods.isShiftDown();
    pointer.ctrl = mods.isCtrlDown();
    pointer.alt = mods.isAltDown();
    // Command mirrors Ctrl, so a shortcut written for either modifier works with the same key.
    pointer.command = mods.isCtrlDown();
    // The field has 8 bits; without the clamp, 256 clicks would wrap to 0.
    pointer.clickCount = static_cast<uint8_t>(std::clamp(event.getNumberOfClicks(), 0, 255));
    pointer.wasDragged = event.mouseWasDraggedSinceMouseDown();
    return pointer;
}

// Asks the router what lies under the point, so the caller has to hold the tree lock.
void SkiaEditorComponent::updateCursor(Point rootPosition)
{
    setMouseCursor(juce::MouseCursor(cursorFor(router->cursorAt(rootPosition))));
}

void SkiaEditorComponent::mouseDown(const juce::MouseEvent& event)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    const juce::ModifierKeys& mods = event.mods;
    // Remembered until the release, so that mouseUp reports the button chosen at the press even if
    // the set of held buttons has changed in between.
    latchedButton =
        pressedButton(mods.isLeftButtonDown(), mods.isRightButtonDown(), mods.isMiddleButtonDown());
    PointerEvent pointer = pointerEventFrom(event, latchedButton);
    router->pointerDown(pointer);
    // The press may have given a view the focus. Only then does the editor ask for the keyboard; a
    // click on something that takes no focus leaves it with the host.
    if (router->focusedView().lock() != nullptr)
        takeKeyboardFocus();
    updateCursor(pointer.rootPosition);
}

void SkiaEditorComponent::mouseDrag(const juce::MouseEvent& event)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    PointerEvent pointer = pointerEventFrom(event, PointerButton::None);
    router->pointerDrag(pointer);
    updateCursor(pointer.rootPosition);
}

void SkiaEditorComponent::mouseUp(const juce::MouseEvent& event)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    PointerEvent pointer = pointerEventFrom(event, latchedButton);
    // Cleared before the router runs, so that code called from pointerUp already finds no button
    // latched.
    latchedButton = PointerButton::None;
    router->pointerUp(pointer);
}

void SkiaEditorComponent::mouseMove(const juce::MouseEvent& event)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    PointerEvent pointer = pointerEventFrom(event, PointerButton::None);
    router->pointerMove(pointer);
    updateCursor(pointer.rootPosition);
}

void SkiaEditorComponent::mouseExit(const juce::MouseEvent& event)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    router->pointerExit(pointerEventFrom(event, PointerButton::None));
}

void SkiaEditorComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return;
    WheelEvent wheelEvent;
    wheelEvent.position = rootPositionOf(event.position);
    wheelEvent.rootPosition = wheelEvent.position;
    wheelEvent.deltaX = wheel.deltaX;
    wheelEvent.deltaY = wheel.deltaY;
    wheelEvent.shift = event.mods.isShiftDown();
    wheelEvent.ctrl = event.mods.isCtrlDown();
    wheelEvent.alt = event.mods.isAltDown();
    wheelEvent.command = event.mods.isCtrlDown();
    wheelEvent.isSmooth = wheel.isSmooth;
    wheelEvent.isReversed = wheel.isReversed;
    router->wheel(wheelEvent);
    // The wheel never scrolls a parent component.
}

bool SkiaEditorComponent::keyPressed(const juce::KeyPress& key)
{
    std::lock_guard guard(*lockInUse);
    if (closing)
        return false;
    static const KeyCodes codes = frameworkKeyCodes();
    const juce::ModifierKeys mods = key.getModifiers();
    const KeyPressInput press{key.getKeyCode(), static_cast<char32_t>(key.getTextCharacter()),
                              mods.isShiftDown(), mods.isCtrlDown(), mods.isAltDown()};
    const KeyEvent event = mapKey(press, codes, configuration.extendedKeys);
    // Text is offered first. If no view takes it, the same press goes on as a key event, and a
    // false result lets JUCE offer the key to others, such as the host's shortcuts.
    if (const std::string text = textOfferedBy(event, press, configuration.extendedKeys); !text.empty())
        if (router->textInput(text))
            return true;
    return router->keyDown(event);
}

void SkiaEditorComponent::focusLost(FocusChangeType)
{
    std::lock_guard guard(*lockInUse);
    if (closing || !router)
        return;
    router->clearFocus(FocusReason::Programmatic);
    if (accessibility)
        accessibility->sync(1.0f);
}

void SkiaEditorComponent::syncAccessibilityIfFree()
{
    // Runs from the timer on the message thread and must not wait there. If the lock is taken,
    // this round is skipped and a later tick catches up.
    if (closing || !lockInUse->tryLock())
        return;
    // tryLock already holds the lock; adopt_lock only passes on the duty to release it, also when
    // sync throws.
    std::unique_lock<TreeLock> guard(*lockInUse, std::adopt_lock);
    if (accessibility)
        accessibility->sync(1.0f);
}

} // namespace zvui::jucehost
