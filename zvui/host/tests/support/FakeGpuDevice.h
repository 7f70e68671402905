/*
 * Simulates a whole graphics platform in memory, with one script that decides the result codes and
 * gathers the counts. Control runs from the platform to its factory, then to adapters and swap
 * chains, and from an adapter to the device with its queue and fences. The objects hold the script
 * by reference and read it at the time of a call, so a test can change an answer midway, but the
 * script has to outlive them. Surfaces are byte buffers, and the swap chain remembers which of
 * them was presented last.
 */
#pragma once

#include "zvui/host/GpuDeviceApi.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace zvui::testing
{

// A scripted graphics platform: adapters, devices, queues, fences, swap chains and the drawing library's
// context, whose answers the test sets and whose calls it counts. GPU images are plain pixel buffers, so a
// test can read back what a frame drew. One script is shared by every object the platform makes.
struct GpuScript
{
    // One code per step, so an adapter can be listed and still fail when it is described or
    // tested.
    struct AdapterEntry
    {
        gpu::AdapterInfo info;
        gpu::NativeCode enumerateCode = gpu::codes::ok;
        gpu::NativeCode describeCode = gpu::codes::ok;
        gpu::NativeCode testCode = gpu::codes::ok;
    };
    std::vector<AdapterEntry> adapters;
    // These codes are read on every call. Setting one back to ok makes the next attempt succeed.
    gpu::NativeCode factoryCode = gpu::codes::ok;
    gpu::NativeCode createDeviceCode = gpu::codes::ok;
    gpu::NativeCode createQueueCode = gpu::codes::ok;
    gpu::NativeCode swapChainCode = gpu::codes::ok;
    gpu::NativeCode latencyCode = gpu::codes::ok;
    gpu::NativeCode resizeCode = gpu::codes::ok;
    gpu::NativeCode presentCode = gpu::codes::ok;
    bool contextRefused = false;
    bool submitFails = false;
    bool hostCompiler = false;
    bool windowOfThisThread = true;
    gpu::CompilerProbe probe = gpu::CompilerProbe::Usable;
    // The frame latency waitable object is signalled unless this is set.
    bool waitableBusy = false;
    // The GPU does not finish submitted work while this is set.
    bool gpuBusy = false;

    int probes = 0;
    // The made counters and presents rise only on success; a refused call leaves them as they
    // were.
    int devicesMade = 0;
    int queuesMade = 0;
    int contextsMade = 0;
    int contextsAbandoned = 0;
    int swapChainsMade = 0;
    int presents = 0;
    // Atomic, so it can be read while another thread delivers messages.
    std::atomic<int> messageDeliveries{0};
    // One entry per context made, in order. The shared pointers also keep the caches alive as long
    // as the script.
    std::vector<std::shared_ptr<detail::PersistentShaderCache>> contextCaches;

    // The device the platform hands out for an adapter until it is removed (a platform gives every caller
    // the same device object for one adapter).
    std::shared_ptr<gpu::Device> current;
    void removeDevice(gpu::NativeCode reason = gpu::codes::deviceRemoved);
};

class FakeQueue final : public gpu::Queue
{
};

class FakeDevice final : public gpu::Device
{
  public:
    explicit FakeDevice(GpuScript& owner) : script(owner) {}
    gpu::NativeCode removed = gpu::codes::ok;
    // A queue stored with the device, so that a later user of the same device can pick it up
    // instead of making another.
    std::shared_ptr<gpu::Queue> kept;

    gpu::NativeCode removedReason() override { return removed; }
    std::shared_ptr<gpu::Queue> keptQueue() override { return kept; }
    gpu::NativeCode keepQueue(std::shared_ptr<gpu::Queue> queue) override
    {
        // Replaces a queue kept earlier; the device shares ownership of the new one.
        kept = std::move(queue);
        return gpu::codes::ok;
    }
    gpu::NativeCode createQueue(std::shared_ptr<gpu::Queue>& queue) override
    {
        // On failure the output parameter is left untouched and nothing is counted.
        if (gpu::failed(script.createQueueCode))
            return script.createQueueCode;
        ++script.queuesMade;
        queue = std::make_shared<FakeQueue>();
        return gpu::codes::ok;
    }
    // Defined further down, because it creates a FakeFence, which has to be a complete type by
    // then.
    gpu::NativeCode createFence(std::unique_ptr<gpu::Fence>& fence) override;

  private:
    GpuScript& script;
};

inline void GpuScript::removeDevice(gpu::NativeCode reason)
{
    // Whoever still holds the old device reads the reason from removedReason. Dropping it from
    // current makes the next createDevice build a new one. Without a current device the call has
    // no effect.
    if (auto* device = dynamic_cast<FakeDevice*>(current.get()))
        device->removed = reason;
    current.reset();
}

class FakeFence final : public gpu::Fence
{
  public:
    explicit FakeFence(GpuScript& owner) : script(owner) {}
    uint64_t completedValue() override { return completed; }
    gpu::NativeCode signal(gpu::Queue&, uint64_t value) override
    {
        // Work completes at the moment of the signal unless the GPU is busy. A value signalled
        // while busy is not made up when the flag clears: signal 5 while busy leaves 0, and a
        // later signal of 6 then completes 5 as well.
        if (!script.gpuBusy)
            completed = value;
        return gpu::codes::ok;
    }
    gpu::WaitResult waitFor(uint64_t value, int64_t, gpu::NativeCode&) override
    {
        // Never blocks: the time limit is ignored, and an unfinished value is reported as timed
        // out at once.
        return completed >= value ? gpu::WaitResult::Signalled : gpu::WaitResult::TimedOut;
    }

  private:
    GpuScript& script;
    uint64_t completed = 0;
};

inline gpu::NativeCode FakeDevice::createFence(std::unique_ptr<gpu::Fence>& fence)
{
    fence = std::make_unique<FakeFence>(script);
    return gpu::codes::ok;
}

class FakeImage final : public gpu::Surface
{
  public:
    FakeImage(int32_t width, int32_t height)
        : w(width), h(height), bytes(static_cast<std::size_t>(width) * height * 4, 0)
    {
    }
    uint8_t* pixels() override { return bytes.data(); }
    int32_t width() const override { return w; }
    int32_t height() const override { return h; }
    std::size_t rowBytes() const override { return static_cast<std::size_t>(w) * 4; }
    bool drawImageOf(gpu::Surface& source) override
    {
        // Cleared first, so the source has to be a different image. Then the common top left part
        // is copied unscaled: from a 4 x 4 source into a 6 x 3 image go 3 rows of 16 bytes, and
        // the last 8 bytes of each row stay zero.
        std::fill(bytes.begin(), bytes.end(), 0);
        for (int32_t row = 0; row < std::min(h, source.height()); ++row)
            std::memcpy(bytes.data() + row * rowBytes(), source.pixels() + row * source.rowBytes(),
                        4u * static_cast<std::size_t>(std::min(w, source.width())));
        return true;
    }
    // The pixel as ARGB.
    uint32_t at(int x, int y) const
    {
        // The stored order is blue, green, red, alpha, so bytes 0, 0, 255, 255 give 0xFFFF0000.
        // The coordinates are not checked and must lie inside the image.
        const uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }

  private:
    int32_t w;
    int32_t h;
    std::vector<uint8_t> bytes;
};

class FakeContext final : public gpu::Context
{
  public:
    explicit FakeContext(GpuScript& owner) : script(owner) {}
    bool isAbandoned() const override { return abandoned; }
    void abandon() override
    {
        // Counted once per context, however often abandon is called.
        if (!abandoned)
            ++script.contextsAbandoned;
        abandoned = true;
    }
    std::unique_ptr<gpu::Surface> makeRenderTarget(int32_t width, int32_t height) override
    {
        return std::make_unique<FakeImage>(width, height);
    }
    // With submitFails set, every submission reports failure; otherwise the call does nothing and
    // succeeds.
    bool flushAndSubmit(gpu::Surface*, bool) override { return !script.submitFails; }
    void freeGpuResources() override {}

  private:
    GpuScript& script;
    bool abandoned = false;
};

class FakeSwapChain final : public gpu::SwapChain
{
  public:
    FakeSwapChain(GpuScript& owner, int32_t width, int32_t height) : script(owner), w(width), h(height) {}
    gpu::NativeCode setMaximumFrameLatency(uint32_t) override { return script.latencyCode; }
    // A pointer that is not null and merely marks that a waitable exists. Waiting has to go
    // through waitForWaitable.
    void* waitableObject() override { return this; }
    gpu::WaitResult waitForWaitable(int64_t, gpu::NativeCode&) override
    {
        return script.waitableBusy ? gpu::WaitResult::TimedOut : gpu::WaitResult::Signalled;
    }
    uint32_t currentBackBufferIndex() override { return index; }
    gpu::NativeCode backBuffer(uint32_t buffer, gpu::Context&, std::unique_ptr<gpu::Surface>& surface) override
    {
        // Every call makes a fresh, blank image of the current size. The caller owns it, and the
        // chain keeps only a raw pointer for present, so the surface must stay alive while it may
        // be presented or read. The buffer number has to be 0 or 1.
        auto image = std::make_unique<FakeImage>(w, h);
        images[buffer] = image.get();
        surface = std::move(image);
        return gpu::codes::ok;
    }
    gpu::NativeCode resizeBuffers(int32_t width, int32_t height) override
    {
        if (gpu::failed(script.resizeCode))
            return script.resizeCode;
        // Only the size changes here. The new images appear when the back buffers are fetched
        // again, and a failed resize keeps the old size.
        w = width;
        h = height;
        return gpu::codes::ok;
    }
    gpu::NativeCode present() override
    {
        if (gpu::failed(script.presentCode))
            return script.presentCode;
        ++script.presents;
        // The image drawn at the current index becomes the one on screen, then the index
        // alternates 0, 1, 0. A failed present returns earlier, so the index and the image on
        // screen stay.
        presented = images[index];
        index = 1 - index;
        return gpu::codes::ok;
    }

    FakeImage* images[2] = {};
    FakeImage* presented = nullptr; // the image on screen

  private:
    GpuScript& script;
    int32_t w;
    int32_t h;
    uint32_t index = 0;
};

class FakeAdapter final : public gpu::Adapter
{
  public:
    FakeAdapter(GpuScript& owner, std::size_t entry) : script(owner), index(entry) {}
    gpu::NativeCode describe(gpu::AdapterInfo& info) override
    {
        // The description is filled in even when the code reports failure.
        info = script.adapters[index].info;
        return script.adapters[index].describeCode;
    }
    gpu::NativeCode testDevice() override { return script.adapters[index].testCode; }
    gpu::NativeCode createDevice(std::shared_ptr<gpu::Device>& device) override
    {
        if (gpu::failed(script.createDeviceCode))
            return script.createDeviceCode;
        // Callers share the current device, whichever adapter they ask. Two calls leave
        // devicesMade at 1; after removeDevice the next call raises it to 2.
        if (!script.current)
        {
            ++script.devicesMade;
            script.current = std::make_shared<FakeDevice>(script);
        }
        device = script.current;
        return gpu::codes::ok;
    }

  private:
    GpuScript& script;
    // A position in the script's list rather than a copy, so later edits of the entry are seen.
    // The list must not become shorter than this.
    std::size_t index;
};

class FakeFactory final : public gpu::Factory
{
  public:
    explicit FakeFactory(GpuScript& owner) : script(owner) {}
    gpu::NativeCode enumerateAdapter(uint32_t index, std::shared_ptr<gpu::Adapter>& adapter) override
    {
        // The code that ends a caller's walk through the adapters.
        if (index >= script.adapters.size())
            return gpu::codes::notFound;
        adapter = std::make_shared<FakeAdapter>(script, index);
        // The adapter is handed over even if this code is a failure, so callers must go by the
        // code.
        return script.adapters[index].enumerateCode;
    }
    gpu::NativeCode createSwapChain(gpu::Queue&, void*, int32_t width, int32_t height,
                                    std::unique_ptr<gpu::SwapChain>& swapChain) override
    {
        if (gpu::failed(script.swapChainCode))
            return script.swapChainCode;
        ++script.swapChainsMade;
        auto made = std::make_unique<FakeSwapChain>(script, width, height);
        // The caller owns the swap chain. This raw pointer is for reading by tests and is valid
        // only while that owner keeps it.
        last = made.get();
        swapChain = std::move(made);
        return gpu::codes::ok;
    }

    FakeSwapChain* last = nullptr;

  private:
    GpuScript& script;
};

class FakeGpuPlatform final : public gpu::Platform
{
  public:
    explicit FakeGpuPlatform(GpuScript& owner) : script(owner) {}
    gpu::NativeCode createFactory(std::shared_ptr<gpu::Factory>& made) override
    {
        if (gpu::failed(script.factoryCode))
            return script.factoryCode;
        // Made on first use and then shared, so lastSwapChain finds the newest chain no matter
        // which caller asked for it.
        if (!factory)
            factory = std::make_shared<FakeFactory>(script);
        made = factory;
        return gpu::codes::ok;
    }
    std::unique_ptr<gpu::Context> makeContext(gpu::Adapter&, gpu::Device&, gpu::Queue&,
                                              std::shared_ptr<detail::PersistentShaderCache> cache,
                                              gpu::ShaderErrorCounter&) override
    {
        // Refused before anything is counted, and the cache is not recorded.
        if (script.contextRefused)
            return nullptr;
        ++script.contextsMade;
        script.contextCaches.push_back(std::move(cache));
        return std::make_unique<FakeContext>(script);
    }
    gpu::CompilerProbe compileProbe() override
    {
        ++script.probes;
        return script.probe;
    }
    bool hostShaderCompiler() override { return script.hostCompiler; }
    // Any pointer that is not null passes as a window, so tests can use the address of a variable.
    bool isWindow(void* window) override { return window != nullptr; }
    bool windowOfThisThread(void*) override { return script.windowOfThisThread; }
    void deliverSentMessages(int) override { ++script.messageDeliveries; }

    // The swap chain made last, to read the presented image.
    FakeSwapChain* lastSwapChain() const { return factory ? factory->last : nullptr; }

  private:
    GpuScript& script;
    std::shared_ptr<FakeFactory> factory;
};

// One hardware adapter named as given.
inline GpuScript::AdapterEntry hardwareAdapter(std::u16string name)
{
    // The codes keep their ok defaults. The identifiers are fixed, so two adapters made here
    // differ only in name unless the test changes them.
    GpuScript::AdapterEntry entry;
    entry.info.description = std::move(name);
    entry.info.luidHigh = 0;
    entry.info.luidLow = 0x1234;
    entry.info.vendorId = 0x10de;
    entry.info.deviceId = 0x2484;
    return entry;
}

} // namespace zvui::testing
