#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace nurvo::platform
{

struct GraphicsAdapterDescription
{
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t luidLowPart = 0;
    std::uint64_t dedicatedVideoMemory = 0; // bytes
    bool software = false;
};

// The adapter's local (on-board) video memory as the driver grants it to this process.
struct LocalVideoMemory
{
    std::uint64_t budget = 0;       // bytes
    std::uint64_t currentUsage = 0; // bytes
};

// The system's graphics adapters, in the driver's order. Enumeration ends at the first index that exists()
// denies; a description or memory query that fails answers nullopt.
class GraphicsAdapters
{
public:
    virtual ~GraphicsAdapters() = default;
    virtual bool exists(unsigned index) const = 0;
    virtual std::optional<GraphicsAdapterDescription> description(unsigned index) const = 0;
    virtual std::optional<LocalVideoMemory> localVideoMemory(unsigned index) const = 0;
};

// Null when no graphics factory is available. This system has no GPU: its list is empty.
std::unique_ptr<GraphicsAdapters> openGraphicsAdapters();

// The folder of the running program; nullopt when its path cannot be read or does not fit 32,768 bytes.
std::optional<std::filesystem::path> runningProgramFolder();

} // namespace nurvo::platform
