/*
 * Checks how RendererController chooses between a GPU and a raster back end, maps their errors to
 * results, and schedules attempts to get the GPU back. A scripted GPU back end returns whatever
 * error a test sets, while the raster side fills real pixels that can be read back. Time is passed
 * in as a number, so the recovery schedule is stepped through exactly and without waiting. Most
 * tests size the surface first, then attach a window, then render or tick, and compare the whole
 * result, including which back end answered.
 */
#include "zvui/host/RasterBackend.h"
#include "zvui/host/RendererController.h"

#include "support/FakeBackends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zvui
{
namespace
{

using testing::FakeGpuBackend;
using testing::PixelFillPainter;
using testing::SolidView;

// Times here are in nanoseconds, so 250 * ms is a quarter of a second.
constexpr int64_t ms = 1'000'000;
// Not a real window: it just has to be non-null, because a null handle is refused by attach().
void* const window = reinterpret_cast<void*>(0x1000);

// The default result means success with no back-end error. Comparing with it checks every compared
// field, not just the error code.
RenderResult ok()
{
    return {};
}

// A controller over a scripted GPU and a raster back end that really fills pixels.
struct Rig
{
    // The raw pointers are taken before the moves, because the controller then owns the GPU and
    // raster back ends and the raster back end owns the painter. They stay usable for as long as
    // the controller keeps those objects.
    explicit Rig(RenderPreference preference = RenderPreference::Automatic)
    {
        auto gpuBackend = std::make_unique<FakeGpuBackend>();
        auto painterOwned = std::make_unique<PixelFillPainter>();
        gpu = gpuBackend.get();
        painter = painterOwned.get();
        auto rasterBackend = std::make_unique<RasterBackend>(std::move(painterOwned));
        raster = rasterBackend.get();
        controller =
            std::make_unique<RendererController>(std::move(gpuBackend), std::move(rasterBackend), preference);
        root.setBounds({0, 0, 40, 20});
        // The box covers x 10 to 19 and y 5 to 9 at scale 1, so pixel (12, 7) lies inside it and
        // (2, 2) outside.
        root.emplaceChild<SolidView>(Colour(0xFF0000FFu)).setBounds({10, 5, 10, 5}); // opaque red
    }

    // Marks the whole root as dirty, so a successful call repaints everything.
    RenderResult frame(int64_t now = 0)
    {
        const Rect everything{0, 0, 40, 20};
        return controller->renderFrame(root, std::span<const Rect>(&everything, 1), now);
    }

    FakeGpuBackend* gpu = nullptr;
    PixelFillPainter* painter = nullptr;
    RasterBackend* raster = nullptr;
    std::unique_ptr<RendererController> controller;
    View root;
};

// Builds the value byte by byte with the first byte lowest, so it does not depend on the machine's
// byte order. Rows are stepped by rowBytes, which may be more than 4 * width. There is no bounds
// check: x and y must lie inside the view.
uint32_t pixelAt(const PixelView& view, int x, int y)
{
    const uint8_t* p = view.pixels + static_cast<std::size_t>(y) * view.rowBytes + 4u * x;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(RendererController, TheGpuStandInFallsBackToACpuFrameWhosePixelsCanBeRead)
{
    View root;
    root.setBounds({0, 0, 8, 4});
    root.emplaceChild<SolidView>(Colour(0xFF00FF00u)).setBounds({2, 1, 2, 2}); // opaque green
    std::unique_ptr<RendererController> made = makeRendererController({}, RenderPreference::Automatic);
    RendererController& controller = *made;
    // The size is given in logical units: 8 x 4 at scale 2 makes the 16 x 8 pixels checked below.
    EXPECT_EQ(controller.resize({8, 4}, 2.0f, 0), ok());
    // No GPU on this machine: the attach falls back at once and recovery starts.
    EXPECT_EQ(controller.attach(window, 0), ok());
    EXPECT_EQ(controller.activeBackend(), RenderBackendKind::Raster);
    // The attach itself answered ok(), because falling back is not an error for the caller. The
    // cause has to be read here.
    EXPECT_EQ(controller.lastBackendError(), RenderBackendError::Unavailable);
    EXPECT_EQ(controller.recoveryState(), RecoveryState::Waiting);
    EXPECT_EQ(controller.adapterName(), "cpu-raster");
    const Rect dirty{0, 0, 8, 4};
    EXPECT_EQ(controller.renderFrame(root, std::span<const Rect>(&dirty, 1), 0), ok());
    EXPECT_EQ(controller.present(0), ok());
    const PixelView pixels = controller.rasterPixels();
    ASSERT_TRUE(pixels.isUsable());
    EXPECT_EQ(pixels.width, 16);
    EXPECT_EQ(pixels.height, 8);
    EXPECT_EQ(pixels.frameCount, 1u);
    // Drawn for real at the backing scale: the box covers pixels 4..7 x 2..5.
    EXPECT_EQ(pixelAt(pixels, 5, 3), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(pixels, 4, 2), 0xFF00FF00u);
    // Pixels 3 and 8 are the direct neighbours of the box's left and right edges, so a shift or
    // scaling error of one pixel would show.
    EXPECT_EQ(pixelAt(pixels, 3, 3), 0u);
    EXPECT_EQ(pixelAt(pixels, 8, 3), 0u);
}

TEST(RendererController, CpuFrameDrawsTheTreeIntoTheDirtyAreaOnly)
{
    Rig rig(RenderPreference::RasterOnly);
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    // With RasterOnly the attach must not touch the GPU back end at all.
    EXPECT_EQ(rig.gpu->attachCalls, 0);
    ASSERT_EQ(rig.frame(), ok());
    PixelView pixels = rig.controller->rasterPixels();
    ASSERT_TRUE(pixels.isUsable());
    EXPECT_EQ(pixelAt(pixels, 12, 7), 0xFFFF0000u); // BGRA bytes of opaque red read as ARGB
    EXPECT_EQ(pixelAt(pixels, 2, 2), 0u);

    // A later frame whose dirty area misses the red box clears only that area.
    const Rect corner{0, 0, 5, 5};
    ASSERT_EQ(rig.controller->renderFrame(rig.root, std::span<const Rect>(&corner, 1), 0), ok());
    // The view is fetched again because frameCount belongs to the view returned for the earlier
    // frame.
    pixels = rig.controller->rasterPixels();
    EXPECT_EQ(pixelAt(pixels, 12, 7), 0xFFFF0000u);
    EXPECT_EQ(pixels.frameCount, 2u);
}

// There is no attach in this test: with RasterOnly a resize is enough to render.
TEST(RendererController, DirtyListsThatDrawNothingOrAreInvalid)
{
    Rig rig(RenderPreference::RasterOnly);
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    const Rect outside{100, 100, 5, 5};
    // An area fully outside the surface is a success with nothing to do: no frame is counted and
    // the painter is not asked for a context.
    EXPECT_EQ(rig.controller->renderFrame(rig.root, std::span<const Rect>(&outside, 1), 0), ok());
    EXPECT_EQ(rig.raster->framesDrawn(), 0u);
    EXPECT_EQ(rig.painter->contexts, 0);

    // The two squares share the area from (5, 5) to (10, 10). Their bounding box runs from (0, 0)
    // to (15, 15), so one context serves both.
    const Rect overlapping[] = {{0, 0, 10, 10}, {5, 5, 10, 10}};
    EXPECT_EQ(rig.controller->renderFrame(rig.root, overlapping, 0), ok());
    EXPECT_EQ(rig.painter->contexts, 1); // drawn once, as the bounding box

    const Rect broken{std::nanf(""), 0, 5, 5};
    EXPECT_EQ(rig.controller->renderFrame(rig.root, std::span<const Rect>(&broken, 1), 0),
              (RenderResult{RendererError::InvalidDirtyRegion, RenderBackendKind::Raster,
                            RenderBackendError::InvalidDirtyRegion}));
    // Bad input from the caller is not a back-end failure, so it must not switch the active back
    // end.
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
}

TEST(RendererController, PaintFailuresAndMissingTypefacesAreAnswers)
{
    Rig rig(RenderPreference::RasterOnly);
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.frame(), ok());
    rig.painter->failFinish = true;
    EXPECT_EQ(rig.frame(), (RenderResult{RendererError::PaintFailure, RenderBackendKind::Raster,
                                         RenderBackendError::PaintFailure}));
    // One failed frame leaves the CPU drawing: the next frame paints again, no resize needed.
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
    rig.painter->failFinish = false;
    EXPECT_EQ(rig.frame(), ok());
    EXPECT_EQ(pixelAt(rig.controller->rasterPixels(), 12, 7), 0xFFFF0000u);
    rig.painter->typefaces = false;
    // A missing typeface is reported as NotReady rather than PaintFailure, and the precise cause
    // stays in the third field.
    EXPECT_EQ(rig.frame(), (RenderResult{RendererError::NotReady, RenderBackendKind::Raster,
                                         RenderBackendError::TypefaceFailure}));
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
}

TEST(RendererController, ResizeLimits)
{
    struct Case
    {
        Size size;
        float scale;
        RendererError expected;
    };
    // Zero, negative or NaN sides are InvalidSize, but 0.5 is a valid size that comes to less than
    // one pixel, so it fails on the backing size. 8192 x 8192, or 67,108,864 pixels, is accepted
    // and one more column is refused. 100 x 50 at 2.5 gives 250 x 125.
    const Case cases[] = {
        {{0, 0}, 1.0f, RendererError::InvalidSize},
        {{-1, 10}, 1.0f, RendererError::InvalidSize},
        {{std::nanf(""), 10}, 1.0f, RendererError::InvalidSize},
        {{10, 10}, 0.0f, RendererError::InvalidScale},
        {{10, 10}, std::numeric_limits<float>::infinity(), RendererError::InvalidScale},
        {{16385, 1}, 1.0f, RendererError::BackingSizeOutOfRange},
        {{0.5f, 10}, 1.0f, RendererError::BackingSizeOutOfRange},
        {{8193, 8192}, 1.0f, RendererError::BackingSizeOutOfRange},
        {{8192, 8192}, 1.0f, RendererError::None},
        {{100, 50}, 2.5f, RendererError::None},
    };
    for (const Case& c : cases)
    {
        // GpuRequired keeps the raster from allocating the large surfaces.
        Rig rig(RenderPreference::GpuRequired);
        EXPECT_EQ(rig.controller->resize(c.size, c.scale, 0).error, c.expected)
            << c.size.width << " x " << c.size.height << " @ " << c.scale;
    }
}

TEST(RendererController, LostDeviceDuringRenderDrawsTheSameFrameOnTheCpu)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    ASSERT_EQ(rig.controller->activeBackend(), RenderBackendKind::Gpu);
    EXPECT_EQ(rig.controller->adapterName(), "Test Adapter");
    // The loss shows up in the middle of rendering, when the frame can still be drawn by the
    // raster back end, so the caller sees plain success.
    rig.gpu->renderAnswer = RenderBackendError::DeviceLost;
    EXPECT_EQ(rig.frame(5 * ms), ok());
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
    EXPECT_EQ(rig.raster->framesDrawn(), 1u);
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Waiting);
    // The first retry comes 250 ms after the loss, counted from the time given to the frame: 5 +
    // 250 = 255.
    EXPECT_EQ(rig.controller->nextRecoveryTime(), 255 * ms);
    // The name of the lost adapter is kept although the raster back end is now active.
    EXPECT_EQ(rig.controller->lastGpuAdapter(), "Test Adapter");
}

