#pragma once

namespace nurvo::tempo
{

enum class TempoMode : int
{
    Detected = 0,
    FollowHost = 1,
    Manual = 2,
};

// The tempo grid on which seconds become beats. Built whole by the processor's makeTimeAxis.
struct TimeAxis
{
    double tempo = 120.0;   // BPM, always above 0
    double leadBeats = 0.0; // 0 <= leadBeats < 4
    TempoMode mode = TempoMode::Detected;
    bool detectedUsed = false;
};

} // namespace nurvo::tempo
