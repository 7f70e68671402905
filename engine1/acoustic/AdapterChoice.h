#pragma once

#include "platform/GraphicsAdapters.h"

#include <filesystem>
#include <optional>

namespace nurvo::engine1
{

// Picks the hardware adapter for DirectML: at least 4 GiB of available local memory, then the most dedicated
// memory, then the most available, then the lowest index. `extended` is set when the adapter can take every
// model (an NVIDIA adapter with 7 GiB dedicated and 6 GiB available). Writes one "engine1 " line per adapter
// to standard error. Throws ModelError when the program's folder lacks "DirectML.dll" or no adapter fits.
unsigned chooseAdapter(bool& extended);

// The same choice over a given program folder (nullopt: it could not be found) and adapter list (null: no
// graphics factory).
unsigned chooseAdapter(bool& extended, const std::optional<std::filesystem::path>& programFolder,
                       const platform::GraphicsAdapters* adapters);

} // namespace nurvo::engine1
