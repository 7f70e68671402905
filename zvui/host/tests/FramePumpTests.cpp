#include "zvui/host/InputMapping.h"
#include "zvui/host/RasterBackend.h"
#include "zvui/host/SkiaEditorComponent.h"
#include "zvui/host/SkiaFramePainter.h"
#include "zvui/render/TextRenderingMode.h"
#include "zvui/host/tests/support/FakeBackends.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zvui::jucehost
{
namespace
{

using testing::FakeGpuBackend;
using testing::PixelFillPainter;
using testing::SolidView;

// Frames handed to the editor as the scheduler would, on a controller attached and sized by hand; the GPU
// back end is a fake that counts what reaches it.
class PumpEditor : public SkiaEditorComponent
{
  public:
    PumpEditor(EditorConfig config, std::unique_ptr<RendererController> controller)
        : SkiaEditorComponent(std::move(config), std::move(controller), {})
    {
        std::lock_guard guard(treeLock());
        static int window = 0;
        rendererController().setSuspended(false);
        rendererController().attach(&window, 0);
        rendererController().resize({this->config().designWidth, this->config().designHeight}, 1.0f, 0);
    }

    void frame(std::span<const Rect> dirty)
    {
        std::lock_guard guard(treeLock());
        onFrame({}, dirty);
    }
    void frameEverything()
    {
        const Rect all{0, 0, config().designWidth, config().designHeight};
        frame(std::span<const Rect>(&all, 1));
    }
    std::vector<Rect> pendingDirty() { return {frameScheduler().dirtyRects().begin(), frameScheduler().dirtyRects().end()}; }
    RendererController& controllerInUse() { return rendererController(); }
    using SkiaEditorComponent::lastCpuFrame;
};

// Fills its bounds; told to, it leaves one save open for a frame, which fails that frame.
class UnbalancedOnceView : public View
{
  public:
    Colour fill{0xFF0000FFu};
    bool leaveSaveOpen = false;
    void paint(PaintContext& context) override
    {
        context.fillRect(localBounds(), fill);
        if (leaveSaveOpen)
        {
            leaveSaveOpen = false;
            context.save();
        }
    }
};

class FramePumpTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The switch would override the config for the whole process.
        if (std::getenv("ZVUI_SKIP_UNCHANGED") != nullptr)
            GTEST_SKIP() << "ZVUI_SKIP_UNCHANGED is set in the environment";
    }

    std::unique_ptr<PumpEditor> makeEditor(bool skipUnchanged)
    {
        EditorConfig config;
        config.designWidth = 40;
        config.designHeight = 20;
        config.skipUnchanged = skipUnchanged;
        auto gpuOwned = std::make_unique<FakeGpuBackend>();
        gpu = gpuOwned.get();
        auto controller = std::make_unique<RendererController>(
            std::move(gpuOwned), std::make_unique<RasterBackend>(std::make_unique<PixelFillPainter>()),
            RenderPreference::Automatic);
        return std::make_unique<PumpEditor>(config, std::move(controller));
    }

    juce::ScopedJuceInitialiser_GUI framework;
    FakeGpuBackend* gpu = nullptr;
};

TEST_F(FramePumpTest, AnUnchangedPictureIsNotRenderedTwice)
{
    auto editor = makeEditor(true);
    ASSERT_EQ(editor->controllerInUse().activeBackend(), RenderBackendKind::Gpu);
    int presented = 0;
    editor->onFramePresented = [&](std::chrono::steady_clock::time_point) { ++presented; };
    auto& view = editor->rootView().emplaceChild<SolidView>(Colour(0xFF0000FFu));
    view.setBounds({0, 0, 10, 10});

    // The first frame reports the back end, which starts a new surface generation.
    editor->frameEverything();
    gpu->renderCalls = 0;
    presented = 0;
    editor->frameEverything();
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls, 1);
    EXPECT_EQ(presented, 1);

    view.setBounds({5, 0, 10, 10});
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls, 2);

    // A frame that failed to present is never the reference: the same picture renders again.
    gpu->presentAnswer = RenderBackendError::FramePending;
    view.setBounds({6, 0, 10, 10});
    editor->frameEverything();
    gpu->presentAnswer = RenderBackendError::None;
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls, 4);

    // Nothing dirty: nothing at all.
    view.setBounds({7, 0, 10, 10});
    editor->frame({});
    EXPECT_EQ(gpu->renderCalls, 4);
}

TEST_F(FramePumpTest, WithoutSkippingEveryFrameRenders)
{
    auto editor = makeEditor(false);
    editor->frameEverything();
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls, 2);
}

