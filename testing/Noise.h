#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace nurvo::testing
{

// Steady noise of `samples` mono samples at exactly rmsDb dBFS RMS from a fixed seed: white (flat), or pink
// (-3 dB per octave: the sum of rows of random values, row k held for 2^k samples, as a room's air or a
// tape's hiss falls off towards the top).
inline std::vector<float> steadyNoise(std::size_t samples, double rmsDb, bool pink, std::uint32_t seed = 1)
{
    std::mt19937 random(seed);
    const auto uniform = [&random] { return static_cast<double>(random()) / 2147483648.0 - 1.0; };
    constexpr int rows = 16;
    double held[rows] = {};
    double rowSum = 0.0;
    std::vector<double> values(samples);
    for (std::size_t i = 0; i < samples; ++i)
    {
        if (pink)
            for (int k = 0; k < rows; ++k)
                if (i % (std::size_t{1} << k) == 0)
                {
                    const double value = uniform();
                    rowSum += value - held[k];
                    held[k] = value;
                }
        values[i] = pink ? rowSum + uniform() : uniform();
    }
    double mean = 0.0, power = 0.0;
    for (const double value : values)
        mean += value / static_cast<double>(samples);
    for (double& value : values)
    {
        value -= mean;
        power += value * value / static_cast<double>(samples);
    }
    const double gain = std::pow(10.0, rmsDb / 20.0) / std::sqrt(power);
    std::vector<float> noise(samples);
    for (std::size_t i = 0; i < samples; ++i)
        noise[i] = static_cast<float>(values[i] * gain);
    return noise;
}

} // namespace nurvo::testing
