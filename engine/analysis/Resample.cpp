#include "engine/analysis/Resample.h"

#include "engine/analysis/Errors.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace nurvo
{
namespace
{
constexpr std::size_t longestInput = (std::size_t{1} << 30) - 1;

double exactLength(std::size_t count, double inRate, double outRate)
{
    // Product first, then the division; std::round rounds halves away from zero.
    return std::round(static_cast<double>(count) * outRate / inRate);
}

} // namespace

std::vector<float> resample(const float* samples, std::size_t count, double inRate, double outRate)
{
    // Written so that a NaN rate fails the test as well.
    if (!(inRate > 0.0) || !(outRate > 0.0))
        throw Error("nurvo::resample: sample rates must be positive");

    const double length = exactLength(count, inRate, outRate);
    if (count == 0 || length < 1.0)
        return {};
    if (inRate == outRate)
        return std::vector<float>(samples, samples + count);
    if (count > longestInput || length > static_cast<double>(longestInput))
        throw Error("nurvo::resample: input too long");

    const auto outputLength = static_cast<std::size_t>(length);
    std::vector<float> output(outputLength, 0.0f);

    // The 24-bit quality recipe must be passed explicitly: the one-shot call otherwise picks a low one.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_24_BITQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(inRate, outRate, 1, samples, count, &consumed, output.data(),
                                            outputLength, &produced, &io, &quality, &runtime);
    if (error != nullptr)
        throw Error(std::string("nurvo: resampling failed: ") + error);
    // Any samples the converter did not deliver stay zero, so the length is always exactly n.
    return output;
}

std::size_t resampledLength(std::size_t count, double inRate, double outRate)
{
    const double length = exactLength(count, inRate, outRate);
    return count == 0 || length < 1.0 ? 0 : static_cast<std::size_t>(length);
}

} // namespace nurvo
