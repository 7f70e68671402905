#pragma once

#include <cstdint>

namespace nurvo::engine
{

// The user's decoding settings. The processor fills it from its parameters and time axis; the engine
// side only reads it, so the engine link never depends on the processor.
struct LaneSettings
{
    float sensitivity = 0.6f;   // 0 to 1
    float minLength = 50.0f;    // milliseconds
    float hold = 0.5f;          // 0 to 1
    std::int32_t vocalAlgo = 0; // 0 Neural, 1 Algorithmic
    std::int32_t quantize = 3;  // index of the quantize choice, 0 = off
    double tempo = 120.0;       // BPM
    double leadBeats = 0.0;
};

} // namespace nurvo::engine
