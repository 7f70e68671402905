/*
 * Renders test tones as float audio and converts them to 16-bit PCM, returning exactly the
 * requested number of samples.
 */
#pragma once

#include "testing/Tones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nurvo::engine1::fakes
{

// Engine 1.0's waveform of the tones: `samples` 16-bit samples at 22,050 Hz.
inline std::vector<std::int16_t> toneWaveform(std::size_t samples, const std::vector<nurvo::testing::Tone>& tones)
{
    std::vector<float> audio = nurvo::testing::renderTones(tones, static_cast<double>(samples) / 22050.0, 22050.0);
    // Pads with silence or trims, whatever length the renderer returned.
    audio.resize(samples, 0.0f);
    std::vector<std::int16_t> waveform(samples);
    // The upper clamp maps 1.0 to 32767; 32768 would not fit.
    for (std::size_t i = 0; i < samples; ++i)
        waveform[i] = static_cast<std::int16_t>(
            std::lround(std::clamp(static_cast<double>(audio[i]), -1.0, 32767.0 / 32768.0) * 32768.0));
    return waveform;
}

} // namespace nurvo::engine1::fakes
