#pragma once

#include "engine1/acoustic/Waveform.h"

#include <cstddef>

namespace nurvo::engine1
{

// Whether one of the first 1,764 samples (80 ms) lies outside -127..127: only such audio gets the opening
// pass, whose maps show what the first tile hears of an attack at the very start.
bool hasLoudStart(const Waveform& waveform);

// The zero samples before the waveform in the opening pass's audio.
inline constexpr std::size_t openingLead = 22528;

// The opening pass's audio: openingLead zero samples, then the waveform.
Waveform openingWaveform(const Waveform& waveform);

} // namespace nurvo::engine1
