// The editor's render threads with a scripted GPU back end, in real windows on an X server.
#include "zvui/host/RasterBackend.h"
#include "zvui/host/RenderLanes.h"
#include "zvui/host/ScopedTreeLock.h"
#include "zvui/host/SkiaEditorComponent.h"
#include "zvui/host/tests/support/FakeBackends.h"

#include "testing/MessageLoop.h"

#include <gtest/gtest.h>

#include "testing/XErrors.h"
#undef None // Xlib names a macro after a word the render codes use

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace zvui::jucehost
{
namespace
{

using nurvo::testing::runMessagesUntil;
using testing::FakeGpuBackend;

// One second in nanoseconds, the unit of the editor's clock.
constexpr uint64_t second = 1'000'000'000;

uint64_t steadyNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The raw pointer is taken before the move and only borrowed: the controller owns the fake, so gpu
// may be used only while that controller lives.
std::unique_ptr<RendererController> fakeGpuController(FakeGpuBackend*& gpu, RenderPreference preference)
{
    auto owned = std::make_unique<FakeGpuBackend>();
    gpu = owned.get();
    return std::make_unique<RendererController>(
        std::move(owned), std::make_unique<RasterBackend>(std::make_unique<testing::PixelFillPainter>()),
        preference);
}

// An editor on the scripted GPU whose clock a test can move forward; a new preference keeps the fake.
class ThreadedEditor : public SkiaEditorComponent
{
  public:
    ThreadedEditor(EditorConfig config, std::unique_ptr<RendererController> controller)
        : SkiaEditorComponent(std::move(config), std::move(controller), {})
    {
        // Installed in the constructor body because offset is initialised only after the base
        // class constructor has run.
        useClock([this] { return steadyNow() + offset.load(); });
    }
    using SkiaEditorComponent::isAttached;
    using SkiaEditorComponent::isRenderThreadRunning;
    using SkiaEditorComponent::rendererController;
    using SkiaEditorComponent::useControllerFactory;
    using SkiaEditorComponent::useInputPendingProbe;
    using SkiaEditorComponent::vblankTick;

    // Moves only the editor's own clock. The message loop still runs in real time, so a test must
    // pump messages before the jump has any effect.
    void skipAhead(uint64_t nanoseconds) { offset += nanoseconds; }

  private:
    // Atomic, so that a render thread can read the clock while the test moves it.
    std::atomic<uint64_t> offset{0};
};

class RenderThreadEditorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        NURVO_NEED_X_SERVER();
        // These variables could override the configuration under test. A skip here leaves
        // framework empty, which TearDown has to allow for.
        for (const char* name : {"ZVUI_RENDER_THREAD", "ZVUI_SHARED_RENDER_THREAD", "ZVUI_SKIP_UNCHANGED"})
            if (std::getenv(name) != nullptr)
                GTEST_SKIP() << name << " is set in the environment";
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        window = std::make_unique<juce::Component>();
        window->setSize(200, 100);
        window->setVisible(true);
        window->addToDesktop(0);
    }
    void TearDown() override
    {
        // The window goes first, while the framework still exists; the short run of messages then
        // delivers what its closing left queued.
        window.reset();
        if (framework)
            runMessages(50);
    }

    static EditorConfig threadedConfig(bool shared)
    {
        EditorConfig config;
        config.designWidth = 200;
        config.designHeight = 100;
        config.nativeSize = true;
        config.renderThread = true;
        config.sharedRenderThread = shared;
        return config;
    }

    // Builds the editor with one solid child, which the tests move to cause a new frame. The tree
    // is changed here without a lock because the editor is not in a window yet; later changes hold
    // a ScopedTreeLock. The window does not own the editor, so each test tears it down and removes
    // it.
    std::unique_ptr<ThreadedEditor> show(EditorConfig config, FakeGpuBackend*& gpu,
                                         RenderPreference preference = RenderPreference::Automatic)
    {
        auto editor = std::make_unique<ThreadedEditor>(config, fakeGpuController(gpu, preference));
        editor->rootView().emplaceChild<testing::SolidView>(Colour(0xFF0000FFu)).setBounds({20, 10, 60, 40});
        editor->setVisible(true);
        window->addAndMakeVisible(*editor);
        return editor;
    }

    static void runMessages(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    static int countOf(const std::vector<std::string>& names, const std::string& name)
    {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }

    // Declared before the window so that it is destroyed after it.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<juce::Component> window;
};

// Follows one editor through three states: GPU frames on its own thread, CPU frames on the message
// thread after a device loss, and GPU frames on the message thread after recovery.
TEST_F(RenderThreadEditorTest, FramesRunOnTheRenderThreadAndALostDeviceHandsThemBackForGood)
{
    FakeGpuBackend* gpu = nullptr;
    auto editor = show(threadedConfig(false), gpu);
    bool firstFrameOnMessageThread = false;
    // The frame is drawn on the render thread, but this callback must arrive on the message
    // thread, so the wait below asks for both a present and the callback.
    editor->onFirstFramePresented = [&]
    { firstFrameOnMessageThread = juce::MessageManager::existsAndIsCurrentThread(); };
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->presentCalls.load() >= 1 && firstFrameOnMessageThread; }));
    EXPECT_TRUE(editor->isRenderThreadRunning());
    EXPECT_NE(editor->diagnosticsReport().find("|backend=Gpu|"), std::string::npos);
    const std::vector<std::string> rendered = gpu->renderThreads();
    // Comparing with the size of the list proves that no recorded frame ran on another thread, not
    // merely that some ran on this one.
    EXPECT_EQ(countOf(rendered, "zv-ui render"), static_cast<int>(rendered.size())) << "every frame";
    EXPECT_EQ(countOf(gpu->presentThreads(), "zv-ui render"), gpu->presentCalls.load());

    // A change of the tree wakes the thread for another frame.
    const int before = gpu->renderCalls.load();
    {
        ScopedTreeLock lock(*editor);
        editor->rootView().childAt(0)->setBounds({30, 10, 60, 40});
    }
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->renderCalls.load() > before; }));

    // The device is lost at a present: the CPU takes over on the message thread (and the device stays away).
    gpu->attachAnswer = RenderBackendError::Unavailable;
    // Set after attachAnswer, because the render thread may present between the two lines. A loss
    // at a moment when attaching still worked might bring the GPU straight back.
    gpu->presentAnswer = RenderBackendError::DeviceLost;
    {
        ScopedTreeLock lock(*editor);
        editor->rootView().childAt(0)->setBounds({40, 10, 60, 40});
    }
    ASSERT_TRUE(runMessagesUntil([&] { return !editor->isRenderThreadRunning(); }));
    // The controller is asked directly only once the render thread has stopped, since until then
    // that thread owns it.
    EXPECT_EQ(editor->rendererController().activeBackend(), RenderBackendKind::Raster);
    EXPECT_NE(editor->diagnosticsReport().find("|backend=Raster|"), std::string::npos);
    {
        ScopedTreeLock lock(*editor);
        editor->rootView().childAt(0)->setBounds({50, 10, 60, 40});
    }
    // Nothing signals that a thread did not start, so the test gives the editor 100 ms in which it
    // could.
    runMessages(100);
    EXPECT_EQ(editor->rendererController().activeBackend(), RenderBackendKind::Raster);
    EXPECT_FALSE(editor->isRenderThreadRunning());

    // The GPU comes back on the message thread; an own render thread is not tried again.
    gpu->presentAnswer = RenderBackendError::None;
    gpu->attachAnswer = RenderBackendError::None;
    // Makes the next recovery attempt due without a real wait. Both answers already say None, so
    // that attempt can succeed.
    editor->skipAhead(20 * second);
    const int rendersBefore = gpu->renderCalls.load();
    {
        ScopedTreeLock lock(*editor);
        editor->rootView().childAt(0)->setBounds({60, 10, 60, 40});
    }
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->renderCalls.load() > rendersBefore; }));
    EXPECT_EQ(editor->rendererController().activeBackend(), RenderBackendKind::Gpu);
    runMessages(100);
    EXPECT_FALSE(editor->isRenderThreadRunning());
    const std::vector<std::string> later = gpu->renderThreads();
    // Only the newest entry matters, as the list still holds the frames drawn on the render thread
    // before the loss.
    EXPECT_NE(later.back(), "zv-ui render");
    editor->beginTeardown();
    window->removeChildComponent(editor.get());
}

