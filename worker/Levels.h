#pragma once

#include <cstddef>
#include <vector>

namespace nurvo
{

// Mean power of each 0.1 s block (4,410 samples at 44,100 Hz, the last block possibly shorter), averaged
// over the two channels; right may be null for a mono signal. Infinite and NaN samples count as 0.
std::vector<double> blockEnergies(const float* left, const float* right, std::size_t count);

// blockEnergies of a signal handed on a stretch at a time: the same values.
class BlockEnergies
{
  public:
    void add(const float* left, const float* right, std::size_t count);
    // The blocks of everything added, the last one possibly shorter.
    std::vector<double> finish() &&;

  private:
    std::vector<double> energies;
    double sum = 0.0;
    std::size_t filled = 0; // samples in the block being summed
};

// A stem's loudest 2-second stretch relative to the mix at the same place, in dB, counting only stretches
// where both are audible; -200 when there is none.
float stemLevel(const std::vector<double>& stemEnergies, const std::vector<double>& mixEnergies);

// A stem at least 24 dB below the mix everywhere it matters is not analysed.
inline bool isStemQuiet(float level) { return level < -24.0f; }

// RMS level in dB full scale; -200 for an empty or silent signal.
float rmsDb(const float* samples, std::size_t count);

// The same from the sum of the squared samples, added in order as doubles.
float rmsDbOfSquares(double sumOfSquares, std::size_t count);

} // namespace nurvo
