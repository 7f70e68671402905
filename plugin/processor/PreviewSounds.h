#pragma once

#include <array>
#include <cstdint>

namespace nurvo::preview
{

// One preview sound: additive harmonics and an ADSR envelope.
struct SoundPreset
{
    const char* name;
    std::array<float, 8> harmonics; // amplitude of harmonic 1 (the fundamental) to 8
    std::int32_t harmonicCount;
    double attackSeconds;
    double decaySeconds;
    double sustainLevel;
    double releaseSeconds;
    float gain;
};

constexpr int soundCount = 10;

// The ten sounds; the index is the sound number that the sound parameters choose.
const std::array<SoundPreset, soundCount>& soundPresets();

constexpr int sineTableSize = 4096;

// One cycle of a sine with a guard entry (entry 4096 equals entry 0) for interpolation. Built once
// per process on first use and shared read-only by every synth.
const std::array<float, sineTableSize + 1>& sineTable();

} // namespace nurvo::preview
