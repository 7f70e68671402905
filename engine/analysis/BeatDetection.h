#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace nurvo::tempo
{

struct BeatDetection
{
    double bpm = 0.0;               // 0 when the analysis failed or was not convincing
    double beatOffsetSeconds = 0.0; // the first beat, in [0, 60 / bpm)
    double periodicity = 0.0;       // unweighted harmonic score of the winning coarse tempo
    double phaseContrast = 0.0;     // best phase score over the mean novelty
};

// Beat period and phase from the autocorrelation of a spectral-flux onset envelope. Reads the cancel
// flag (may be null) every 256 envelope frames, after the autocorrelation and after the fine search;
// a set flag gives the all-zero result. The spectral pass runs on a few threads with the result of one.
BeatDetection detectBeat(const float* samples, std::int32_t count, double sampleRate,
                         const std::atomic<bool>* cancel);

// Mean normalised autocorrelation at 1 to 4 beat periods of the tempo; -1 when no lag fits.
double harmonicScore(const std::vector<double>& autocorrelation, double envelopeRate, std::int32_t maxLag,
                     double bpm);

// Mean normalised autocorrelation at every beat period up to 16 seconds.
double combScore(const std::vector<double>& autocorrelation, double envelopeRate, std::int32_t maxLag,
                 double bpm);

} // namespace nurvo::tempo
