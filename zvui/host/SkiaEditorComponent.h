#pragma once

#include "zvui/core/FrameScheduler.h"
#include "zvui/core/InputRouter.h"
#include "zvui/core/TreeLock.h"
#include "zvui/core/UiRuntime.h"
#include "zvui/core/View.h"
#include "zvui/host/AccessibilityAdapter.h"
#include "zvui/host/CoveredRepaintGate.h"
#include "zvui/host/EditorConfig.h"
#include "zvui/host/EditorPeerWatcher.h"
#include "zvui/host/HostWindowFocus.h"
#include "zvui/host/RenderDiagnostics.h"
#include "zvui/host/RenderThreadHost.h"
#include "zvui/host/RendererController.h"
#include "zvui/host/RotatingLog.h"
#include "zvui/host/SurfaceGeometry.h"
#include "zvui/host/XEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zvui::jucehost
{

// One zvui view tree inside a framework editor window. Owns the tree and its services, the renderer
// controller and the render diagnostics; turns framework input into toolkit events in root coordinates. Every
// thread that touches the tree takes the one recursive tree lock. Message thread only, except where noted.
class SkiaEditorComponent : public juce::Component
{
  public:
    // Throws std::invalid_argument for a design size that is not positive and finite.
    explicit SkiaEditorComponent(EditorConfig config);
    ~SkiaEditorComponent() override;

    std::function<void()> onFirstFramePresented;
    std::function<void(uint64_t)> onFrameTime;
    std::function<void(std::chrono::steady_clock::time_point)> onFramePresented;

    View& rootView() { return *root; }
    InputRouter& inputRouter() { return *router; }
    TreeLock& treeLock() { return *lockInUse; }
    const EditorConfig& config() const { return configuration; }
    // Null once teardown has begun; synchronised by the caller under the tree lock.
    AccessibilityAdapter* accessibilityAdapter() { return accessibility.get(); }

    // Gives the component the window's and the framework's keyboard focus; nothing while it does not want it.
    void takeKeyboardFocus();
    // Whether the component wants keys (the framework's wants-keyboard-focus flag, which is set through
    // here). While it does not, a press inside a host's window leaves the window's focus with the host.
    void setWantsKeys(bool wanted);
    // Stops wanting keys: the framework's focus leaves the component and, inside a host's window, the
    // window's focus goes back to the host window that had it before the component took it.
    void releaseKeyboardFocus();
    // The owner calls it first in its own destructor, before it takes its views apart.
    void beginTeardown();
    void setRenderPreference(RenderPreference preference);
    std::string diagnosticsReport();
    void logDiagnostics();

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    // Whether the GPU surface covers the target, the top-level component of the peer, entirely.
    bool isCoveredBySurface(juce::Component& target);

    // Runs the call at once on the message thread, else posts it; a posted call is dropped once the component
    // is gone.
    static void onMessageThread(SkiaEditorComponent& component, std::function<void()> call);

    // Makes the renderer controller for a render preference.
    using ControllerFactory = std::function<std::unique_ptr<RendererController>(RenderPreference)>;

  protected:
    SkiaEditorComponent(EditorConfig config, std::unique_ptr<RendererController> controller,
                        std::function<void*(void*)> surfaceFactory);
    // Where `setRenderPreference` gets its new controller; the default builds both real back ends with the
    // configured fonts. Tests keep their own back ends through it.
    void useControllerFactory(ControllerFactory factory);
    // Whether input waits in the thread's queue; the GPU path drops every other frame while it keeps
    // arriving. This platform offers no such probe, so by default no input counts as pending.
    void useInputPendingProbe(std::function<bool()> probe);
    // A render thread (own or shared) renders this editor.
    bool isRenderThreadRunning() const { return renderHost && renderHost->isRunning(); }

    FrameScheduler& frameScheduler() { return *scheduler; }
    RendererController& rendererController() { return *controller; }
    const juce::Image& lastCpuFrame() const { return cpuFrame; }
    // Draws one frame of the tree through the controller; the caller holds the tree lock.
    void onFrame(const FrameInfo& frame, std::span<const Rect> dirty);
    // One display refresh of the frame pump.
    void vblankTick(double displaySeconds);
    // Steady-clock nanoseconds for everything the editor times; tests hand in their own clock.
    void useClock(std::function<uint64_t()> clock);
    bool isAttached() const { return attached; }
    void* attachedTarget() const { return attachedTargetWindow; }
    bool hasSurface() const { return surface != nullptr; }
    const SurfaceClip& appliedSurfaceClip() const;
    uint64_t currentSurfaceGeneration() const { return surfaceGeneration; }

  private:
    PointerEvent pointerEventFrom(const juce::MouseEvent& event, PointerButton button) const;
    Point rootPositionOf(juce::Point<float> position) const;
    void updateCursor(Point rootPosition);
    void copyCpuFrame();
    uint64_t now() const;

    void handlePeerChanged();
    void guardWindowFocus();
    void reconcileSurface();
    void syncVisibilityState();
    void resizeRenderer(float scale);
    void updateSurfaceVisibility();
    void updateSurfaceClip();
    void updateCoveredRepaintGate();
    void removeCoveredRepaintGate();
    void createSurface(void* parentWindow);
    void positionSurface();
    void destroySurface();
    void detachController();
    float peerScale() const;
    VisibleRegionRecord visibleRegionRecord() const;

    void startFramePump();
    void requestFrameAt(uint64_t time);
    Rect fullSurface() const;
    RenderBackendKind activeKind() const;
    bool frameUnchanged();
    void syncBackendState();
    void refreshAdapterIdentity();
    void teardownStage(const std::function<void()>& stage) noexcept;

    // Render threads.
    class RenderWork;
    struct PendingPresent
    {
        bool pending = false;
        uint64_t frameStart = 0; // steady nanoseconds
        int64_t frameTime = 0;
    };
    struct SharedFinish
    {
        bool pending = false;
        RenderResult result;
        uint64_t micros = 0;
    };
    class HostTimer : public juce::Timer
    {
      public:
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };
    bool shouldUseRenderThread() const;
    void startRenderThread();
    void stopRendering();
    void queueHostCall(std::function<void()> call);
    bool onRenderThread() const;
    RenderStatus renderOwnFrame();
    RenderStatus sharedRender(uint64_t threadTime);
    void renderThreadPresent();
    void finishSharedPresentLocked();
    // Tree lock held: what follows a present on a render thread; true for the first presented frame.
    bool finishPresentLocked(const RenderResult& result, uint64_t micros);
    void renderThreadNeedsHost();
    void handBack();
    void retryRendering();
    void syncAccessibilityIfFree();

    TreeLock ownTreeLock;
    TreeLock* lockInUse;
    EditorConfig configuration;
    std::unique_ptr<View> root;
    std::unique_ptr<InputRouter> router;
    std::unique_ptr<FrameScheduler> scheduler;
    std::unique_ptr<UiRuntime> runtime;
    std::unique_ptr<AccessibilityAdapter> accessibility;
    std::unique_ptr<RendererController> controller;
    std::function<void*(void*)> surfaceFactory;
    RenderDiagnostics diagnostics;
    std::unique_ptr<RotatingLog> diagnosticsLog;
    juce::Image cpuFrame;
    PointerButton latchedButton = PointerButton::None;
    HostWindowFocus hostFocus;
    // Inside a host nothing else hands the framework the X events stranded in Xlib's queue.
    juce::SharedResourcePointer<XEventDrain> xEventDrain;
    RenderBackendKind lastReportedBackend = RenderBackendKind::None;
    bool firstFramePresented = false;
    std::atomic<bool> closing{false};
    bool teardownBegun = false;
    bool skipUnchanged = false;
    bool useRenderThread = false;
    bool useSharedRenderThread = false;
    std::atomic<uint64_t> surfaceGeneration{1};
    std::function<uint64_t()> clock;
    ControllerFactory controllerFactory;
    std::function<bool()> inputPending;
    bool inputPendingLast = false;
    bool skippedLast = false;
    // The component's size as the render thread may read it.
    std::atomic<int32_t> lastWidth{0};
    std::atomic<int32_t> lastHeight{0};

    // The surface the GPU back end draws into: a child of the peer's window that follows the component.
    struct NativeSurface
    {
        std::unique_ptr<juce::Component> hosted;
        void* window = nullptr;
        SurfaceClip applied;
    };
    class CoveredRepaintGateReconciler : public juce::AsyncUpdater
    {
      public:
        std::function<void()> update;
        void handleAsyncUpdate() override
        {
            if (update)
                update();
        }
    };
    struct Fingerprint
    {
        uint64_t hash = 0;
        uint64_t generation = 0; // 0: none
    };

    std::unique_ptr<EditorPeerWatcher> peerWatcher;
    std::unique_ptr<NativeSurface> surface;
    void* surfaceParent = nullptr;
    bool surfaceFailed = false;
    bool attached = false;
    void* attachedTargetWindow = nullptr;
    void* attachedPeerWindow = nullptr;
    bool shown = false;
    bool schedulerActive = false;
    std::shared_ptr<CoveredRepaintGateLink> gateLink;
    juce::Component::SafePointer<juce::Component> gateTarget;
    CoveredRepaintGateReconciler gateReconciler;
    juce::VBlankAttachment framePump;
    bool framePumpStarted = false;
    // The active back end as the message thread sees it while a render thread owns the controller.
    std::atomic<RenderBackendKind> cachedBackend{RenderBackendKind::None};
    Fingerprint lastPresented;
    Fingerprint pending;
    std::unique_lock<TreeLock>* activeFrameGuard = nullptr;
    // The shared render lane this editor counts on, -1 without shared rendering.
    int renderLane = -1;
    PendingPresent pendingPresent;
    SharedFinish sharedFinish;
    HostTimer hostTimer;
    std::unique_ptr<RenderWork> renderWork;
    std::unique_ptr<RenderThreadHost> renderHost;

    JUCE_DECLARE_NON_COPYABLE(SkiaEditorComponent)
};

} // namespace zvui::jucehost
