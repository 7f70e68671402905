#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace nurvo::tempo
{

// The spectral pass of detectBeat: for every frame after the first, the positive log-spectral change (flux)
// and the rise of the low band's level. Eight frames go through the transform side by side, each exactly as
// alone: the same butterflies and twiddles as tempo::fft, the magnitude as the root of the double sum of
// the squares and the log as logOnePlus, the sums in the same order, on up to `threads` threads (the caller's included) with the same
// envelopes. Frame f covers samples f x hop .. f x hop + window size - 1; the
// window already holds the level scale's factor for none, which multiplies after it. Returns false, with
// the envelopes unspecified, when the cancel flag (may be null) is set at a frame whose index is a multiple
// of 256.
struct SpectralPass
{
    std::vector<float> window; // periodic Hann, its size the frame length, a power of two of at least 8
    float levelScale = 1.0f;
    std::int32_t hop = 1;
    std::int32_t lowBandTop = 2; // the low band: bins 1 .. lowBandTop
};
bool spectralEnvelopes(const SpectralPass& pass, const float* samples, std::int32_t frames,
                       const std::atomic<bool>* cancel, std::vector<double>& flux, std::vector<double>& rise,
                       int threads);

// The threads of an estimate's passes over the audio: a loaded file waits for them, so half the machine takes
// them (at most eight), leaving the rest to the host.
int tempoThreads();

// The log compression of the spectral pass, log(1 + x) for x >= 0 rounded to float: the nearest float to
// the exact value but where that lies within about 2^-40 of its size from halfway between two floats.
float logOnePlus(float x);

} // namespace nurvo::tempo