TEST_F(RenderThreadEditorTest, SharedRenderingRetriesAfterHandBacksUntilFourFallWithinThirtySeconds)
{
    FakeGpuBackend* gpu = nullptr;
    auto editor = show(threadedConfig(true), gpu);
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->presentCalls.load() >= 1; }));
    EXPECT_TRUE(editor->isRenderThreadRunning());
    EXPECT_EQ(countOf(gpu->presentThreads(), "zv-ui render"), gpu->presentCalls.load());

    // Counts every present on the render thread, whether it failed or not, which is why the sums
    // below include one that succeeds.
    const auto failedPresentsOnTheRenderThread = [&]
    {
        const std::vector<std::string> names = gpu->presentThreads();
        return countOf(names, "zv-ui render");
    };
    const auto changeTheTree = [&](float x)
    {
        ScopedTreeLock lock(*editor);
        editor->rootView().childAt(0)->setBounds({x, 10, 60, 40});
    };

    // Three hand-backs: each time the editor goes back to the shared thread.
    const int start = failedPresentsOnTheRenderThread();
    // Each queued answer serves one present: three fail and hand the editor back, and the fourth
    // goes through. With start at 1 the count must therefore reach 5, which it can do only if the
    // editor returned to the shared thread after each failure.
    gpu->queuePresentAnswers({RenderBackendError::FramePending, RenderBackendError::FramePending,
                              RenderBackendError::FramePending});
    changeTheTree(30);
    ASSERT_TRUE(runMessagesUntil([&] { return failedPresentsOnTheRenderThread() >= start + 4; }))
        << "the fourth present ran on the shared thread again";
    ASSERT_TRUE(runMessagesUntil([&] { return editor->isRenderThreadRunning(); }));

    // Half a minute later the old hand-backs no longer count: three more are retried, the fourth stays.
    editor->skipAhead(31 * second);
    const int later = failedPresentsOnTheRenderThread();
    // Now every present fails, unlike the queue of three above. The first three failures are
    // retried and the fourth ends the retries, which makes exactly four more presents. Had the
    // earlier three still counted, the first failure would have ended it.
    gpu->presentAnswer = RenderBackendError::FramePending;
    changeTheTree(40);
    ASSERT_TRUE(runMessagesUntil([&] { return !editor->isRenderThreadRunning(); }));
    // Gives a wrongly scheduled fifth try time to show up before the exact count is compared.
    runMessages(200);
    EXPECT_FALSE(editor->isRenderThreadRunning());
    EXPECT_EQ(failedPresentsOnTheRenderThread(), later + 4);
    // Frames go on, on the message thread.
    const int rendered = gpu->renderCalls.load();
    // Presents still answer FramePending, so the test waits for a render, not for a successful
    // present.
    changeTheTree(50);
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->renderCalls.load() > rendered; }));
    EXPECT_NE(gpu->renderThreads().back(), "zv-ui render");
    editor->beginTeardown();
    window->removeChildComponent(editor.get());
}