TEST(RendererController, LostDeviceDuringPresentDropsTheFrame)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    ASSERT_EQ(rig.frame(), ok());
    rig.gpu->presentAnswer = RenderBackendError::DeviceLost;
    // At this point the frame was already rendered by the GPU, so the loss is reported as
    // FrameDropped instead of being hidden. The result names the GPU as the one that failed, while
    // the active back end is already the raster one.
    EXPECT_EQ(rig.controller->present(0), (RenderResult{RendererError::FrameDropped, RenderBackendKind::Gpu,
                                                        RenderBackendError::DeviceLost}));
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
}

TEST(RendererController, GpuRequiredNeverFallsBack)
{
    Rig rig(RenderPreference::GpuRequired);
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    rig.gpu->renderAnswer = RenderBackendError::DeviceLost;
    EXPECT_EQ(rig.frame(), (RenderResult{RendererError::GpuUnavailable, RenderBackendKind::Gpu,
                                         RenderBackendError::DeviceLost}));
    // With no fallback allowed, a lost device leaves no active back end. No recovery is scheduled
    // either, so even a tick ten seconds later does nothing.
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::None);
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Idle);
    EXPECT_EQ(rig.controller->recoveryTick(10'000 * ms), RecoveryStep::None);
}

TEST(RendererController, NonFatalGpuErrorsArePassedUpMapped)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    // These errors do not mean the device is gone. They are translated for the caller, and the GPU
    // stays active without a fallback.
    rig.gpu->renderAnswer = RenderBackendError::TypefaceFailure;
    EXPECT_EQ(rig.frame(), (RenderResult{RendererError::NotReady, RenderBackendKind::Gpu,
                                         RenderBackendError::TypefaceFailure}));
    rig.gpu->renderAnswer = RenderBackendError::FramePending;
    EXPECT_EQ(rig.frame().error, RendererError::FramePending);
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Gpu);
}

