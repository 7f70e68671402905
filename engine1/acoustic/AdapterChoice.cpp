/*
 * Chooses one graphics adapter by index and reports through `extended` whether it also meets the
 * higher memory and vendor conditions. The shorter overload gets the program folder and the
 * adapter list from the platform layer and hands them to the longer one, which filters and ranks
 * in a single pass. Preconditions are tested before the list is walked, so a missing folder,
 * library or list ends the choice before an adapter is queried.
 */
#include "engine1/acoustic/AdapterChoice.h"

#include "engine/analysis/Errors.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>

namespace nurvo::engine1
{
namespace
{

constexpr std::uint64_t gibibyte = 1073741824;
constexpr std::uint32_t nvidiaVendor = 0x10DE;

bool hasPrivateDirectMl(const std::filesystem::path& folder)
{
    const auto library = folder / "DirectML.dll";
    std::error_code error;
    const auto status = std::filesystem::status(library, error);
    // An absent file can set the error code as well, so not_found is answered before the error is
    // looked at; other failures, such as denied access, throw instead of passing for a missing
    // library.
    if (status.type() == std::filesystem::file_type::not_found)
        return false;
    if (error)
        throw std::filesystem::filesystem_error("status", library, error);
    return status.type() == std::filesystem::file_type::regular;
}

struct Candidate
{
    unsigned index = 0;
    std::uint32_t vendor = 0;
    std::uint64_t dedicated = 0;
    std::uint64_t available = 0;
};

} // namespace

unsigned chooseAdapter(bool& extended, const std::optional<std::filesystem::path>& programFolder,
                       const platform::GraphicsAdapters* adapters)
{
    if (!programFolder)
        throw ModelError("cannot locate engine directory");
    if (!hasPrivateDirectMl(*programFolder))
        throw ModelError("missing private DirectML.dll");
    if (adapters == nullptr)
        throw ModelError("DXGI unavailable");

    bool anyBudget = false;
    std::optional<Candidate> best;
    for (unsigned index = 0; adapters->exists(index); ++index)
    {
        const auto description = adapters->description(index);
        if (!description || description->software)
            continue;
        const auto memory = adapters->localVideoMemory(index);
        if (!memory)
            continue;
        // Set before the size test, so the two errors after the loop tell "nothing could be
        // measured" from "all too small".
        anyBudget = true;
        // Both figures are unsigned: with 5 GiB used of a 4 GiB budget, the min gives 0 rather
        // than a huge wrapped number.
        const std::uint64_t available = memory->budget - std::min(memory->currentUsage, memory->budget);
        std::fprintf(stderr,
                     "engine1 adapter=%u vendor=%04" PRIx32 " device=%04" PRIx32 " luid=%08" PRIx32
                     " dedicated=%llu budget=%llu\n",
                     index, description->vendorId, description->deviceId, description->luidLowPart,
                     static_cast<unsigned long long>(description->dedicatedVideoMemory),
                     static_cast<unsigned long long>(available));
        if (available < 4 * gibibyte)
            continue;
        const Candidate candidate{index, description->vendorId, description->dedicatedVideoMemory, available};
        // Dedicated memory outranks available memory: 8 GiB dedicated with 5 available beats 6
        // with 6, and `extended` then comes out false. The strict comparisons let the earlier
        // index win a full tie.
        if (!best || candidate.dedicated > best->dedicated
            || (candidate.dedicated == best->dedicated && candidate.available > best->available))
            best = candidate;
    }
    if (!anyBudget)
        throw ModelError("no hardware adapter with DXGI budget");
    if (!best)
        throw ModelError("insufficient GPU memory budget");

    // Written only on success; a throw leaves the caller's value as it was.
    extended = best->dedicated >= 7 * gibibyte && best->available >= 6 * gibibyte && best->vendor == nvidiaVendor;
    std::fprintf(stderr, "engine1 extended DirectML=%d\n", extended ? 1 : 0);
    return best->index;
}

unsigned chooseAdapter(bool& extended)
{
    const auto adapters = platform::openGraphicsAdapters();
    return chooseAdapter(extended, platform::runningProgramFolder(), adapters.get());
}

} // namespace nurvo::engine1
