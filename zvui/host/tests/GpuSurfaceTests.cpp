// The GPU back end's device support and surface, driven through a scripted graphics platform.
#include "zvui/host/GpuBackend.h"
#include "zvui/host/RasterBackend.h"
#include "zvui/host/RendererController.h"
#include "zvui/host/tests/support/FakeBackends.h"
#include "zvui/host/tests/support/FakeGpuDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace zvui
{
namespace
{

using gpu::codes::deviceRemoved;
using testing::FakeGpuPlatform;
using testing::GpuScript;
using testing::hardwareAdapter;

constexpr int64_t ms = 1'000'000;
int windowHandle = 0;
void* const window = &windowHandle;

// A surface over the scripted platform, with its own device support, a pixel-filling painter and a clock
// the test moves.
struct Rig
{
    explicit Rig(std::vector<GpuScript::AdapterEntry> adapters = {hardwareAdapter(u"Test GPU")})
    {
        script.adapters = std::move(adapters);
        support = std::make_unique<gpu::DeviceSupport>(platform, detail::ShaderCacheSwitch::off);
    }

    std::unique_ptr<GpuSurface> surface()
    {
        return std::make_unique<GpuSurface>(*support, std::make_unique<testing::PixelFillPainter>(),
                                            [this] { return now; });
    }

    GpuScript script;
    std::shared_ptr<FakeGpuPlatform> platform = std::make_shared<FakeGpuPlatform>(script);
    std::unique_ptr<gpu::DeviceSupport> support;
    int64_t now = 1'000 * ms;
};

struct Tree
{
    Tree()
    {
        root.setBounds({0, 0, 40, 20});
        box = &root.emplaceChild<testing::SolidView>(Colour(0xFF0000FFu)); // opaque red
        box->setBounds({10, 5, 10, 5});
    }
    RenderBackendError frame(GpuSurface& surface, Rect dirty = {0, 0, 40, 20})
    {
        return surface.render(root, std::span<const Rect>(&dirty, 1));
    }
    View root;
    View* box = nullptr;
};

uint32_t pixelOf(const PixelCopy& copy, int x, int y)
{
    const uint8_t* p = copy.bytes.data() + static_cast<std::size_t>(y) * copy.rowBytes + 4u * x;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

TEST(GpuDeviceSupport, PlatformCodesForALostDeviceAreDeviceLost)
{
    const struct
    {
        gpu::NativeCode code;
        RenderBackendError expected;
    } cases[] = {
        {gpu::codes::deviceRemoved, RenderBackendError::DeviceLost},
        {gpu::codes::deviceHung, RenderBackendError::DeviceLost},
        {gpu::codes::deviceReset, RenderBackendError::DeviceLost},
        {static_cast<gpu::NativeCode>(0x887A0004u), RenderBackendError::SurfaceFailure},
        {static_cast<gpu::NativeCode>(0x887A0008u), RenderBackendError::SurfaceFailure},
        {gpu::codes::outOfMemory, RenderBackendError::SurfaceFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpu::errorForCode(c.code, RenderBackendError::SurfaceFailure), c.expected) << std::hex << c.code;
}

TEST(GpuDeviceSupport, AdapterTextsCarryTheirSuffixes)
{
    gpu::AdapterInfo adapter = hardwareAdapter(u"Test GPU").info;
    adapter.description += u'\0';
    adapter.description += u"padding after the text";
    EXPECT_EQ(gpu::adapterDescription(&adapter, false, 0), "Test GPU");
    EXPECT_EQ(gpu::adapterDescription(&adapter, true, 5), "Test GPU [hlsl-compiler=host] [shader-errors=5]");
    adapter.description = u"Gr\u00e4fik \U0001F600";
    EXPECT_EQ(gpu::adapterDescription(&adapter, false, 0), "Gr\xC3\xA4"
                                                           "fik \xF0\x9F\x98\x80");
    adapter.description = std::u16string(u"Bad ") + static_cast<char16_t>(0xD800) + u"x";
    EXPECT_EQ(gpu::adapterDescription(&adapter, false, 2), " [shader-errors=2]") << "unpaired surrogate";
    adapter.description = std::u16string(200, u'a');
    EXPECT_EQ(gpu::adapterDescription(&adapter, false, 0).size(), 128u);
    EXPECT_EQ(gpu::adapterLuidText(&adapter), "luid=0x00000000:0x00001234 vendor=0x10de device=0x2484");
    EXPECT_EQ(gpu::adapterLuidText(nullptr), "");

    gpu::SaturatingErrorCounter counter;
    for (int error = 0; error < 5; ++error)
        counter.compileError();
    EXPECT_EQ(counter.count(), 5u);
}

TEST(GpuDeviceSupport, DeviceSetUpSkipsSoftwareAndFailingAdaptersAndFindsNoneWithoutThem)
{
    GpuScript::AdapterEntry software = hardwareAdapter(u"Basic Render");
    software.info.software = true;
    GpuScript::AdapterEntry broken = hardwareAdapter(u"Old GPU");
    broken.testCode = gpu::codes::fail;
    Rig rig({software, broken, hardwareAdapter(u"Real GPU")});
    auto surface = rig.surface();
    EXPECT_EQ(surface->attach(window), RenderBackendError::None);
    EXPECT_EQ(surface->adapterName(), "Real GPU");
    EXPECT_EQ(surface->adapterIdentity(), "luid=0x00000000:0x00001234 vendor=0x10de device=0x2484");

    Rig onlySoftware({software});
    auto cpuOnly = onlySoftware.surface();
    EXPECT_EQ(cpuOnly->attach(window), RenderBackendError::Unavailable);
    EXPECT_EQ(cpuOnly->adapterName(), "");

    Rig removedAtOnce;
    removedAtOnce.script.createDeviceCode = deviceRemoved;
    auto lost = removedAtOnce.surface();
    EXPECT_EQ(lost->attach(window), RenderBackendError::DeviceLost);
    EXPECT_EQ(lost->nativeErrorCode(), deviceRemoved);
}

TEST(GpuDeviceSupport, AFailedCompilerProbeIsRememberedButRunningOutOfMemoryIsProbedAgain)
{
    Rig rig;
    rig.script.probe = gpu::CompilerProbe::OutOfMemory;
    EXPECT_EQ(rig.surface()->attach(window), RenderBackendError::ResourceExhausted);
    rig.script.probe = gpu::CompilerProbe::Unusable;
    EXPECT_EQ(rig.surface()->attach(window), RenderBackendError::ShaderCompilerUnusable);
    rig.script.probe = gpu::CompilerProbe::Usable;
    EXPECT_EQ(rig.surface()->attach(window), RenderBackendError::ShaderCompilerUnusable);
    EXPECT_EQ(rig.script.probes, 2);
    EXPECT_EQ(rig.script.devicesMade, 0);
}

TEST(GpuDeviceSupport, EditorsOfOneDeviceShareItsQueueUntilTheDeviceIsRemoved)
{
    Rig rig;
    auto first = rig.surface();
    auto second = rig.surface();
    ASSERT_EQ(first->attach(window), RenderBackendError::None);
    ASSERT_EQ(second->attach(window), RenderBackendError::None);
    EXPECT_EQ(first->deviceCreations(), 1u);
    EXPECT_EQ(second->deviceCreations(), 1u);
    EXPECT_EQ(rig.script.contextsMade, 2) << "own device objects each";
    EXPECT_EQ(rig.script.queuesMade, 1) << "but one queue for the device";

    // The device goes away: both surfaces find out, and the next set-up makes a device and queue anew.
    rig.script.removeDevice();
    first->detach();
    second->detach();
    EXPECT_EQ(rig.script.contextsAbandoned, 2);
    ASSERT_EQ(first->attach(window), RenderBackendError::None);
    EXPECT_EQ(rig.script.devicesMade, 2);
    EXPECT_EQ(rig.script.queuesMade, 2);
}

TEST(GpuDeviceSupport, SurfacesOfOneLaneShareGraphicsAndALostDeviceIsReplaced)
{
    Rig rig;
    auto first = rig.surface();
    auto second = rig.surface();
    auto otherLane = rig.surface();
    first->setSharedDevice(true, 3);
    second->setSharedDevice(true, 3);
    otherLane->setSharedDevice(true, 12); // clamped to lane 7
    ASSERT_EQ(first->attach(window), RenderBackendError::None);
    ASSERT_EQ(second->attach(window), RenderBackendError::None);
    ASSERT_EQ(otherLane->attach(window), RenderBackendError::None);
    EXPECT_TRUE(first->sharedModeInEffect());
    EXPECT_EQ(otherLane->laneInEffect(), 7);
    EXPECT_EQ(rig.script.contextsMade, 2) << "one context per lane";
    EXPECT_FALSE(rig.support->sharedGraphicsForLane(3).expired());

    // A request made once the device objects exist counts from the next set-up.
    first->setSharedDevice(false, 0);
    EXPECT_TRUE(first->sharedModeInEffect());

    // A lost device marks the lane's graphics lost; the next set-up on the lane builds new ones.
    Tree tree;
    ASSERT_EQ(first->resize({40, 20}, 1.0f), RenderBackendError::None);
    rig.script.removeDevice();
    EXPECT_EQ(tree.frame(*first), RenderBackendError::DeviceLost);
    ASSERT_TRUE(rig.support->sharedGraphicsForLane(3).lock()->lost);
    second->detach();
    second->setSharedDevice(true, 3);
    ASSERT_EQ(second->attach(window), RenderBackendError::None);
    EXPECT_EQ(rig.script.contextsMade, 3);
    EXPECT_FALSE(rig.support->sharedGraphicsForLane(3).lock()->lost);

    // The last users let go: the lane keeps no graphics alive.
    first.reset();
    second.reset();
    EXPECT_TRUE(rig.support->sharedGraphicsForLane(3).expired());
}

TEST(GpuDeviceSupport, ASharedLanesWorkWaitsForItsLockWhileDeliveringSentMessages)
{
    Rig rig;
    auto surface = rig.surface();
    surface->setSharedDevice(true, 2);
    ASSERT_EQ(surface->attach(window), RenderBackendError::None);
    ASSERT_EQ(surface->resize({40, 20}, 1.0f), RenderBackendError::None);
    Tree tree;

    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder(
        [&]
        {
            std::lock_guard lock(rig.support->laneMutex(2));
            held = true;
            while (!release.load())
                std::this_thread::yield();
        });
    while (!held.load())
        std::this_thread::yield();
    std::atomic<bool> rendered{false};
    std::thread renderer(
        [&]
        {
            tree.frame(*surface);
            rendered = true;
        });
    while (rig.script.messageDeliveries.load() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(rendered.load()) << "the render waits for the lane";
    release = true;
    holder.join();
    renderer.join();
    EXPECT_TRUE(surface->framePending());
}

TEST(GpuDeviceSupport, TheDeviceOpensTheShaderCacheForItsAdapter)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zvui-gpu-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    ::setenv("ZVUI_SHADER_CACHE_DIR", folder.c_str(), 1);
    {
        GpuScript script;
        script.adapters = {hardwareAdapter(u"Test GPU")};
        gpu::DeviceSupport support(std::make_shared<FakeGpuPlatform>(script), detail::ShaderCacheSwitch::on);
        GpuSurface surface(support, std::make_unique<testing::PixelFillPainter>());
        ASSERT_EQ(surface.attach(window), RenderBackendError::None);
        ASSERT_EQ(script.contextCaches.size(), 1u);
        ASSERT_NE(script.contextCaches[0], nullptr);
        EXPECT_TRUE(std::filesystem::exists(script.contextCaches[0]->folder() / "identity.txt"));
        // Later set-ups of the surface keep the cache it opened.
        surface.detach();
        ASSERT_EQ(surface.attach(window), RenderBackendError::None);
        ASSERT_EQ(script.contextCaches.size(), 2u);
        EXPECT_EQ(script.contextCaches[1], script.contextCaches[0]);
    }
    ::unsetenv("ZVUI_SHADER_CACHE_DIR");
    std::filesystem::remove_all(folder);
}

TEST(GpuSurface, TheSwapChainComesWithTheFirstSizeAndAFrameIsDrawnPresentedAndFenced)
{
    Rig rig;
    auto surface = rig.surface();
    Tree tree;
    rig.script.windowOfThisThread = false;
    EXPECT_EQ(surface->attach(window), RenderBackendError::WrongThread);
    EXPECT_EQ(rig.script.devicesMade, 0) << "nothing kept";
    rig.script.windowOfThisThread = true;
    EXPECT_EQ(surface->attach(nullptr), RenderBackendError::InvalidNativeSurface);

    ASSERT_EQ(surface->attach(window), RenderBackendError::None);
    EXPECT_EQ(rig.script.swapChainsMade, 0) << "no pixel size yet";
    EXPECT_FALSE(surface->isReady());
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::NotReady);
    ASSERT_EQ(surface->resize({40, 20}, 2.0f), RenderBackendError::None);
    EXPECT_EQ(rig.script.swapChainsMade, 1);
    EXPECT_TRUE(surface->isReady());
    EXPECT_NE(surface->frameWaitHandle(), nullptr);

    // The first frame after a size paints everything, even when only a corner is dirty.
    ASSERT_EQ(tree.frame(*surface, {0, 0, 2, 2}), RenderBackendError::None);
    EXPECT_TRUE(surface->framePending());
    EXPECT_EQ(surface->frameWaitHandle(), nullptr) << "a frame is pending";
    EXPECT_EQ(surface->resize({50, 20}, 2.0f), RenderBackendError::FramePending);
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::FramePending);
    ASSERT_EQ(surface->present(), RenderBackendError::None);
    auto* chain = rig.platform->lastSwapChain();
    ASSERT_NE(chain->presented, nullptr);
    EXPECT_EQ(chain->presented->at(25, 12), 0xFFFF0000u) << "the box, drawn at twice the size";
    EXPECT_EQ(chain->presented->at(5, 5), 0u);
    EXPECT_EQ(surface->present(), RenderBackendError::NoPendingFrame);

    // Dirty areas outside the surface draw nothing and leave nothing to present.
    EXPECT_EQ(tree.frame(*surface, {100, 100, 5, 5}), RenderBackendError::None);
    EXPECT_FALSE(surface->framePending());
    EXPECT_EQ(surface->present(), RenderBackendError::NoPendingFrame);
    const Rect broken{std::nanf(""), 0, 1, 1};
    EXPECT_EQ(surface->render(tree.root, std::span<const Rect>(&broken, 1)), RenderBackendError::InvalidDirtyRegion);

    // Later frames repaint only their dirty box of the retained content.
    tree.box->setBounds({0, 0, 5, 5});
    ASSERT_EQ(tree.frame(*surface, {0, 0, 6, 6}), RenderBackendError::None);
    ASSERT_EQ(surface->present(), RenderBackendError::None);
    EXPECT_EQ(chain->presented->at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(chain->presented->at(25, 12), 0xFFFF0000u) << "outside the box: the retained picture";

    surface->setSuspended(true);
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::Suspended);
    surface->detach();
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::NotAttached);
    EXPECT_EQ(surface->adapterName(), "");
}

TEST(GpuSurface, AWaitableObjectThatStaysBusyHoldsFramesBackForAHundredMilliseconds)
{
    Rig rig;
    auto surface = rig.surface();
    Tree tree;
    ASSERT_EQ(surface->attach(window), RenderBackendError::None);
    ASSERT_EQ(surface->resize({40, 20}, 1.0f), RenderBackendError::None);
    rig.script.waitableBusy = true;
    EXPECT_FALSE(surface->frameReady());
    EXPECT_FALSE(surface->waitForFrame(5));
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::SurfaceBusy);
    rig.now += 99 * ms;
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::SurfaceBusy);
    rig.now += 51 * ms;
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::None) << "150 ms later the frame goes ahead";
    ASSERT_EQ(surface->present(), RenderBackendError::None);

    // A back buffer the GPU still holds is waited for two seconds, then the surface has failed.
    rig.script.waitableBusy = false;
    rig.script.gpuBusy = true;
    for (int buffer = 0; buffer < 2; ++buffer) // both buffers go to the GPU, which keeps them
    {
        ASSERT_EQ(tree.frame(*surface), RenderBackendError::None);
        ASSERT_EQ(surface->present(), RenderBackendError::None);
    }
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::SurfaceBusy);
    EXPECT_FALSE(surface->waitForFrame(5));
    rig.now += 2'000 * ms;
    EXPECT_EQ(tree.frame(*surface), RenderBackendError::SurfaceFailure);
}