TEST_F(FramePumpTest, ADroppedFrameAsksForAFullRepaintAndTheCpuTakesOver)
{
    auto editor = makeEditor(true);
    editor->rootView().emplaceChild<SolidView>(Colour(0xFFFF0000u)).setBounds({10, 5, 10, 5}); // blue
    gpu->presentAnswer = RenderBackendError::DeviceLost;
    bool firstFrame = false;
    editor->onFirstFramePresented = [&] { firstFrame = true; };
    editor->frameEverything();
    EXPECT_FALSE(firstFrame);
    EXPECT_EQ(editor->controllerInUse().activeBackend(), RenderBackendKind::Raster);
    const std::vector<Rect> dirty = editor->pendingDirty();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], (Rect{0, 0, 40, 20}));
    EXPECT_NE(editor->diagnosticsReport().find("|backend=Raster|"), std::string::npos);

    // The next frame draws on the CPU and the editor shows it.
    editor->frameEverything();
    EXPECT_TRUE(firstFrame);
    juce::Image shown(juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g(shown);
        editor->paint(g);
    }
    EXPECT_EQ(shown.getPixelAt(12, 7).getARGB(), 0xFF0000FFu);
}

TEST_F(FramePumpTest, AFrameThatFailsToPaintKeepsTheLastGoodPictureAndIsTriedAgain)
{
    EditorConfig config;
    config.designWidth = 40;
    config.designHeight = 20;
    auto editor = std::make_unique<PumpEditor>(
        config, std::make_unique<RendererController>(std::make_unique<FakeGpuBackend>(),
                                                     std::make_unique<RasterBackend>(makeSkiaFramePainter({})),
                                                     RenderPreference::RasterOnly));
    auto& view = editor->rootView().emplaceChild<UnbalancedOnceView>();
    view.setBounds({0, 0, 40, 20});
    editor->frameEverything();
    ASSERT_TRUE(editor->lastCpuFrame().isValid());
    EXPECT_EQ(editor->lastCpuFrame().getPixelAt(5, 5).getARGB(), 0xFFFF0000u);
    const juce::Image::BitmapData first(editor->lastCpuFrame(), juce::Image::BitmapData::readOnly);
    const uint8_t* firstPixels = first.data;

    view.fill = Colour(0xFFFF0000u); // blue
    view.leaveSaveOpen = true;
    editor->frameEverything();
    EXPECT_EQ(editor->controllerInUse().activeBackend(), RenderBackendKind::Raster);
    EXPECT_EQ(editor->lastCpuFrame().getPixelAt(5, 5).getARGB(), 0xFFFF0000u) << "the last good frame stays";
    ASSERT_EQ(editor->pendingDirty().size(), 1u) << "the failed area is asked for again";
    EXPECT_EQ(editor->pendingDirty()[0], (Rect{0, 0, 40, 20}));

    editor->frameEverything();
    EXPECT_EQ(editor->lastCpuFrame().getPixelAt(5, 5).getARGB(), 0xFF0000FFu);
    const juce::Image::BitmapData again(editor->lastCpuFrame(), juce::Image::BitmapData::readOnly);
    EXPECT_EQ(again.data, firstPixels) << "a frame of the same size reuses the image";

    // A copy held elsewhere is never written over.
    const juce::Image held = editor->lastCpuFrame();
    view.fill = Colour(0xFF00FF00u);
    view.repaint();
    editor->frameEverything();
    EXPECT_EQ(held.getPixelAt(5, 5).getARGB(), 0xFF0000FFu);
    EXPECT_EQ(editor->lastCpuFrame().getPixelAt(5, 5).getARGB(), 0xFF00FF00u);
}

// Draws one line of text.
class LabelView : public View
{
  public:
    void paint(PaintContext& context) override
    {
        context.drawText("Nurvo", localBounds(), Font{}, Colour(0xFFFFFFFFu), TextOptions{});
    }
};

TEST_F(FramePumpTest, AnotherTextRenderingModeIsAnotherPicture)
{
    auto editor = makeEditor(true);
    editor->rootView().emplaceChild<LabelView>().setBounds({0, 0, 40, 20});
    editor->frameEverything();
    editor->frameEverything();
    const int rendered = gpu->renderCalls.load();
    {
        ScopedTextRenderingMode mode(1);
        editor->frameEverything();
        EXPECT_EQ(gpu->renderCalls.load(), rendered + 1);
    }
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls.load(), rendered + 2) << "and back again";
    editor->frameEverything();
    EXPECT_EQ(gpu->renderCalls.load(), rendered + 2);
}

} // namespace
} // namespace zvui::jucehost
