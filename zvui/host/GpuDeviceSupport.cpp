/*
 * Finds a hardware adapter and builds the chain of factory, adapter, device, queue, shader cache
 * and drawing context that a surface needs, or reports which kind of error stopped it. Surfaces on
 * one lane find each other's graphics through a weak slot guarded by that lane's lock, while the
 * command queue is kept with the device under a lock of its own. The platform defined here offers
 * no adapter, so with it the set-up ends at the adapter search. Helpers turn adapter data into
 * text and platform codes into back-end errors.
 */
#include "zvui/host/GpuDeviceSupport.h"

#include "zvui/render/ShaderCacheFormat.h"
#include "zvui/render/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <limits>
#include <thread>

namespace zvui::gpu
{

namespace
{
constexpr std::size_t adapterTextUnits = 128;

// Out-of-range lanes share the nearest valid one: -1 uses lane 0 and 9 uses lane 7.
std::size_t laneIndex(int lane)
{
    return static_cast<std::size_t>(std::clamp(lane, 0, renderLaneCount - 1));
}

// Strict: an unpaired surrogate makes the whole text unusable.
std::optional<std::string> utf8Of(std::u16string_view units)
{
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // Joins a surrogate pair and steps over its second half. For 0xD83D 0xDE00 this is
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUtf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                 (static_cast<char32_t>(units[++i]) - 0xDC00));
        }
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        else
            appendUtf8(text, unit);
    }
    return text;
}

// No GPU here: the factory has no adapter, so device set-up answers Unavailable and the CPU draws.
class StandInFactory final : public Factory
{
  public:
    NativeCode enumerateAdapter(uint32_t, std::shared_ptr<Adapter>&) override { return codes::notFound; }
    NativeCode createSwapChain(Queue&, void*, int32_t, int32_t, std::unique_ptr<SwapChain>&) override
    {
        return codes::fail;
    }
};

class StandInPlatform final : public Platform
{
  public:
    NativeCode createFactory(std::shared_ptr<Factory>& factory) override
    {
        factory = std::make_shared<StandInFactory>();
        return codes::ok;
    }
    std::unique_ptr<Context> makeContext(Adapter&, Device&, Queue&,
                                         std::shared_ptr<detail::PersistentShaderCache>,
                                         ShaderErrorCounter&) override
    {
        return nullptr;
    }
    // Answering Usable lets a surface get past the compiler check, so that attaching fails with
    // Unavailable from the adapter search and not with a compiler error.
    CompilerProbe compileProbe() override { return CompilerProbe::Usable; }
    bool hostShaderCompiler() override { return false; }
    bool isWindow(void* window) override { return window != nullptr; }
    bool windowOfThisThread(void*) override { return true; }
    // No window messages travel between threads here: waiting is all there is to do.
    void deliverSentMessages(int milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};
} // namespace

RenderBackendError errorForCode(NativeCode code, RenderBackendError otherwise)
{
    if (code == codes::deviceRemoved || code == codes::deviceHung || code == codes::deviceReset)
        return RenderBackendError::DeviceLost;
    return otherwise;
}

std::string adapterDescription(const AdapterInfo* adapter, bool hostCompiler, uint32_t shaderErrors)
{
    std::string text;
    if (adapter != nullptr)
    {
        std::u16string_view units(adapter->description);
        // Without a NUL, find answers the largest size, so the 128-unit limit wins; substr then
        // stops at the real end of a shorter text.
        units = units.substr(0, std::min(units.find(u'\0'), adapterTextUnits));
        if (const std::optional<std::string> converted = utf8Of(units))
            text = *converted;
    }
    if (hostCompiler)
        text += " [hlsl-compiler=host]";
    if (shaderErrors != 0)
        text += " [shader-errors=" + std::to_string(shaderErrors) + "]";
    return text;
}

