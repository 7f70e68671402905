#pragma once

#include "zvui/host/GpuDeviceApi.h"
#include "zvui/host/RenderTypes.h"
#include "zvui/render/ShaderCacheLocation.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace zvui::gpu
{

constexpr int renderLaneCount = 8;

// The back-end error for a failing platform code: DeviceLost for a removed, hung or reset device, otherwise
// the error the failing step names.
RenderBackendError errorForCode(NativeCode code, RenderBackendError otherwise);

// The adapter's text in UTF-8 (up to its first NUL, at most 128 units; empty when it is empty or not valid
// UTF-16), with " [hlsl-compiler=host]" when the process uses its own compiler and " [shader-errors=N]" when
// shader compiles failed.
std::string adapterDescription(const AdapterInfo* adapter, bool hostCompiler, uint32_t shaderErrors);
// "luid=0x%08lx:0x%08lx vendor=0x%04x device=0x%04x"; empty without an adapter.
std::string adapterLuidText(const AdapterInfo* adapter);

// Counts the drawing library's shader compile errors; stops at the largest count.
class SaturatingErrorCounter final : public ShaderErrorCounter
{
  public:
    void compileError() override;
    uint32_t count() const override { return errors.load(); }

  private:
    std::atomic<uint32_t> errors{0};
};

// One device, its queue and the drawing library's context, shared by the surfaces of one render lane.
struct SharedGraphics
{
    std::shared_ptr<Factory> factory;
    std::shared_ptr<Adapter> adapter;
    AdapterInfo adapterInfo;
    std::shared_ptr<Device> device;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<detail::PersistentShaderCache> shaderCache;
    std::shared_ptr<Context> context;
    bool lost = false;

    // A lost context is abandoned first, so that its objects are not handed back to a dead device.
    ~SharedGraphics();
};

// What device set-up hands its caller.
struct DeviceSet
{
    std::shared_ptr<Factory> factory;
    std::shared_ptr<Adapter> adapter;
    AdapterInfo adapterInfo;
    std::shared_ptr<Device> device;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Context> context;
};

// The process-wide device facilities: the render lanes' locks and shared graphics, the one command queue per
// device, the shader compiler's probe and the shader error count. The process keeps one; tests make their
// own around a scripted platform.
class DeviceSupport
{
  public:
    explicit DeviceSupport(std::shared_ptr<Platform> platform,
                           detail::ShaderCacheSwitch cacheSwitch = detail::processShaderCacheSwitch());
    DeviceSupport(const DeviceSupport&) = delete;
    DeviceSupport& operator=(const DeviceSupport&) = delete;

    // The process's facilities over the platform of this build.
    static DeviceSupport& process();

    Platform& platform() { return *platformInterface; }
    ShaderErrorCounter& shaderErrors() { return errorCounter; }

    // The lane's lock (lane clamped to 0..7). Taking it keeps delivering messages sent to this thread, so a
    // window's thread never deadlocks against a thread inside a platform call that messages that window.
    std::recursive_mutex& laneMutex(int lane);
    std::unique_lock<std::recursive_mutex> lockLane(int lane);
    // Held under the lane's lock; never keeps the graphics alive.
    std::weak_ptr<SharedGraphics>& sharedGraphicsForLane(int lane);

    // Probed once per process and remembered, except an out-of-memory answer, which is probed again.
    CompilerProbe probeShaderCompiler();

    // The device's one direct queue for the whole process: kept with the device, made on first need.
    NativeCode sharedCommandQueue(Device& device, std::shared_ptr<Queue>& queue);
    void dropSharedCommandQueue(Device& device);

    // The first hardware adapter that can make a device, its device and queue and the drawing library's
    // context; opens a shader cache for the adapter when `shaderCache` is null. On failure the native code is
    // set and the error answered.
    RenderBackendError createDevice(DeviceSet& set, std::shared_ptr<detail::PersistentShaderCache>& shaderCache,
                                    NativeCode& nativeCode);

  private:
    std::shared_ptr<Platform> platformInterface;
    detail::ShaderCacheSwitch cacheSwitch;
    std::array<std::recursive_mutex, renderLaneCount> laneMutexes;
    std::array<std::weak_ptr<SharedGraphics>, renderLaneCount> laneGraphics;
    SaturatingErrorCounter errorCounter;
    std::shared_mutex probeMutex;
    std::optional<CompilerProbe> probeAnswer;
    std::mutex queueMutex;
};

// The platform of this build: a machine without a usable GPU device, whose factory offers no adapter.
std::shared_ptr<Platform> standInPlatform();

} // namespace zvui::gpu
