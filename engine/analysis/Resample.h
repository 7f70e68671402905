#pragma once

#include <cstddef>
#include <vector>

namespace nurvo
{

// Converts count samples from inRate to outRate (both in Hz). The result has exactly
// round(count * outRate / inRate) samples and is aligned with the input (no filter delay).
// Throws nurvo::Error for a rate that is not positive or an input longer than 2^30 - 1 samples.
// Keeps no state: calls may run in parallel.
std::vector<float> resample(const float* samples, std::size_t count, double inRate, double outRate);
// The length of resample's result for rates it accepts.
std::size_t resampledLength(std::size_t count, double inRate, double outRate);

} // namespace nurvo
