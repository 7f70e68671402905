/*
 * Checks stroke and image records, rejecting non-finite stroke numbers, null pixels and buffers
 * too small for the stated size.
 */
#include "zvui/core/PaintRecords.h"

#include <cmath>
#include <limits>

namespace zvui
{

bool StrokeStyle::isValid() const
{
    return std::isfinite(width) && width >= 0.0f && std::isfinite(miterLimit) && miterLimit > 0.0f;
}

bool Image::isValid() const
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (rowStride < rowBytes)
        return false;
    // Height is above 0 here, so the division is defined; testing this way keeps the product below
    // from wrapping.
    if (rowStride > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
        return false;
    return sizeInBytes >= rowStride * static_cast<std::size_t>(height);
}

} // namespace zvui
