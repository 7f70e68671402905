#pragma once

#include "bench/quality/Random.h"

#include <cstddef>
#include <vector>

namespace nurvo::bench::quality
{

// Adds a room's sound to a stereo signal: a feedback delay network of eight lines whose echoes fall 60 dB in
// `reverberation` seconds, its left and right outputs from different lines, at about the dry signal's level;
// the signal grows by the room's tail.
void addRoom(std::vector<float>& left, std::vector<float>& right, double reverberation, Random& random);

// Adds the same pink hiss to both channels at an RMS of `belowPeakDb` (negative) against the signal's peak.
void addHiss(std::vector<float>& left, std::vector<float>& right, double belowPeakDb, Random& random);

} // namespace nurvo::bench::quality
