#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/host/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>

namespace zvui
{

// What one editor's renderer did: back end, fallbacks, device losses, recoveries, adapter and frame times,
// reported as one "|"-separated key=value line for support requests and tools. No lock: the host calls it
// under its own locks. The live-editor count is process-wide.
class RenderDiagnostics
{
  public:
    static constexpr std::size_t ringSize = 512;

    struct Snapshot
    {
        std::string product;
        std::string version;
        std::string adapter;
        uint8_t backend = 0;
        uint8_t preference = 0;
        uint32_t fallbacks = 0;
        uint32_t deviceLosses = 0;
        uint32_t recoveries = 0;
        bool recoveryExhausted = false;
        std::string fallbackReason;
        float frameP50Ms = 0.0f;
        float frameP95Ms = 0.0f;
        uint64_t frameCount = 0;
        Size logical;
        float backingScale = 0.0f;
        int32_t liveEditors = 0;
        std::string adapterId;
        std::string lastGpuAdapter;
        int64_t nativeCode = 0;
        bool recoveryWaiting = false;
        uint64_t recoveryAttempts = 0;
    };

    RenderDiagnostics(std::string product, std::string version);
    ~RenderDiagnostics();
    RenderDiagnostics(const RenderDiagnostics&) = delete;
    RenderDiagnostics& operator=(const RenderDiagnostics&) = delete;

    void setBackend(uint8_t kind, uint8_t preference, std::string adapter);
    void recordFrameTime(uint64_t microseconds);
    void setSurface(Size logical, float scale);
    void setAdapterIdentity(std::string adapterId, std::string lastGpuAdapter, int64_t nativeCode,
                            bool recoveryWaiting, uint64_t recoveryAttempts);
    void noteRecovery(uint8_t step);
    void recordError(const RenderResult& result);

    Snapshot snapshot() const;
    // Nearest-rank percentile of the frame times in the ring, in milliseconds.
    float percentile(double p) const;
    static std::string formatReport(const Snapshot& snapshot);
    static int32_t liveEditors();

    uint8_t backend() const { return fields.backend; }

  private:
    Snapshot fields;
    std::array<uint64_t, ringSize> ring{};
    uint64_t recorded = 0;
    uint64_t nextIndex = 0;
};

} // namespace zvui
