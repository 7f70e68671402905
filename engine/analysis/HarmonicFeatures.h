#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nurvo
{

// The feature grid of one tile: 8 s at 22,050 Hz, frames of 256 samples, 264 third-of-a-semitone bins from
// MIDI 21, 27 channels (3 FFT sizes x 8 harmonics, then the fundamental's flux per FFT size).
namespace harmonic
{
constexpr std::int64_t tileSamples = 176400;
constexpr std::int64_t frameHop = 256;
constexpr std::int64_t frames = 690;
constexpr std::int64_t bins = 264;
constexpr std::int64_t harmonics = 8;
constexpr std::int64_t channels = 27;
constexpr std::int64_t tileFeatures = channels * frames * bins; // 4,918,320
} // namespace harmonic

struct HarmonicBand
{
    std::int32_t firstBin = 0;
    std::vector<double> weights; // empty: the band lies too high and contributes 0
};

struct Resolution
{
    std::int32_t fftSize = 0;
    std::vector<double> window; // periodic Hann
    double scale = 0.0;         // 2 / sum(window)
    std::vector<std::complex<double>> twiddles;
    std::vector<std::int32_t> bitReverse;
    std::vector<HarmonicBand> bands; // harmonic h, bin k at h * 264 + k
};

// The three resolutions (FFT sizes 4096, 1024, 512), built once on first use under a thread-safe
// initialisation and never changed afterwards.
const std::array<Resolution, 3>& harmonicFilterbank();

Resolution buildHarmonicFilterbank(std::int32_t fftSize);

// Unnormalised forward DFT of resolution.fftSize values in place.
void fftInPlace(std::complex<double>* buffer, const Resolution& resolution);

// The 27 x 690 x 264 features (channel, frame, bin) of one tile of 176,400 samples. Thread-safe.
std::vector<float> harmonicFeatures(const std::int16_t* tile);
// The same features, bit for bit, with the frames shared among up to `threads` threads, the caller's
// included (1 or less: the caller's alone). Where the system refuses a thread, the threads it has share the
// work.
std::vector<float> harmonicFeatures(const std::int16_t* tile, int threads);
// The same features into `features`, whose memory serves again where it is large enough (a new buffer's
// pages are zeroed by the system as they are first written).
void harmonicFeaturesInto(std::vector<float>& features, const std::int16_t* tile, int threads);
// The same features into the tileFeatures values from `features` on, every one of them written.
void harmonicFeaturesInto(float* features, const std::int16_t* tile, int threads);

// 44,100 Hz float audio to (count + 1) / 2 16-bit samples at 22,050 Hz through a 41-tap half-band filter.
std::vector<std::int16_t> toInt16(const float* samples, std::size_t count);

// toInt16 of a signal handed on a stretch at a time: the same samples, holding only the filter's reach of
// the input between stretches.
class HalfRateInt16
{
  public:
    // Input samples the filter reads on each side of an output's centre.
    static constexpr std::int64_t reach = 20;

    void reserve(std::size_t count); // of input samples, so the output is not moved as it grows
    void add(const float* samples, std::size_t count);
    std::vector<std::int16_t> finish() &&;

  private:
    // Emits every output whose reach lies below input sample `readable`.
    void emit(std::int64_t readable);

    std::vector<float> held = std::vector<float>(reach, 0.0f); // input from heldFirst on, zeros before 0
    std::int64_t heldFirst = -reach;
    std::int64_t received = 0;
    std::vector<std::int16_t> out;
};

} // namespace nurvo
