#pragma once

#include <cstdint>

namespace zv::preset
{

// What one catalog build found; the folder walk writes skipped, truncated and cancelled and only
// ever raises them.
struct CatalogStats
{
    std::uint64_t documents = 0;
    std::uint64_t files = 0;
    std::uint64_t skipped = 0;
    std::uint64_t dropped = 0;
    bool truncated = false;
    bool cancelled = false;
    bool failed = false;
};

} // namespace zv::preset
