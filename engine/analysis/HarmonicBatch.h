#pragma once

#include <cstdint>
#include <vector>

namespace nurvo
{

// The harmonic features of a tile computed four frame pairs at a time, one pair per lane of four-wide double
// arithmetic: each lane does exactly what the plain per-frame maths does (the same butterflies with the same
// twiddles, the same magnitudes, band sums and logs), so the features are the same bits; only their order of work
// and the width of the operations differ.

// A tile's samples as the transforms read them: tile[s] / 32768 at index s + batchLead, zeros around it.
constexpr std::int64_t batchLead = 2048;
std::vector<double> scaledTile(const std::int16_t* tile);

// The work space of one thread.
struct BatchScratch
{
    std::vector<double> real, imaginary; // the four transforms, lane-interleaved
    std::vector<double> first, second;   // magnitudes of each pair's first and second frame
    std::vector<double> energies;        // one harmonic's band sums
    std::vector<float> values;           // and their features
    BatchScratch();
};

// The 24 harmonic channels of the frame pairs (e, e + 1) for e = firstFrame, firstFrame + 2, ... below
// endFrame, of resolution r (0, 1, 2: FFT size 4096, 1024, 512); firstFrame is even. Writes only those
// frames' values, so pieces may run on any threads in any order.
void harmonicBatchFrames(float* features, const double* scaled, std::int64_t r, std::int64_t firstFrame,
                         std::int64_t endFrame, BatchScratch& scratch);

} // namespace nurvo
