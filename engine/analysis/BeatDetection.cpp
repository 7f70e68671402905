/*
 * Estimates the tempo of a block of samples and the time of its first beat. detectBeat turns the
 * samples into two envelopes, at about 200 values a second for audio rates, autocorrelates the
 * flux envelope and scores tempos on the result: harmonicScore for a coarse search from 60 to 200
 * bpm, then combScore for a fine one around the winner. The beat phase then comes from sliding a
 * grid of that period over a mix of both envelopes. Each stage needs the one before it, and a bpm
 * of 0 stands for no convincing answer.
 */
#include "engine/analysis/BeatDetection.h"

#include "engine/analysis/SharedWork.h"

#include "engine/analysis/TempoFft.h"
#include "engine/analysis/TempoSpectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace nurvo::tempo
{

namespace
{

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load();
}

// Linear interpolation: position 2.25 gives 0.75 of values[2] plus 0.25 of values[3]. The caller
// must keep the next index inside the vector.
double interpolated(const std::vector<double>& values, double position)
{
    const auto index = static_cast<std::size_t>(position);
    const double fraction = position - static_cast<double>(index);
    return values[index] * (1.0 - fraction) + values[index + 1] * fraction;
}

// A bell curve over octaves, centred on 125 bpm: 125 gives 1, while 62.5 and 250 give about 0.61.
// It settles near-ties between a tempo and its half or double.
double tempoPrior(double bpm)
{
    const double octaves = std::log2(bpm / 125.0);
    return std::exp(-0.5 * octaves * octaves);
}

std::size_t nextPowerOfTwo(std::size_t value)
{
    std::size_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

} // namespace

double harmonicScore(const std::vector<double>& autocorrelation, double envelopeRate, std::int32_t maxLag,
                     double bpm)
{
    // At 200 envelope values a second, 120 bpm has a period of 100 lags, so the lags read are 100,
    // 200, 300 and 400.
    const double period = 60.0 / bpm * envelopeRate;
    double sum = 0.0;
    int counted = 0;
    for (int harmonic = 1; harmonic <= 4; ++harmonic)
    {
        const double lag = harmonic * period;
        if (lag + 1.0 < static_cast<double>(maxLag))
        {
            sum += interpolated(autocorrelation, lag);
            ++counted;
        }
    }
    return counted > 0 ? sum / counted : -1.0;
}

double combScore(const std::vector<double>& autocorrelation, double envelopeRate, std::int32_t maxLag,
                 double bpm)
{
    const double period = 60.0 / bpm * envelopeRate;
    // Many periods make small tempo errors add up: at 200 values a second, 120.1 instead of 120
    // bpm is off by about 2.7 lags at the 32nd beat.
    const double horizon = std::min(16.0 * envelopeRate, static_cast<double>(maxLag) - 2.0);
    const auto count = static_cast<std::int64_t>(std::trunc(horizon / period));
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (std::int64_t harmonic = 1; harmonic <= count; ++harmonic)
    {
        const double lag = static_cast<double>(harmonic) * period;
        const auto index = static_cast<std::int64_t>(lag);
        if (index + 1 < maxLag)
            sum += interpolated(autocorrelation, lag);
    }
    return sum / static_cast<double>(std::max<std::int64_t>(count, 1));
}

BeatDetection detectBeat(const float* samples, std::int32_t count, double sampleRate,
                         const std::atomic<bool>* cancel)
{
    if (samples == nullptr || count <= 0 || !(sampleRate > 0.0))
        return {};

    // 22050, 44100 and 88200 Hz give scales 0, 1 and 2, so frames of 512, 1024 and 2048 samples,
    // all about 23 ms long.
    const int scale = std::clamp(static_cast<int>(std::lround(std::log2(sampleRate / 44100.0))) + 1, 0, 4);
    const int frameLength = 512 << scale;
    const int hop = std::max(static_cast<int>(std::lround(sampleRate / 200.0)), 1);
    const double envelopeRate = sampleRate / hop;
    if (count < frameLength)
        return {};
    const int frames = (count - frameLength) / hop + 1;
    // The envelope must span at least two seconds: 48000 Hz gives a hop of 240, 200 values a
    // second and so a minimum of 402 frames.
    if (frames < 2 + static_cast<int>(std::trunc(2.0 * envelopeRate)))
        return {};
    // The largest level, block by block on the estimate's threads: NaN is passed over in any order.
    constexpr std::int32_t peakBlock = 65536;
    const auto peakBlocks = static_cast<std::size_t>((count + peakBlock - 1) / peakBlock);
    std::vector<float> blockPeaks(peakBlocks, 0.0f);
    shareWork(peakBlocks, tempoThreads(),
              [&](int, std::size_t block)
              {
                  const auto first = static_cast<std::int32_t>(block) * peakBlock;
                  const std::int32_t end = std::min(count, first + peakBlock);
                  float blockPeak = 0.0f;
                  // The argument order matters: std::max keeps its first argument when the
                  // comparison is false, so a NaN sample never replaces blockPeak.
                  for (std::int32_t i = first; i < end; ++i)
                      blockPeak = std::max(blockPeak, std::fabs(samples[i]));
                  blockPeaks[block] = blockPeak;
              });
    float peak = 0.0f;
    for (const float blockPeak : blockPeaks)
        peak = std::max(peak, blockPeak);
    if (peak <= 1e-6f)
        return {};

    SpectralPass pass;
    pass.window.resize(static_cast<std::size_t>(frameLength));
    for (int j = 0; j < frameLength; ++j)
        pass.window[static_cast<std::size_t>(j)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / frameLength));
    pass.lowBandTop = std::max(static_cast<int>(std::lround(200.0 / (sampleRate / frameLength))), 2);
    pass.levelScale = (1024.0f / static_cast<float>(frameLength)) * (1.0f / peak);
    pass.hop = hop;

    // Spectral pass: positive log-spectral change (flux) and the rise of the low band's level.
    const auto envelopeLength = static_cast<std::size_t>(frames - 1);
    std::vector<double> flux;
    std::vector<double> rise;
    if (!spectralEnvelopes(pass, samples, frames, cancel, flux, rise, tempoThreads()))
        return {};

    const auto length = static_cast<double>(envelopeLength);
    double meanFlux = 0.0;
    double meanRise = 0.0;
    for (std::size_t i = 0; i < envelopeLength; ++i)
    {
        meanFlux += flux[i];
        meanRise += rise[i];
    }
    meanFlux /= length;
    meanRise /= length;
    if (meanFlux <= 0.0)
        return {};

    // Autocorrelation of the flux through a zero-padded transform of twice its length.
    std::vector<std::complex<double>> padded(nextPowerOfTwo(2 * envelopeLength));
    // Without removing the mean, the constant part would correlate at every lag and hide the beat.
    // The zeros behind the data keep its far end from wrapping round into the lags used.
    for (std::size_t i = 0; i < envelopeLength; ++i)
        padded[i] = {flux[i] - meanFlux, 0.0};
    fft(padded);
    for (auto& value : padded)
        value = {std::norm(value), 0.0};
    // The power spectrum is real and even, so a second forward transform serves as the inverse;
    // the missing scale factor cancels in the division by zeroLag.
    fft(padded);
    if (cancelled(cancel))
        return {};
    std::vector<double> autocorrelation(envelopeLength);
    for (std::size_t lag = 0; lag < envelopeLength; ++lag)
        autocorrelation[lag] = padded[lag].real() / static_cast<double>(envelopeLength - lag);
    if (autocorrelation[0] <= 0.0)
        return {};
    const double zeroLag = autocorrelation[0];
    for (double& value : autocorrelation)
        value /= zeroLag;
    const auto maxLag = static_cast<std::int32_t>(envelopeLength / 2);

    double best = 0.0;
    double bestWeighted = -1e300;
    for (int m = 0; m <= 1400; ++m)
    {
        const double bpm = 60.0 + 0.1 * m;
        const double weighted = tempoPrior(bpm) * harmonicScore(autocorrelation, envelopeRate, maxLag, bpm);
        if (weighted > bestWeighted)
        {
            bestWeighted = weighted;
            best = bpm;
        }
    }
    const double periodicity = harmonicScore(autocorrelation, envelopeRate, maxLag, best);
    if (periodicity <= 0.0)
        return {};

    // A beat also repeats at every second period, so half the true tempo can win. 70 bpm becomes
    // 140 if 140 scores at least 80 percent as high; below 80 bpm the next test asks only for 50.
    // After one doubling best is at least 120, so the second cannot follow.
    if (2.0 * best <= 200.0 && harmonicScore(autocorrelation, envelopeRate, maxLag, 2.0 * best) >= 0.8 * periodicity)
        best = 2.0 * best;
    if (best < 80.0 && 2.0 * best <= 200.0
        && harmonicScore(autocorrelation, envelopeRate, maxLag, 2.0 * best) >= 0.5 * periodicity)
        best = 2.0 * best;

    double tempo = best;
    double bestComb = -1e300;
    for (int k = -120; k <= 120; ++k)
    {
        const double bpm = best + 0.005 * k;
        const double score = combScore(autocorrelation, envelopeRate, maxLag, bpm);
        if (score > bestComb)
        {
            bestComb = score;
            tempo = bpm;
        }
    }
    if (cancelled(cancel))
        return {};

    std::vector<double> novelty(envelopeLength);
    double meanNovelty = 0.0;
    for (std::size_t i = 0; i < envelopeLength; ++i)
    {
        // Each envelope is divided by its own mean, so its absolute level drops out and the low
        // band counts four times as much as the flux.
        novelty[i] = 0.25 * flux[i] / meanFlux + (meanRise > 0.0 ? rise[i] / meanRise : 0.0);
        meanNovelty += novelty[i];
    }
    meanNovelty /= length;

    const double beatFrames = 60.0 / tempo * envelopeRate;
    const auto last = static_cast<std::int64_t>(envelopeLength) - 1;
    double bestPhase = 0.0;
    double bestPhaseScore = -1.0;
    for (std::int64_t step = 0;; ++step)
    {
        const double phase = 0.25 * static_cast<double>(step);
        if (!(phase < beatFrames))
            break;
        double sum = 0.0;
        std::int64_t beats = 0;
        for (std::int64_t n = 0;; ++n)
        {
            const std::int64_t i = std::lround(static_cast<double>(n) * beatFrames + phase);
            if (i > last)
                break;
            // Neighbours count half, which tolerates beats one envelope step off the grid. The
            // weights add up to 2, and the factor 0.5 below brings the score back to the scale of
            // meanNovelty.
            sum += novelty[static_cast<std::size_t>(i)]
                   + 0.5 * (novelty[static_cast<std::size_t>(std::min(i + 1, last))]
                            + novelty[static_cast<std::size_t>(std::max<std::int64_t>(i - 1, 0))]);
            ++beats;
        }
        const double score = beats > 0 ? 0.5 * sum / static_cast<double>(beats) : 0.0;
        if (score > bestPhaseScore)
        {
            bestPhaseScore = score;
            bestPhase = phase;
        }
    }

    if (meanNovelty <= 0.0)
        return {0.0, 0.0, periodicity, 0.0};
    const double phaseContrast = bestPhaseScore / meanNovelty;
    // A flat novelty gives a contrast of 1, so 2.2 asks for beats well above average. A rejected
    // result still carries the two measures, with bpm 0.
    if (phaseContrast < 2.2 || periodicity < 0.25)
        return {0.0, 0.0, periodicity, phaseContrast};

    // Envelope value i belongs to frame i + 1, whose centre is taken at 0.49 of the frame.
    const double firstBeat = (0.49 * frameLength + hop) / sampleRate + bestPhase / envelopeRate;
    const double beatSeconds = 60.0 / tempo;
    // Steps back by whole beats into the first period: at 120 bpm a beat at 0.51 s becomes 0.01 s.
    const double offset = firstBeat - std::floor(firstBeat / beatSeconds) * beatSeconds;
    return {tempo, offset, periodicity, phaseContrast};
}

} // namespace nurvo::tempo
