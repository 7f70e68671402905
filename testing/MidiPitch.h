#pragma once

#include <cmath>

namespace nurvo::testing
{

// The frequency in Hz of a MIDI note number (A4 = 69 = 440 Hz), for tones made by tests.
inline double midiFrequency(double pitch)
{
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

} // namespace nurvo::testing