TEST_F(RenderThreadEditorTest, SizeAndShownChangesReachTheControllerThroughTheRenderThread)
{
    FakeGpuBackend* gpu = nullptr;
    auto editor = show(threadedConfig(false), gpu);
    ASSERT_TRUE(runMessagesUntil([&] { return editor->isRenderThreadRunning() && gpu->presentCalls.load() >= 1; }));
    editor->setSize(160, 80);
    // The new size travels through the render thread, so the report is polled. Both fields are
    // matched in one piece, bars included, so that a report with only one of them updated does not
    // pass.
    ASSERT_TRUE(runMessagesUntil(
        [&] {
            return editor->diagnosticsReport().find("|logical_width=160.000|logical_height=80.000|") !=
                   std::string::npos;
        }));
    EXPECT_TRUE(editor->isRenderThreadRunning());

    // The controller belongs to the render thread now; its back end shows what reached it.
    editor->setVisible(false);
    // Hiding must suspend the back end and showing must resume it. Waiting for each in turn keeps
    // the two changes from cancelling out before the render thread has seen them.
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->suspended.load(); }));
    editor->setVisible(true);
    ASSERT_TRUE(runMessagesUntil([&] { return !gpu->suspended.load(); }));
    EXPECT_TRUE(editor->isRenderThreadRunning());

    // No display refresh runs the frame tick now: the host timer keeps the accessibility proxies in line.
    ASSERT_NE(editor->accessibilityAdapter(), nullptr);
    // Only the difference is checked: one view with a button role must add one proxy, however many
    // the editor already has.
    const std::size_t proxies = editor->accessibilityAdapter()->proxyCount();
    {
        // The lock covers the whole setup, so no other thread sees a child without bounds or
        // semantics. It is released before the wait, since updating the proxies needs the tree.
        ScopedTreeLock lock(*editor);
        SemanticDescriptor button;
        button.role = static_cast<uint8_t>(SemanticRole::Button);
        button.label = "Open audio";
        button.actions = {SemanticAction::Press};
        View& described = editor->rootView().emplaceChild<View>();
        described.setBounds({100, 10, 50, 20});
        described.setSemantics(button, nullptr);
    }
    ASSERT_TRUE(runMessagesUntil([&] { return editor->accessibilityAdapter()->proxyCount() == proxies + 1; }));
    EXPECT_TRUE(editor->isRenderThreadRunning());
    editor->beginTeardown();
    // Checked without running messages: the thread must have stopped by the time beginTeardown
    // returns.
    EXPECT_FALSE(editor->isRenderThreadRunning());
    window->removeChildComponent(editor.get());
}