std::string adapterLuidText(const AdapterInfo* adapter)
{
    if (adapter == nullptr)
        return {};
    // The widths in the format are minimums, so an id above 0xFFFF prints up to 8 digits. The
    // longest result is 62 characters, which fits.
    char text[96];
    std::snprintf(text, sizeof text, "luid=0x%08lx:0x%08lx vendor=0x%04x device=0x%04x",
                  static_cast<unsigned long>(adapter->luidHigh), static_cast<unsigned long>(adapter->luidLow),
                  static_cast<unsigned>(adapter->vendorId), static_cast<unsigned>(adapter->deviceId));
    return text;
}

void SaturatingErrorCounter::compileError()
{
    // A failed exchange reloads `seen`, so the limit is tested again against the newest count.
    // Without that limit the count would wrap to 0 and the shader error note would vanish from the
    // adapter text.
    uint32_t seen = errors.load();
    while (seen != std::numeric_limits<uint32_t>::max() && !errors.compare_exchange_weak(seen, seen + 1))
    {
    }
}

SharedGraphics::~SharedGraphics()
{
    if (lost && context)
        context->abandon();
    // Users go before what they use: the context before its queue and device, and the factory
    // last.
    context.reset();
    shaderCache.reset();
    queue.reset();
    device.reset();
    adapter.reset();
    factory.reset();
}

DeviceSupport::DeviceSupport(std::shared_ptr<Platform> platform, detail::ShaderCacheSwitch shaderCacheSwitch)
    : platformInterface(std::move(platform)), cacheSwitch(shaderCacheSwitch)
{
}

DeviceSupport& DeviceSupport::process()
{
    // Built on the first call; the language makes that happen once even when several threads call
    // together.
    static DeviceSupport support(standInPlatform());
    return support;
}

std::recursive_mutex& DeviceSupport::laneMutex(int lane)
{
    return laneMutexes[laneIndex(lane)];
}

std::unique_lock<std::recursive_mutex> DeviceSupport::lockLane(int lane)
{
    // Blocking on the mutex would stop this thread from answering messages, and the lock's holder
    // may be waiting for such an answer. So it only tries the lock, delivers messages for up to 1
    // ms, and tries again until it succeeds. The mutex is recursive, so a thread that already
    // holds the lane gets it at once.
    std::unique_lock<std::recursive_mutex> guard(laneMutex(lane), std::try_to_lock);
    while (!guard.owns_lock())
    {
        platformInterface->deliverSentMessages(1);
        guard.try_lock();
    }
    return guard;
}

std::weak_ptr<SharedGraphics>& DeviceSupport::sharedGraphicsForLane(int lane)
{
    return laneGraphics[laneIndex(lane)];
}

CompilerProbe DeviceSupport::probeShaderCompiler()
{
    // Held through the compile, so threads that ask at the same time wait for one answer instead
    // of each compiling the probe.
    std::unique_lock guard(probeMutex);
    if (probeAnswer)
        return *probeAnswer;
    const CompilerProbe answer = platformInterface->compileProbe();
    if (answer != CompilerProbe::OutOfMemory)
        probeAnswer = answer;
    return answer;
}

NativeCode DeviceSupport::sharedCommandQueue(Device& device, std::shared_ptr<Queue>& queue)
{
    // Looking up, making and keeping the queue happen under one lock; otherwise two lanes on the
    // same device could each make a queue and replace the other's. With a removed device the old
    // queue is forgotten and a new one is made.
    std::lock_guard guard(queueMutex);
    if (device.removedReason() != codes::ok)
        device.keepQueue(nullptr);
    else if (std::shared_ptr<Queue> kept = device.keptQueue())
    {
        queue = std::move(kept);
        return codes::ok;
    }
    std::shared_ptr<Queue> made;
    const NativeCode code = device.createQueue(made);
    if (failed(code))
        return code;
    // A removed device keeps nothing: its next user makes a queue for the new device.
    if (device.removedReason() == codes::ok)
        device.keepQueue(made);
    queue = std::move(made);
    return codes::ok;
}