TEST(RendererController, RecoveryRetriesOnAGrowingScheduleAndRestores)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    rig.gpu->attachAnswer = RenderBackendError::DeviceLost;
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    ASSERT_EQ(rig.controller->recoveryState(), RecoveryState::Waiting);
    int64_t now = 250 * ms;
    // One nanosecond before the deadline no attempt is made; the tick exactly on it counts as due.
    EXPECT_EQ(rig.controller->recoveryTick(now - 1), RecoveryStep::Waiting);
    // Attempts fall at 250, 1250, 5250 and 15250 ms, and the next would be at 25250. The repeated
    // 10000 shows that the gap stops growing.
    const int64_t gaps[] = {1000, 4000, 10000, 10000};
    for (const int64_t gap : gaps)
    {
        EXPECT_EQ(rig.controller->recoveryTick(now), RecoveryStep::RetryScheduled);
        EXPECT_EQ(rig.controller->nextRecoveryTime(), now + gap * ms);
        EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
        now += gap * ms;
    }
    // Four failed ticks make four attempts; the failed attach at the start is not counted.
    EXPECT_EQ(rig.controller->recoveryAttempts(), 4u);

    // Being shown resets the schedule to its short first delay. Here now is 25250 ms, so the next
    // attempt moves to 25500 ms, and that is the one that succeeds.
    rig.controller->noteShown(now);
    EXPECT_EQ(rig.controller->recoveryAttempts(), 0u);
    EXPECT_EQ(rig.controller->nextRecoveryTime(), now + 250 * ms);

    rig.gpu->attachAnswer = RenderBackendError::None;
    EXPECT_EQ(rig.controller->recoveryTick(now + 250 * ms), RecoveryStep::Restored);
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Gpu);
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Idle);
    EXPECT_EQ(rig.controller->recoveryTick(now + 10'000 * ms), RecoveryStep::None);
}

TEST(RendererController, RecoveryWaitsWhileSuspendedAndEndsOnAnUnusableShaderCompiler)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    rig.gpu->attachAnswer = RenderBackendError::NotReady;
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    rig.controller->setSuspended(true);
    // The retry was due at 250 ms, yet a suspended controller does not try. After resuming, a tick
    // with the same time goes ahead.
    EXPECT_EQ(rig.controller->recoveryTick(1000 * ms), RecoveryStep::Waiting);
    EXPECT_EQ(rig.frame().error, RendererError::Suspended);
    rig.controller->setSuspended(false);
    // Trying again cannot help against this error, so the attempt ends recovery instead of
    // scheduling another.
    rig.gpu->attachAnswer = RenderBackendError::ShaderCompilerUnusable;
    EXPECT_EQ(rig.controller->recoveryTick(1000 * ms), RecoveryStep::Exhausted);
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Exhausted);
    // Exhausted: a new window goes straight to the CPU.
    const int attachesBefore = rig.gpu->attachCalls;
    EXPECT_EQ(rig.controller->attach(reinterpret_cast<void*>(0x2000), 2000 * ms), ok());
    EXPECT_EQ(rig.gpu->attachCalls, attachesBefore);
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
}

