/*
 * Gathers one editor's rendering statistics and turns them into a single line of text. The setters
 * overwrite the current state, recordError and noteRecovery add to counters, and frame times go
 * into a ring that keeps the latest 512. Taking a snapshot copies the stored fields and works out
 * the percentiles and counts at that moment; the report is then written from that copy alone.
 */
#include "zvui/host/RenderDiagnostics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace zvui
{

namespace
{
// Atomic because the records of different editors share it, while each record is guarded only by
// its own host's locks.
std::atomic<int32_t> liveRecords{0};

// Keeps a text value from breaking the line or its fields.
std::string sanitised(std::string text)
{
    // The value a|b becomes a_b. An equals sign is left as it is, so only the first one in a field
    // ends the key.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '|'; }, '_');
    return text;
}
} // namespace

RenderDiagnostics::RenderDiagnostics(std::string product, std::string version)
{
    fields.product = std::move(product);
    fields.version = std::move(version);
    // Copying is deleted, so each increment here is matched by one decrement in the destructor.
    liveRecords.fetch_add(1);
}

RenderDiagnostics::~RenderDiagnostics()
{
    liveRecords.fetch_sub(1);
}

int32_t RenderDiagnostics::liveEditors()
{
    return liveRecords.load();
}

void RenderDiagnostics::setBackend(uint8_t kind, uint8_t preference, std::string adapter)
{
    fields.backend = kind;
    fields.preference = preference;
    fields.adapter = std::move(adapter);
}

void RenderDiagnostics::recordFrameTime(uint64_t microseconds)
{
    ring[nextIndex] = microseconds;
    ++recorded;
    // The mask wraps the index only because ringSize is a power of two: after 511 comes 512 & 511,
    // which is 0. From then on the oldest time is overwritten.
    nextIndex = (nextIndex + 1) & (ringSize - 1);
}

void RenderDiagnostics::setSurface(Size logical, float scale)
{
    fields.logical = logical;
    fields.backingScale = scale;
}

void RenderDiagnostics::setAdapterIdentity(std::string adapterId, std::string lastGpuAdapter,
                                           int64_t nativeCode, bool recoveryWaiting,
                                           uint64_t recoveryAttempts)
{
    fields.adapterId = std::move(adapterId);
    fields.lastGpuAdapter = std::move(lastGpuAdapter);
    fields.nativeCode = nativeCode;
    fields.recoveryWaiting = recoveryWaiting;
    fields.recoveryAttempts = recoveryAttempts;
}

void RenderDiagnostics::noteRecovery(uint8_t step)
{
    // Other steps change nothing here.
    if (step == static_cast<uint8_t>(RecoveryStep::Restored))
        ++fields.recoveries;
    else if (step == static_cast<uint8_t>(RecoveryStep::Exhausted))
        fields.recoveryExhausted = true;
}

void RenderDiagnostics::recordError(const RenderResult& result)
{
    const auto raster = static_cast<uint8_t>(RenderBackendKind::Raster);
    // Must run before the back end is overwritten below, since a fallback is a move from another
    // kind to raster with an error detail. Further raster errors find raster already stored and do
    // not count again.
    if (fields.backend != raster && result.backend == RenderBackendKind::Raster &&
        result.detail != RenderBackendError::None)
    {
        ++fields.fallbacks;
        fields.fallbackReason = std::string(rendererErrorName(static_cast<uint8_t>(result.error))) + ": " +
                                std::string(backendErrorName(static_cast<uint8_t>(result.detail)));
    }
    // Counted apart from the fallback, so a device loss that ends on raster raises both counters.
    if (result.detail == RenderBackendError::DeviceLost)
        ++fields.deviceLosses;
    // A result without a back end leaves the last known one in place.
    if (result.backend != RenderBackendKind::None)
        fields.backend = static_cast<uint8_t>(result.backend);
}

float RenderDiagnostics::percentile(double p) const
{
    const uint64_t count = std::min<uint64_t>(recorded, ringSize);
    if (count == 0 || !std::isfinite(p))
        return 0.0f;
    // Ranks start at 1. With 10 samples, a p of 50 gives rank 5, and 95 gives 9.5, rounded up to
    // rank 10, the largest sample.
    uint64_t rank = 1;
    // Handled apart from the formula, because a huge p would give a product too large to convert
    // to an integer.
    if (p >= 100.0)
        rank = count;
    else if (p > 0.0)
        rank = static_cast<uint64_t>(std::ceil(static_cast<double>(count) * p / 100.0));
    rank = std::clamp<uint64_t>(rank, 1, count);
    // Until the ring is full it is filled from index 0, so the first count entries are the valid
    // ones. Sorting works on a copy because the ring's order decides which time is overwritten
    // next.
    std::vector<uint64_t> samples(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(count));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(rank - 1), samples.end());
    return static_cast<float>(static_cast<double>(samples[rank - 1]) / 1000.0);
}

RenderDiagnostics::Snapshot RenderDiagnostics::snapshot() const
{
    Snapshot copy = fields;
    copy.frameP50Ms = percentile(50.0);
    copy.frameP95Ms = percentile(95.0);
    copy.frameCount = recorded;
    copy.liveEditors = liveEditors();
    return copy;
}

std::string RenderDiagnostics::formatReport(const Snapshot& s)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point and leaves out digit grouping, whatever global
    // locale the host has set.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(3) << std::boolalpha;
    out << "product=" << sanitised(s.product) << "|version=" << sanitised(s.version)
        << "|backend=" << backendKindName(s.backend) << "|preference=" << preferenceName(s.preference)
        << "|adapter=" << sanitised(s.adapter) << "|fallbacks=" << s.fallbacks
        << "|device_losses=" << s.deviceLosses << "|recoveries=" << s.recoveries
        << "|recovery_exhausted=" << s.recoveryExhausted << "|fallback_reason=" << sanitised(s.fallbackReason)
        << "|frame_count=" << s.frameCount << "|frame_p50_ms=" << s.frameP50Ms
        << "|frame_p95_ms=" << s.frameP95Ms << "|logical_width=" << s.logical.width
        << "|logical_height=" << s.logical.height << "|backing_scale=" << s.backingScale
        << "|live_editors=" << s.liveEditors << "|adapter_id=" << sanitised(s.adapterId)
        << "|last_gpu_adapter=" << sanitised(s.lastGpuAdapter) << "|native_code=0x";
    // Writes the low 32 bits as eight hex digits: 5 becomes 00000005 and -1 becomes ffffffff. Base
    // and fill are put back because they would otherwise carry over to the numbers that follow.
    out << std::hex << std::nouppercase << std::setw(8) << std::setfill('0')
        << static_cast<uint32_t>(static_cast<uint64_t>(s.nativeCode) & 0xFFFFFFFFu) << std::dec
        << std::setfill(' ');
    out << "|recovery_waiting=" << s.recoveryWaiting << "|recovery_attempts=" << s.recoveryAttempts;
    return out.str();
}

} // namespace zvui