// Runs for both kinds of render thread. A failure would mostly show as a hang, not as a failed
// expectation.
TEST_F(RenderThreadEditorTest, StoppingWhileTheRenderThreadWaitsForTheHeldTreeReturns)
{
    for (const bool shared : {false, true})
    {
        SCOPED_TRACE(shared ? "shared" : "own");
        FakeGpuBackend* gpu = nullptr;
        EditorConfig config = threadedConfig(shared);
        config.frameRate = 15; // a frame deadline far away does not hold the stop up either
        auto editor = show(config, gpu);
        ASSERT_TRUE(runMessagesUntil([&] { return editor->isRenderThreadRunning() && gpu->presentCalls.load() >= 1; }));
        {
            // The lock is held across beginTeardown on purpose. The render thread may be blocked
            // waiting for this same tree, so a stop that waited for it to finish its frame would
            // never return.
            ScopedTreeLock lock(*editor);
            editor->rootView().childAt(0)->setBounds({35, 10, 60, 40}); // the thread wakes and wants the tree
            editor->beginTeardown();
            EXPECT_FALSE(editor->isRenderThreadRunning());
        }
        window->removeChildComponent(editor.get());
        editor.reset();
    }
}

TEST_F(RenderThreadEditorTest, ANewPreferenceStopsTheThreadAndTheFactoryKeepsTheTestsBackEnds)
{
    FakeGpuBackend* gpu = nullptr;
    auto editor = show(threadedConfig(false), gpu);
    ASSERT_TRUE(runMessagesUntil([&] { return editor->isRenderThreadRunning(); }));
    FakeGpuBackend* next = nullptr;
    int made = 0;
    // Installed before the preference changes, because each change builds a new controller. Every
    // call refills next, so it points at the latest fake, and the test no longer uses gpu from
    // here on.
    editor->useControllerFactory(
        [&](RenderPreference preference)
        {
            ++made;
            return fakeGpuController(next, preference);
        });
    editor->setRenderPreference(RenderPreference::RasterOnly);
    // Checked at once: the old thread has to be stopped before setRenderPreference returns, as the
    // controller it used is being replaced.
    EXPECT_FALSE(editor->isRenderThreadRunning());
    EXPECT_EQ(made, 1);
    runMessages(100);
    EXPECT_EQ(editor->rendererController().activeBackend(), RenderBackendKind::Raster);
    EXPECT_FALSE(editor->isRenderThreadRunning());
    // The factory still makes a GPU fake for RasterOnly, but that fake must never be attached.
    EXPECT_EQ(next->attachCalls, 0);

    editor->setRenderPreference(RenderPreference::Automatic);
    // next is now the second fake, whose counters start at zero, so a present here must come from
    // the new controller.
    ASSERT_TRUE(runMessagesUntil([&] { return editor->isRenderThreadRunning() && next->presentCalls.load() >= 1; }));
    EXPECT_EQ(made, 2);
    EXPECT_EQ(countOf(next->presentThreads(), "zv-ui render"), next->presentCalls.load());
    editor->beginTeardown();
    window->removeChildComponent(editor.get());
}

