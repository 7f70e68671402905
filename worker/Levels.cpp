/*
 * Measures loudness in two ways: as mean powers of fixed blocks, which stemLevel compares between
 * a stem and the mix, and as one RMS figure for a whole signal. BlockEnergies carries its partial
 * block from one add to the next, so where the caller cuts the signal does not change the blocks;
 * finish closes the last one and gives the list away. The decibel results share a floor of -200.
 */
#include "worker/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nurvo
{
namespace
{

constexpr std::size_t blockLength = 4410;
constexpr std::size_t windowBlocks = 20;

// Tested on the bits, so that the result does not depend on how the compiler treats non-finite values.
double finiteOrZero(float sample)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u ? 0.0 : static_cast<double>(sample);
}

// The cut-off meets the floor: a power of 1e-20 is -200 dB, and zero power never reaches the
// logarithm.
double decibels(double power) { return power > 1e-20 ? 10.0 * std::log10(power) : -200.0; }

double windowMean(const std::vector<double>& values, std::size_t start, std::size_t length)
{
    double sum = 0.0;
    for (std::size_t i = start; i < start + length; ++i)
        sum += values[i];
    return sum / static_cast<double>(length);
}

} // namespace

std::vector<double> blockEnergies(const float* left, const float* right, std::size_t count)
{
    BlockEnergies energies;
    energies.add(left, right, count);
    return std::move(energies).finish();
}

void BlockEnergies::add(const float* left, const float* right, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const double l = finiteOrZero(left[i]);
        if (right != nullptr)
        {
            const double r = finiteOrZero(right[i]);
            sum += (l * l + r * r) * 0.5;
        }
        else
            sum += l * l;
        if (++filled == blockLength)
        {
            energies.push_back(sum / static_cast<double>(blockLength));
            sum = 0.0;
            filled = 0;
        }
    }
}

std::vector<double> BlockEnergies::finish() &&
{
    // Divided by its own length: 10,000 samples give two full blocks and one averaged over the
    // remaining 1,180.
    if (filled > 0)
        energies.push_back(sum / static_cast<double>(filled));
    filled = 0;
    return std::move(energies);
}

float stemLevel(const std::vector<double>& stem, const std::vector<double>& mix)
{
    const std::size_t n = std::min(stem.size(), mix.size());
    if (n == 0)
        return -200.0f;
    // Fewer than 20 blocks make one window of them all; 25 blocks give six overlapping windows.
    const std::size_t window = std::min(n, windowBlocks);
    float level = -200.0f;
    for (std::size_t i = 0; i + window <= n; ++i)
    {
        const double stemDb = decibels(windowMean(stem, i, window));
        const double mixDb = decibels(windowMean(mix, i, window));
        // A stem at -30 dB under a mix at -20 dB gives -10; the gates keep near-silent stretches
        // from deciding the maximum.
        if (stemDb >= -50.0 && mixDb > -50.0)
            level = std::max(level, static_cast<float>(stemDb - mixDb));
    }
    return level;
}

float rmsDb(const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return rmsDbOfSquares(sum, count);
}

float rmsDbOfSquares(double sumOfSquares, std::size_t count)
{
    if (count == 0)
        return -200.0f;
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(count));
    return rms > 1e-10 ? static_cast<float>(20.0 * std::log10(rms)) : -200.0f;
}

} // namespace nurvo