TEST(GpuSurface, FailuresAtPresentLeaveNoFramePending)
{
    const struct
    {
        const char* what;
        gpu::NativeCode presentCode;
        bool submitFails;
        bool removed;
        RenderBackendError expected;
    } cases[] = {
        {"device removed at present", deviceRemoved, false, false, RenderBackendError::DeviceLost},
        {"present refused", gpu::codes::fail, false, false, RenderBackendError::PresentFailure},
        {"submit refused", gpu::codes::ok, true, false, RenderBackendError::SubmissionFailure},
        {"device gone before present", gpu::codes::ok, false, true, RenderBackendError::DeviceLost},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        auto surface = rig.surface();
        Tree tree;
        ASSERT_EQ(surface->attach(window), RenderBackendError::None);
        ASSERT_EQ(surface->resize({40, 20}, 1.0f), RenderBackendError::None);
        ASSERT_EQ(tree.frame(*surface), RenderBackendError::None);
        rig.script.presentCode = c.presentCode;
        rig.script.submitFails = c.submitFails;
        if (c.removed)
            rig.script.removeDevice();
        EXPECT_EQ(surface->present(), c.expected) << c.what;
        EXPECT_FALSE(surface->framePending()) << c.what;
        EXPECT_EQ(surface->lastStatus(), c.expected) << c.what;
    }
}