void DeviceSupport::dropSharedCommandQueue(Device& device)
{
    std::lock_guard guard(queueMutex);
    if (device.keptQueue())
        device.keepQueue(nullptr);
}

RenderBackendError DeviceSupport::createDevice(DeviceSet& set,
                                               std::shared_ptr<detail::PersistentShaderCache>& shaderCache,
                                               NativeCode& nativeCode)
{
    // Records the code and maps it. Callers pass codes::fail when a call reported success but
    // delivered no object, so the failure still has a code.
    const auto failWith = [&](NativeCode code, RenderBackendError otherwise)
    {
        nativeCode = code;
        return errorForCode(code, otherwise);
    };
    // Everything is gathered here and moved to `set` only at the end, so a failure leaves the
    // caller's set untouched and releases the partial objects.
    DeviceSet made;
    if (const NativeCode code = platformInterface->createFactory(made.factory); failed(code) || !made.factory)
        return failWith(failed(code) ? code : codes::fail, RenderBackendError::Unavailable);

    for (uint32_t index = 0; index < std::numeric_limits<uint32_t>::max(); ++index)
    {
        std::shared_ptr<Adapter> adapter;
        const NativeCode code = made.factory->enumerateAdapter(index, adapter);
        if (code == codes::notFound)
            break;
        // An adapter that cannot be read, is software or fails the device test is skipped without
        // recording its code; the search goes on with the next index.
        AdapterInfo info;
        if (failed(code) || !adapter || failed(adapter->describe(info)) || info.software ||
            failed(adapter->testDevice()))
            continue;
        made.adapter = std::move(adapter);
        made.adapterInfo = std::move(info);
        break;
    }
    // Only failing calls leave a native code; finding no adapter, queue or context is not one.
    if (!made.adapter)
        return RenderBackendError::Unavailable;

    if (const NativeCode code = made.adapter->createDevice(made.device); failed(code) || !made.device)
        return failWith(failed(code) ? code : codes::fail, RenderBackendError::Unavailable);
    // The process may still hold a removed device for this adapter: make it once more.
    if (made.device->removedReason() != codes::ok)
    {
        // The kept queue and this reference are let go before asking again, since they could keep
        // the removed device alive and bring it back. A second removed device is reported as lost,
        // with no further try.
        dropSharedCommandQueue(*made.device);
        made.device.reset();
        if (const NativeCode code = made.adapter->createDevice(made.device); failed(code) || !made.device)
            return failWith(failed(code) ? code : codes::fail, RenderBackendError::Unavailable);
        if (const NativeCode reason = made.device->removedReason(); reason != codes::ok)
        {
            nativeCode = reason;
            return RenderBackendError::DeviceLost;
        }
    }

    if (const NativeCode code = sharedCommandQueue(*made.device, made.queue); failed(code))
        return failWith(code, RenderBackendError::Unavailable);
    if (!made.queue)
        return RenderBackendError::Unavailable;

    // A cache passed in by the caller is used again as it is. A new one is keyed by the adapter's
    // ids and driver version, so a driver update does not pick up the old entries.
    if (!shaderCache)
    {
        const AdapterInfo& info = made.adapterInfo;
        shaderCache = detail::openShaderCache(
            "d3d12",
            detail::direct3DAdapterIdentity(info.vendorId, info.deviceId, info.subsystemId, info.revision,
                                            info.driverVersion),
            cacheSwitch);
    }
    made.context =
        platformInterface->makeContext(*made.adapter, *made.device, *made.queue, shaderCache, errorCounter);
    if (!made.context)
        return RenderBackendError::Unavailable;
    set = std::move(made);
    return RenderBackendError::None;
}

std::shared_ptr<Platform> standInPlatform()
{
    static const std::shared_ptr<Platform> platform = std::make_shared<StandInPlatform>();
    return platform;
}

} // namespace zvui::gpu