// The configuration asks for a render thread, but the controller comes from the regular factory
// and not from the scripted GPU, so the editor has to stay on the message thread.
TEST_F(RenderThreadEditorTest, TheRasterProductNeverStartsARenderThread)
{
    EditorConfig config = threadedConfig(false);
    {
        ThreadedEditor editor(config, makeRendererController({}, RenderPreference::Automatic));
        bool firstFrame = false;
        editor.onFirstFramePresented = [&] { firstFrame = true; };
        editor.setVisible(true);
        window->addAndMakeVisible(editor);
        ASSERT_TRUE(runMessagesUntil([&] { return firstFrame; }));
        editor.skipAhead(20 * second); // recovery attempts come and fail; nothing starts a thread
        runMessages(200);
        EXPECT_FALSE(editor.isRenderThreadRunning());
        EXPECT_NE(editor.diagnosticsReport().find("|backend=Raster|"), std::string::npos);
        editor.beginTeardown();
        // The editor lives on the stack, so it must leave the window before the scope ends.
        window->removeChildComponent(&editor);
    }
}

TEST_F(RenderThreadEditorTest, WhileInputKeepsArrivingEveryOtherGpuFrameIsDropped)
{
    FakeGpuBackend* gpu = nullptr;
    EditorConfig config = threadedConfig(false);
    // Without a render thread the frames are drawn inside vblankTick, so the count can be compared
    // right after each call.
    config.renderThread = false;
    auto editor = show(config, gpu);
    ASSERT_TRUE(runMessagesUntil([&] { return gpu->presentCalls.load() >= 1; }));
    // From here on no messages run, so the display refreshes are the test's own.
    const double display = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 1000.0;
    bool pending = true;
    // The probe reads the variable by reference, so setting pending to false later changes its
    // answer without installing a new one.
    editor->useInputPendingProbe([&] { return pending; });
    std::vector<bool> drew;
    for (int tick = 1; tick <= 6; ++tick)
    {
        {
            ScopedTreeLock lock(*editor);
            // A different x on every tick, from 21 to 26, makes sure that there is something to
            // draw. A tick without a frame was then dropped because of the input, not for lack of
            // change.
            editor->rootView().childAt(0)->setBounds({static_cast<float>(20 + tick), 10, 60, 40});
        }
        // The editor's clock and the display time both advance by 0.1 s per tick, so neither frame
        // pacing nor a repeated timestamp can explain a missing frame.
        editor->skipAhead(second / 10);
        const int before = gpu->renderCalls.load();
        editor->vblankTick(display + tick * 0.1);
        drew.push_back(gpu->renderCalls.load() > before);
    }
    EXPECT_EQ(drew, (std::vector<bool>{true, false, true, false, true, false}));
    pending = false;
    editor->skipAhead(second / 10);
    const int before = gpu->renderCalls.load();
    // The tree is not changed before this tick. What it draws is the move left over from the
    // dropped sixth tick, so a dropped frame is only delayed.
    editor->vblankTick(display + 0.7);
    EXPECT_GT(gpu->renderCalls.load(), before);
    editor->beginTeardown();
    window->removeChildComponent(editor.get());
}

TEST(RenderLanesFromTheEnvironment, TwentyLanesAskedForGiveEight)
{
    // The threadsafe style runs the statement in a freshly started process, so lanes taken by
    // other tests do not count and the variable does not leak into them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The setting of 20 is held to 8 lanes. Nine users get lanes 0 to 7 and then a lane already in
    // use, so the highest number is 7, and the exit code carries it back to the test.
    EXPECT_EXIT(
        {
            setenv("ZVUI_SHARED_RENDER_LANES", "20", 1);
            int highest = 0;
            for (int editor = 0; editor < 9; ++editor)
                highest = std::max(highest, acquireRenderLane());
            std::exit(highest);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace zvui::jucehost