TEST(RendererController, AShaderCompilerFailureAtTheFirstAttachExhaustsAtOnce)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    rig.gpu->attachAnswer = RenderBackendError::ShaderCompilerUnusable;
    EXPECT_EQ(rig.controller->attach(window, 0), ok());
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Exhausted);
    // The Exhausted step is returned by the tick that ends recovery. Here the attach ended it, so
    // a later tick has nothing to report.
    EXPECT_EQ(rig.controller->recoveryTick(100'000 * ms), RecoveryStep::None);
}

TEST(RendererController, SurfaceUnavailableCountsAsAFallbackAndEndsRecovery)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    // For a caller that has no window surface to offer. The error field says None because the
    // raster back end takes over, but the cause is still handed back, so this result is not equal
    // to ok().
    EXPECT_EQ(rig.controller->surfaceUnavailable(RenderBackendError::InvalidNativeSurface),
              (RenderResult{RendererError::None, RenderBackendKind::Raster,
                            RenderBackendError::InvalidNativeSurface}));
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Exhausted);
    EXPECT_EQ(rig.controller->activeBackend(), RenderBackendKind::Raster);
}

TEST(RendererController, AttachRefusesANullWindowAndInvalidBackends)
{
    Rig rig;
    // The null handle is reported as an error, not turned into a fallback, even though Automatic
    // would allow one.
    EXPECT_EQ(rig.controller->attach(nullptr, 0),
              (RenderResult{RendererError::InvalidNativeSurface, RenderBackendKind::Gpu,
                            RenderBackendError::InvalidNativeSurface}));
    // Automatic needs a raster back end to fall back to, so without one both calls are refused,
    // although a GPU back end is present.
    RendererController noRaster(std::make_unique<FakeGpuBackend>(), nullptr, RenderPreference::Automatic);
    EXPECT_EQ(noRaster.attach(window, 0).error, RendererError::InvalidConfiguration);
    EXPECT_EQ(noRaster.resize({10, 10}, 1.0f, 0).error, RendererError::InvalidConfiguration);
}