TEST(GpuSurface, TheControllerDrawsOnTheGpuAndFallsBackWhenTheDeviceIsLost)
{
    Rig rig;
    auto gpuOwned = std::make_unique<GpuBackend>(*rig.support, std::make_unique<testing::PixelFillPainter>());
    GpuBackend* gpu = gpuOwned.get();
    RendererController controller(std::move(gpuOwned),
                                  std::make_unique<RasterBackend>(std::make_unique<testing::PixelFillPainter>()),
                                  RenderPreference::Automatic);
    Tree tree;
    ASSERT_TRUE(controller.resize({40, 20}, 1.0f, 0).ok());
    ASSERT_TRUE(controller.attach(window, 0).ok());
    EXPECT_EQ(controller.activeBackend(), RenderBackendKind::Gpu);
    EXPECT_EQ(controller.adapterName(), "Test GPU");
    const Rect all{0, 0, 40, 20};
    ASSERT_TRUE(controller.renderFrame(tree.root, std::span<const Rect>(&all, 1), 0).ok());
    ASSERT_TRUE(controller.present(0).ok());
    EXPECT_EQ(pixelOf(gpu->readPixels(), 12, 7), 0xFFFF0000u);

    rig.script.removeDevice();
    EXPECT_EQ(controller.renderFrame(tree.root, std::span<const Rect>(&all, 1), 0).ok(), true)
        << "the same frame is drawn on the CPU";
    EXPECT_EQ(controller.activeBackend(), RenderBackendKind::Raster);
    EXPECT_EQ(controller.lastBackendError(), RenderBackendError::DeviceLost);
    EXPECT_EQ(controller.nativeErrorCode(), deviceRemoved);
    EXPECT_EQ(controller.lastGpuAdapter(), "Test GPU");

    // The GPU comes back at the recovery attempt, on a new device.
    EXPECT_EQ(controller.recoveryTick(300 * ms), RecoveryStep::Restored);
    EXPECT_EQ(controller.activeBackend(), RenderBackendKind::Gpu);
    EXPECT_EQ(rig.script.devicesMade, 2);
}

} // namespace
} // namespace zvui
