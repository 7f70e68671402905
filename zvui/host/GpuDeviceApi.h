#pragma once

#include "zvui/render/PersistentShaderCache.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zvui::gpu
{

// What the GPU back end needs of the platform's graphics interfaces (a device, its command queue and fence,
// a swap chain on a native child window, and the GPU drawing library's context), each call answering the
// platform's 32-bit result code. The device support and the surface logic are written against these
// interfaces; a platform supplies them, and tests script them.
using NativeCode = int32_t;

namespace codes
{
constexpr NativeCode ok = 0;
constexpr NativeCode fail = static_cast<NativeCode>(0x80004005u);
constexpr NativeCode outOfMemory = static_cast<NativeCode>(0x8007000Eu);
constexpr NativeCode notFound = static_cast<NativeCode>(0x887A0002u);
constexpr NativeCode deviceRemoved = static_cast<NativeCode>(0x887A0005u);
constexpr NativeCode deviceHung = static_cast<NativeCode>(0x887A0006u);
constexpr NativeCode deviceReset = static_cast<NativeCode>(0x887A0007u);
} // namespace codes

constexpr bool failed(NativeCode code)
{
    return code < 0;
}

enum class WaitResult : uint8_t
{
    Signalled = 0,
    TimedOut = 1,
    Failed = 2, // the wait itself failed; its code says why
};

struct AdapterInfo
{
    std::u16string description; // as the platform reports it, possibly with a NUL and padding after the text
    uint32_t luidHigh = 0;
    uint32_t luidLow = 0;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subsystemId = 0;
    uint32_t revision = 0;
    uint64_t driverVersion = 0; // four 16-bit parts, highest first; 0 when unknown
    bool software = false;
};

class Queue
{
  public:
    virtual ~Queue() = default;
};

class Fence
{
  public:
    virtual ~Fence() = default;
    virtual uint64_t completedValue() = 0;
    // The queue sets the fence to `value` once the work submitted before has finished.
    virtual NativeCode signal(Queue& queue, uint64_t value) = 0;
    // Waits at most `milliseconds` for the completed value to reach `value`.
    virtual WaitResult waitFor(uint64_t value, int64_t milliseconds, NativeCode& code) = 0;
};

class Device
{
  public:
    virtual ~Device() = default;
    // ok while the device works; the reason once it was removed, hung or reset.
    virtual NativeCode removedReason() = 0;
    // The queue kept with the device for every user in the process (null when none is kept).
    virtual std::shared_ptr<Queue> keptQueue() = 0;
    // Keeps (or, with null, forgets) the device's queue; a failing code keeps nothing.
    virtual NativeCode keepQueue(std::shared_ptr<Queue> queue) = 0;
    virtual NativeCode createQueue(std::shared_ptr<Queue>& queue) = 0;
    virtual NativeCode createFence(std::unique_ptr<Fence>& fence) = 0;
};

class Adapter
{
  public:
    virtual ~Adapter() = default;
    virtual NativeCode describe(AdapterInfo& info) = 0;
    // Whether a device of the needed feature level can be made on it (nothing is kept).
    virtual NativeCode testDevice() = 0;
    virtual NativeCode createDevice(std::shared_ptr<Device>& device) = 0;
};

// A GPU image the drawing library renders into: the retained content surface or a wrapped back buffer. Its
// pixels are premultiplied BGRA rows, top down, reachable while the surface lives.
class Surface
{
  public:
    virtual ~Surface() = default;
    virtual uint8_t* pixels() = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual std::size_t rowBytes() const = 0;
    // Clears this surface to transparent black and draws the source's image at (0, 0); false when no image
    // of the source could be taken.
    virtual bool drawImageOf(Surface& source) = 0;
};

// The GPU drawing library's context on one device.
class Context
{
  public:
    virtual ~Context() = default;
    virtual bool isAbandoned() const = 0;
    virtual void abandon() = 0;
    virtual std::unique_ptr<Surface> makeRenderTarget(int32_t width, int32_t height) = 0;
    // Flushes the work recorded so far (for presentation, when a back buffer is named) and submits it,
    // waiting for the GPU when asked; false when the submit failed.
    virtual bool flushAndSubmit(Surface* presented, bool waitForGpu) = 0;
    virtual void freeGpuResources() = 0;
};

class SwapChain
{
  public:
    virtual ~SwapChain() = default;
    virtual NativeCode setMaximumFrameLatency(uint32_t frames) = 0;
    // The frame latency waitable object; null when there is none.
    virtual void* waitableObject() = 0;
    // Waits at most `milliseconds` (0: only tests) for the waitable object.
    virtual WaitResult waitForWaitable(int64_t milliseconds, NativeCode& code) = 0;
    virtual uint32_t currentBackBufferIndex() = 0;
    // Takes back buffer `index` and wraps it for drawing; ok with a null surface when the library refuses it.
    virtual NativeCode backBuffer(uint32_t index, Context& context, std::unique_ptr<Surface>& surface) = 0;
    virtual NativeCode resizeBuffers(int32_t width, int32_t height) = 0;
    virtual NativeCode present() = 0;
};

class Factory
{
  public:
    virtual ~Factory() = default;
    // codes::notFound past the last adapter.
    virtual NativeCode enumerateAdapter(uint32_t index, std::shared_ptr<Adapter>& adapter) = 0;
    // A flip-model swap chain of two buffers on the window, tied to the window without its Alt+Enter.
    virtual NativeCode createSwapChain(Queue& queue, void* window, int32_t width, int32_t height,
                                       std::unique_ptr<SwapChain>& swapChain) = 0;
};

// The shader compile errors the drawing library reports, counted for the whole process.
class ShaderErrorCounter
{
  public:
    virtual ~ShaderErrorCounter() = default;
    virtual void compileError() = 0;
    virtual uint32_t count() const = 0;
};

enum class CompilerProbe : uint8_t
{
    Usable = 0,
    Unusable = 1,
    OutOfMemory = 2,
};

// The process's graphics facilities.
class Platform
{
  public:
    virtual ~Platform() = default;
    virtual NativeCode createFactory(std::shared_ptr<Factory>& factory) = 0;
    // The drawing library's context on the device and queue, with the persistent shader cache (may be null)
    // and the shader error handler; null when none can be made.
    virtual std::unique_ptr<Context> makeContext(Adapter& adapter, Device& device, Queue& queue,
                                                 std::shared_ptr<detail::PersistentShaderCache> cache,
                                                 ShaderErrorCounter& errors) = 0;
    // Compiles the probe pixel shader once.
    virtual CompilerProbe compileProbe() = 0;
    // The process found the shader compiler by itself instead of loading the system's copy.
    virtual bool hostShaderCompiler() = 0;
    virtual bool isWindow(void* window) = 0;
    virtual bool windowOfThisThread(void* window) = 0;
    // Delivers messages sent to this thread by other threads, waiting at most `milliseconds` for one.
    virtual void deliverSentMessages(int milliseconds) = 0;
};

} // namespace zvui::gpu
