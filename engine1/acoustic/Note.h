#pragma once

#include <cstdint>

namespace nurvo::engine1
{

// One Engine 1.0 note; start and end are whole milliseconds in seconds, end at least start + 0.001.
struct Note
{
    double start = 0.0;
    double end = 0.0;
    std::int32_t pitch = 0;

    bool operator==(const Note&) const = default;
};

} // namespace nurvo::engine1
