/*
 * Estimates the tempo of a recording by mixing it to mono, running beat detection on the mix and
 * weighing the answer against the file length and the host's hint. A hint that fits the length as
 * a whole number of 4-beat bars wins first, then a loop tempo that agrees with the detection, then
 * the detection itself. Without a detection, only a length that matches a whole BPM closely yields
 * a tempo. The final value is rounded and range-checked, and an empty result means no tempo.
 */
#include "engine/analysis/TempoEstimate.h"

#include "engine/analysis/SharedWork.h"
#include "engine/analysis/TempoSpectrum.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace nurvo::tempo
{

namespace
{

// The longest file loopTempo matches at four beats per bar is 48 s: 16 bars at 80 BPM.
constexpr double loopLengthLimit = 48.000000001;
constexpr double loopLengthTolerance = 0.002;
constexpr double ratios[] = {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 3.0 / 4.0, 4.0 / 3.0};
constexpr int loopBarCounts[] = {1, 2, 4, 8, 16};

bool withinRatio(double bpm, double referenceBpm, double ratio)
{
    return std::fabs(bpm * ratio / referenceBpm - 1.0) <= 0.005;
}

// A hint of 0, meaning none, and a NaN both fall outside the range.
bool hintInRange(double hintBpm)
{
    return hintBpm >= 40.0 && hintBpm <= 300.0;
}

} // namespace

LoopTempo loopTempo(double seconds, double beatsPerBar)
{
    if (!std::isfinite(seconds) || !std::isfinite(beatsPerBar) || seconds <= 0.0 || beatsPerBar <= 0.0)
        return {};
    // Bar counts double and the accepted range spans one octave, so at most one count fits. For 8
    // s at 4 beats, 1 and 2 bars give 30 and 60 BPM, and 4 bars give 120, which is returned.
    for (const int bars : loopBarCounts)
    {
        const double beats = bars * beatsPerBar;
        const double bpm = beats * 60.0 / seconds;
        if (bpm >= 80.0 && bpm < 160.0)
            return {true, bars, beats, bpm, std::fabs(bpm - std::round(bpm)) <= 0.05};
    }
    return {};
}

bool ratioMatch(double bpm, double referenceBpm, bool allowFiveFourths)
{
    for (const double ratio : ratios)
        if (withinRatio(bpm, referenceBpm, ratio))
            return true;
    // Works in one direction only: 96 matches a reference of 120, but 120 does not match 96.
    return allowFiveFourths && withinRatio(bpm, referenceBpm, 1.25);
}

TempoEstimate reconcileTempo(const BeatDetection& detection, double durationSeconds, double hintBpm)
{
    const double detected = detection.bpm;
    double offset = detection.beatOffsetSeconds;
    const double duration = durationSeconds;

    const LoopTempo loop = loopTempo(duration, 4.0);
    // Exact means that the rounded tempo gives back the file length within 2 ms. At 8.001 s the
    // loop tempo is about 119.985; 120 BPM gives 8 s, 1 ms off, so it passes.
    const bool exact = duration <= loopLengthLimit && loop.found && loop.wholeBpm
                       && std::fabs(duration - loop.beats * 60.0 / std::round(loop.bpm)) <= loopLengthTolerance;
    const bool compatible = loop.found && ratioMatch(detected, loop.bpm, exact);

    if (hintInRange(hintBpm))
    {
        for (const int bars : loopBarCounts)
        {
            const double beats = bars * 4.0;
            // The hint must fit in both length and tempo, and a detection, if there is one, must
            // be related to the loop tempo or the hint.
            if (std::fabs(duration - beats * 60.0 / hintBpm) <= loopLengthTolerance
                && std::fabs(beats * 60.0 / duration - hintBpm) <= 0.1
                && (detected <= 0.0 || compatible || ratioMatch(detected, hintBpm, true)))
                return {hintBpm, 0.0, true};
        }
    }

    bool confident = false;
    double tempo = 0.0;
    if (detected > 0.0)
    {
        const double phaseInBeats = offset * detected / 60.0;
        // A phase just below a whole beat also counts as starting on the beat: 0.47 s at 120 BPM
        // is 0.94 beats, so the offset becomes 0.
        const bool snapped = phaseInBeats <= 0.1 || phaseInBeats >= 0.9;
        if (snapped)
            offset = 0.0;
        // A related loop tempo alone is not enough: the beat must also fall on the file start, or
        // the length must be exact.
        if (duration <= loopLengthLimit && compatible && (snapped || exact))
        {
            tempo = loop.bpm;
            offset = 0.0;
            confident = true;
        }
        else
            tempo = detected;
    }
    else
    {
        offset = 0.0;
        if (exact)
        {
            tempo = loop.bpm;
            confident = true;
        }
    }

    double rounded = 0.0;
    if (std::isfinite(tempo) && tempo > 0.0)
    {
        // Within about 0.1 of a whole number the tempo becomes whole, otherwise it keeps two
        // decimals: 120.08 becomes 120, while 120.13 stays.
        rounded = std::round(tempo);
        if (std::fabs(tempo - rounded) > 0.100000001)
            rounded = std::round(tempo * 100.0) / 100.0;
        if (rounded < 40.0 || rounded > 300.0)
            rounded = 0.0;
    }
    if (rounded <= 0.0)
        return {};
    // Settles half and double time in favour of the host: 140 with a hint of 70 becomes 70. The
    // offset is already 0 whenever confident is set.
    if (confident && hintInRange(hintBpm)
        && (std::fabs(rounded - 2.0 * hintBpm) < 0.01 || std::fabs(2.0 * rounded - hintBpm) < 0.01))
        rounded = hintBpm;
    return {rounded, offset, confident};
}

TempoEstimate estimate(const juce::AudioBuffer<float>& audio, double sampleRate, const std::atomic<bool>* cancel,
                       double hintBpm)
{
    const int channels = audio.getNumChannels();
    const int sampleCount = audio.getNumSamples();
    if (sampleCount <= 0 || channels <= 0 || !(sampleRate > 0.0))
        return {};

    const auto analysed = static_cast<std::int32_t>(
        std::trunc(std::min(std::floor(300.0 * sampleRate), static_cast<double>(sampleCount))));
    // Mixed block by block on the estimate's threads, each block's pages first touched by the thread that
    // fills them; every sample is summed as in one pass over the blocks.
    const std::unique_ptr<float[]> mono(new float[static_cast<std::size_t>(analysed)]);
    constexpr std::int32_t mixBlock = 65536;
    const auto channelCount = static_cast<float>(channels);
    std::atomic<bool> stopped{false};
    shareWork(static_cast<std::size_t>((analysed + mixBlock - 1) / mixBlock), tempoThreads(),
              [&](int, std::size_t block)
              {
                  if (stopped || (cancel != nullptr && cancel->load()))
                  {
                      stopped = true;
                      return;
                  }
                  const auto blockStart = static_cast<std::int32_t>(block) * mixBlock;
                  const std::int32_t blockEnd = std::min(analysed, blockStart + mixBlock);
                  // The array starts uninitialised and the channels are added onto it, so it has
                  // to be cleared first.
                  std::fill(mono.get() + blockStart, mono.get() + blockEnd, 0.0f);
                  for (int channel = 0; channel < channels; ++channel)
                  {
                      const float* samples = audio.getReadPointer(channel);
                      for (std::int32_t i = blockStart; i < blockEnd; ++i)
                          mono[static_cast<std::size_t>(i)] += samples[i] / channelCount;
                  }
              });
    // Skipped blocks were never filled, so the mix must not be read after a stop.
    if (stopped)
        return {};

    const BeatDetection detection = detectBeat(mono.get(), analysed, sampleRate, cancel);
    if (cancel != nullptr && cancel->load())
        return {};
    // Uses the full length, not the analysed part, since the loop checks depend on where the file
    // ends.
    return reconcileTempo(detection, static_cast<double>(sampleCount) / sampleRate, hintBpm);
}

} // namespace nurvo::tempo
