#pragma once

#include "engine1/acoustic/Waveform.h"

#include <cstdint>
#include <map>
#include <vector>

namespace nurvo::engine1
{

// A note that starts at a detected attack, relative to it.
struct OnsetNote
{
    std::int32_t offsetMs = 0; // note start minus the attack's time
    std::int32_t durationMs = 0;
};

// One clear, isolated attack of the waveform with its spectral fingerprint.
struct SpectralOnset
{
    std::int32_t timeMs = 0;
    double strength = 0.0;                   // the spectral flux of the attack's frame
    std::vector<double> features;            // 2724 values of unit length
    std::map<std::int32_t, OnsetNote> notes; // by pitch; left empty here for the solo line to fill
};

// Frames of the onset detector: centred every 110 samples (about 5 ms) of the 22,050 Hz waveform.
inline constexpr std::int64_t onsetHop = 110;
inline constexpr std::int64_t onsetMinimumFrames = 38;

// The attacks in ascending time; none for fewer than 38 frames (4,071 samples) or silence. The frames and the
// fingerprints are shared among up to `threads` threads, the caller's included, with the same result as on
// one.
std::vector<SpectralOnset> detectOnsets(const Waveform& waveform, int threads = 1);

// The steps of detectOnsets, for their tests. onsetFlux: per frame the positive spectral change against the
// frame four hops earlier. onsetPeakFrames: the isolated flux peaks that may carry an attack (at least 14
// frames from the start, 23 from the end), ascending.
std::vector<double> onsetFlux(const Waveform& waveform, int threads = 1);
std::vector<std::int64_t> onsetPeakFrames(const std::vector<double>& flux);

} // namespace nurvo::engine1