TEST(RendererController, AnotherWindowWhileWaitingRestartsTheSchedule)
{
    Rig rig;
    ASSERT_EQ(rig.controller->resize({40, 20}, 1.0f, 0), ok());
    rig.gpu->attachAnswer = RenderBackendError::DeviceLost;
    ASSERT_EQ(rig.controller->attach(window, 0), ok());
    // This failed retry sets one attempt and moves the next to 1250 ms, which gives the new window
    // something to reset.
    ASSERT_EQ(rig.controller->recoveryTick(250 * ms), RecoveryStep::RetryScheduled);
    EXPECT_EQ(rig.controller->attach(reinterpret_cast<void*>(0x2000), 300 * ms), ok());
    EXPECT_EQ(rig.controller->recoveryAttempts(), 0u);
    // The new attach at 300 ms fails as well and starts over with the first delay: 300 + 250 =
    // 550.
    EXPECT_EQ(rig.controller->nextRecoveryTime(), 550 * ms);
    // Detaching keeps recovery waiting instead of ending it. The deadline of 550 ms is long past
    // at the tick below, but without a window there is nothing to attach to.
    rig.controller->detach();
    EXPECT_EQ(rig.controller->recoveryState(), RecoveryState::Waiting);
    EXPECT_EQ(rig.controller->recoveryTick(10'000 * ms), RecoveryStep::Waiting); // no surface now
}

} // namespace
} // namespace zvui
