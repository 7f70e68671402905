#pragma once

#include "testing/Tones.h"

#include <array>
#include <vector>

namespace nurvo::testing
{

// The Engine 1.0 test melody: eight sine tones at -6 dBFS, 0.4 s each, 0.5 s apart from 0.5 s, with 30 ms
// fades (sharper clicks make the development set's tone map hear a neighbouring key for a frame or two).
inline constexpr std::array<int, 8> melodyPitches{60, 62, 64, 65, 67, 69, 71, 73};
inline constexpr double melodySeconds = 6.0;

inline double melodyStart(std::size_t index) { return 0.5 + 0.5 * static_cast<double>(index); }

inline std::vector<Tone> melodyTones(double amplitude = 0.5)
{
    std::vector<Tone> tones;
    for (std::size_t i = 0; i < melodyPitches.size(); ++i)
        tones.push_back({melodyPitches[i], melodyStart(i), 0.4, amplitude, 1, 0.03});
    return tones;
}

} // namespace nurvo::testing
