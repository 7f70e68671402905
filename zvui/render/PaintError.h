#pragma once

#include <cstdint>

namespace zvui
{

// The first error of a paint context; a frame whose context carries one is a failed frame.
enum class PaintError : uint8_t
{
    None = 0,
    InvalidArgument = 1,
    Unbalanced = 2,
    TypefaceUnavailable = 3,
    UnknownFamily = 4,
    TextFailed = 5,
};

} // namespace zvui
