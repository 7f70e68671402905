#include "zvui/host/RasterBackend.h"
#include "zvui/host/SkiaEditorComponent.h"
#include "zvui/host/tests/support/FakeBackends.h"

#include "testing/MessageLoop.h"

#include <gtest/gtest.h>

// Last: Xlib's names clash with the framework's.
#include "testing/XErrors.h"

#include <cstdlib>

namespace zvui::jucehost
{
namespace
{

using nurvo::testing::runMessagesUntil;

// A window on a real X server: skipped where there is no display.
class EditorWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        NURVO_NEED_X_SERVER();
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void runMessages(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

TEST_F(EditorWindowTest, OnTheDesktopItTakesTheKeyboardFocusAndPaintsItsBackground)
{
    EditorConfig config;
    config.designWidth = 200;
    config.designHeight = 100;
    config.background = 0xFF302010u; // framework colour 0xFF102030
    {
        SkiaEditorComponent editor(config);
        editor.setVisible(true);
        editor.addToDesktop(0);
        ASSERT_NE(editor.getPeer(), nullptr);
        // The focus comes once the window shows; another test's window may take it meanwhile, so it is
        // asked for again until it holds.
        EXPECT_TRUE(runMessagesUntil(
            [&]
            {
                if (!editor.hasKeyboardFocus(false))
                    editor.takeKeyboardFocus();
                return editor.hasKeyboardFocus(false);
            }));

        const juce::Image snapshot = editor.createComponentSnapshot(editor.getLocalBounds());
        EXPECT_EQ(snapshot.getPixelAt(50, 50).getARGB(), 0xFF102030u);

        editor.beginTeardown();
        editor.removeFromDesktop();
    }
    runMessages(50);
}

// Reaches the attachment state the framework drives.
class WatchedEditor : public SkiaEditorComponent
{
  public:
    explicit WatchedEditor(EditorConfig config,
                           std::unique_ptr<RendererController> controller =
                               makeRendererController({}, RenderPreference::Automatic))
        : SkiaEditorComponent(std::move(config), std::move(controller), {})
    {
    }
    using SkiaEditorComponent::appliedSurfaceClip;
    using SkiaEditorComponent::attachedTarget;
    using SkiaEditorComponent::hasSurface;
    using SkiaEditorComponent::isAttached;
    using SkiaEditorComponent::lastCpuFrame;
    using SkiaEditorComponent::rendererController;
};

EditorConfig windowConfig()
{
    EditorConfig config;
    config.designWidth = 200;
    config.designHeight = 100;
    config.nativeSize = true;
    config.background = 0xFF302010u;
    return config;
}

TEST_F(EditorWindowTest, AShownEditorAttachesToItsWindowAndDrawsItsTreeThroughTheFramePump)
{
    {
        juce::Component window;
        window.setSize(400, 300);
        window.setVisible(true);
        window.addToDesktop(0);
        WatchedEditor editor(windowConfig());
        editor.rootView().emplaceChild<testing::SolidView>(Colour(0xFFFF0000u)).setBounds({20, 10, 60, 40});
        bool firstFrame = false;
        editor.onFirstFramePresented = [&] { firstFrame = true; };
        editor.setVisible(true);
        window.addAndMakeVisible(editor);
        runMessagesUntil([&] { return firstFrame; });
        ASSERT_NE(editor.getPeer(), nullptr);
        EXPECT_TRUE(editor.isAttached());
        // There is no GPU here: the surface is the peer's window and the CPU draws.
        EXPECT_EQ(editor.attachedTarget(), editor.getPeer()->getNativeHandle());
        EXPECT_TRUE(firstFrame);
        ASSERT_TRUE(editor.lastCpuFrame().isValid());
        EXPECT_EQ(editor.lastCpuFrame().getPixelAt(30, 20).getARGB(), 0xFF0000FFu);
        const juce::Image snapshot = editor.createComponentSnapshot(editor.getLocalBounds());
        EXPECT_EQ(snapshot.getPixelAt(30, 20).getARGB(), 0xFF0000FFu);
        EXPECT_NE(editor.diagnosticsReport().find("|backend=Raster|preference=Automatic|"), std::string::npos);
        EXPECT_NE(editor.diagnosticsReport().find("|logical_width=200.000|logical_height=100.000|"),
                  std::string::npos);

        // The renderer follows the size.
        editor.setSize(300, 120);
        runMessagesUntil([&] { return editor.lastCpuFrame().getWidth() == 300; });
        EXPECT_NE(editor.diagnosticsReport().find("|logical_width=300.000|logical_height=120.000|"),
                  std::string::npos);
        EXPECT_EQ(editor.lastCpuFrame().getWidth(), 300);

        if (const char* shot = std::getenv("ZVUI_WINDOW_TEST_PAUSE_MS"))
            runMessages(std::atoi(shot));

        // Without a peer it detaches.
        window.removeChildComponent(&editor);
        runMessagesUntil([&] { return !editor.isAttached(); });
        EXPECT_FALSE(editor.isAttached());
        EXPECT_FALSE(editor.hasSurface());
        EXPECT_NE(editor.diagnosticsReport().find("|backend=None|"), std::string::npos);
        editor.beginTeardown();
    }
    runMessages(50);
}

TEST_F(EditorWindowTest, MovingIntoAnotherWindowAttachesThereAndRasterOnlyUsesThePeerWindow)
{
    juce::Component first;
    juce::Component second;
    for (juce::Component* window : {&first, &second})
    {
        window->setSize(300, 200);
        window->setVisible(true);
        window->addToDesktop(0);
    }
    {
        WatchedEditor editor(windowConfig());
        editor.setVisible(true);
        first.addAndMakeVisible(editor);
        runMessagesUntil([&] { return editor.isAttached(); });
        ASSERT_TRUE(editor.isAttached());
        EXPECT_EQ(editor.attachedTarget(), first.getPeer()->getNativeHandle());

        second.addAndMakeVisible(editor);
        runMessagesUntil(
            [&] {
                return editor.isAttached() && editor.attachedTarget() == second.getPeer()->getNativeHandle();
            });
        ASSERT_TRUE(editor.isAttached());
        EXPECT_EQ(editor.attachedTarget(), second.getPeer()->getNativeHandle());
        EXPECT_TRUE(editor.hasSurface());

        editor.setRenderPreference(RenderPreference::RasterOnly);
        runMessagesUntil([&] { return editor.isAttached() && !editor.hasSurface(); });
        EXPECT_TRUE(editor.isAttached());
        EXPECT_FALSE(editor.hasSurface());
        EXPECT_EQ(editor.attachedTarget(), second.getPeer()->getNativeHandle());
        // The same preference again changes nothing.
        editor.setRenderPreference(RenderPreference::RasterOnly);
        EXPECT_TRUE(editor.isAttached());

        // A width of 0 keeps the attachment.
        editor.setSize(0, 100);
        runMessages(20);
        EXPECT_TRUE(editor.isAttached());
        editor.beginTeardown();
        second.removeChildComponent(&editor);
    }
    runMessages(50);
}

TEST_F(EditorWindowTest, TheSurfaceClipFollowsThePartOfTheEditorThatCanBeSeen)
{
    juce::Component window;
    window.setSize(300, 200);
    window.setVisible(true);
    window.addToDesktop(0);
    juce::Component viewport;
    viewport.setBounds(0, 0, 250, 200);
    window.addAndMakeVisible(viewport);
    {
        EditorConfig config = windowConfig();
        config.clipSurface = true;
        WatchedEditor editor(config);
        editor.setVisible(true);
        viewport.addAndMakeVisible(editor);
        editor.setTopLeftPosition(100, 0); // 150 of its 200 units inside the parent
        runMessagesUntil([&] { return editor.isAttached() && editor.appliedSurfaceClip().clipped; });
        ASSERT_TRUE(editor.isAttached());
        const float scale = static_cast<float>(window.getPeer()->getPlatformScaleFactor());
        const SurfaceClip clip = editor.appliedSurfaceClip();
        EXPECT_TRUE(clip.clipped);
        EXPECT_EQ(clip.left, 0);
        EXPECT_EQ(clip.right, static_cast<int32_t>(std::lround(150 * scale)));

        editor.setTopLeftPosition(0, 0);
        runMessagesUntil([&] { return !editor.appliedSurfaceClip().clipped; });
        EXPECT_FALSE(editor.appliedSurfaceClip().clipped);
        editor.beginTeardown();
        viewport.removeChildComponent(&editor);
    }
    runMessages(50);
}

TEST_F(EditorWindowTest, HiddenEditorsAreSuspendedUnlessTheyRenderWhileHidden)
{
    juce::Component window;
    window.setSize(200, 100);
    window.setVisible(true);
    window.addToDesktop(0);
    for (const bool renderWhileHidden : {false, true})
    {
        SCOPED_TRACE(renderWhileHidden ? "render while hidden" : "plain");
        EditorConfig config = windowConfig();
        config.renderWhileHidden = renderWhileHidden;
        WatchedEditor editor(config);
        editor.setVisible(true);
        window.addAndMakeVisible(editor);
        runMessagesUntil([&] { return editor.isAttached(); });
        ASSERT_TRUE(editor.isAttached());
        EXPECT_FALSE(editor.rendererController().isSuspended());
        editor.setVisible(false);
        if (!renderWhileHidden)
            runMessagesUntil([&] { return editor.rendererController().isSuspended(); });
        else
            runMessages(20);
        EXPECT_EQ(editor.rendererController().isSuspended(), !renderWhileHidden);
        editor.setVisible(true);
        runMessagesUntil([&] { return !editor.rendererController().isSuspended(); });
        EXPECT_FALSE(editor.rendererController().isSuspended());
        editor.beginTeardown();
        window.removeChildComponent(&editor);
    }
    runMessages(50);
}

TEST_F(EditorWindowTest, RepaintsOfAWindowTheGpuSurfaceCoversAreDroppedUntilItNoLongerCoversIt)
{
    juce::Component window;
    window.setSize(200, 100);
    window.setVisible(true);
    window.addToDesktop(0);
    {
        auto gpuOwned = std::make_unique<testing::FakeGpuBackend>();
        testing::FakeGpuBackend* gpu = gpuOwned.get();
        auto controller = std::make_unique<RendererController>(
            std::move(gpuOwned), std::make_unique<RasterBackend>(std::make_unique<testing::PixelFillPainter>()),
            RenderPreference::Automatic);
        WatchedEditor editor(windowConfig(), std::move(controller));
        editor.setVisible(true);
        window.addAndMakeVisible(editor);
        runMessagesUntil([&] { return editor.isAttached(); });
        ASSERT_TRUE(editor.isAttached());
        EXPECT_EQ(editor.rendererController().activeBackend(), RenderBackendKind::Gpu);
        EXPECT_TRUE(editor.isCoveredBySurface(window));
        auto* gate = dynamic_cast<CoveredRepaintGate*>(window.getCachedComponentImage());
        ASSERT_NE(gate, nullptr);
        EXPECT_FALSE(gate->invalidateAll());

        // Half the window uncovered: the repaint goes through and the gate is taken away.
        editor.setSize(100, 100);
        EXPECT_FALSE(editor.isCoveredBySurface(window));
        EXPECT_EQ(window.getCachedComponentImage(), nullptr);

        // Covering again, then the GPU is lost: the CPU draws and the gate goes.
        editor.setSize(200, 100);
        ASSERT_NE(window.getCachedComponentImage(), nullptr);
        gpu->presentAnswer = RenderBackendError::DeviceLost;
        editor.rootView().repaint();
        runMessagesUntil([&] { return editor.rendererController().activeBackend() == RenderBackendKind::Raster; });
        EXPECT_EQ(editor.rendererController().activeBackend(), RenderBackendKind::Raster);
        EXPECT_EQ(window.getCachedComponentImage(), nullptr);
        editor.beginTeardown();
        window.removeChildComponent(&editor);
    }
    runMessages(50);
}

} // namespace
} // namespace zvui::jucehost
