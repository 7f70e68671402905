#pragma once

#include "engine/analysis/BeatDetection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace nurvo::tempo
{

struct TempoEstimate
{
    double bpm = 0.0;             // 0: no tempo found; else 40..300, whole or with two decimals
    double downbeatSeconds = 0.0; // the first beat, in [0, 60 / bpm)
    bool confident = false;       // taken from the host hint or from the loop length
};

// The tempo implied by a file length that is a whole number of bars.
struct LoopTempo
{
    bool found = false;
    std::int32_t bars = 0;
    double beats = 0.0;
    double bpm = 0.0;
    bool wholeBpm = false;
};

// Tempo and first beat of decoded audio (one or two channels, at most the first 300 s analysed),
// reconciled with the file length and the host's tempo hint (BPM, 0 for none). Runs on the caller's
// thread; reads the cancel flag (may be null) and returns the empty result once it is set.
TempoEstimate estimate(const juce::AudioBuffer<float>& audio, double sampleRate, const std::atomic<bool>* cancel,
                       double hintBpm);

LoopTempo loopTempo(double seconds, double beatsPerBar);

// True when the tempo is the reference times 1, 2, 1/2, 2/3, 3/2, 4/3 or 3/4 (or 4/5 when
// allowFiveFourths), within 0.5 %.
bool ratioMatch(double bpm, double referenceBpm, bool allowFiveFourths);

// The reconciling half of estimate: the detection weighed against the whole duration and the hint.
TempoEstimate reconcileTempo(const BeatDetection& detection, double durationSeconds, double hintBpm);

} // namespace nurvo::tempo
