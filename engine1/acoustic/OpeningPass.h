#pragma once

#include "engine1/acoustic/Waveform.h"

namespace nurvo::engine1
{

// Whether one of the first 1,764 samples (80 ms) lies outside -127..127: only such audio gets the opening
// pass, whose maps show what the first tile hears of an attack at the very start.
bool hasLoudStart(const Waveform& waveform);

// The opening pass's audio: 22,528 zero samples, then the waveform.
Waveform openingWaveform(const Waveform& waveform);

} // namespace nurvo::engine1
