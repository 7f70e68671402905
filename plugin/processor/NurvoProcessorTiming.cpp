/*
 * Decides which tempo and lead-in the processor works with. makeTimeAxis picks the detected, host
 * or manual tempo from the parameters and falls back when the preferred one is unusable.
 * currentTimeAxis feeds it the snapshot's detection, or zeros when there is no snapshot, and
 * currentLaneSettings passes the outcome on to the engine.
 */
#include "plugin/processor/NurvoProcessor.h"

#include <cmath>

namespace nurvo
{

namespace
{

bool usableTempo(double bpm)
{
    return std::isfinite(bpm) && bpm > 0.0;
}

// Beats of lead-in that put the first downbeat on a bar line (beat 4, the start of the second bar).
double leadBeatsFor(double tempo, double downbeatSeconds)
{
    if (!(tempo > 0.0) || !std::isfinite(downbeatSeconds) || !(downbeatSeconds > 0.0))
        return 0.0;
    // At 120 BPM a downbeat at 0.75 seconds lies 1.5 beats into the bar, so 2.5 beats of lead-in
    // move it to beat 4.
    const double withinBar = std::fmod(downbeatSeconds * tempo / 60.0, 4.0);
    // Within 0.05 beats of a bar line the downbeat counts as on it. Without the upper test, 3.97
    // would add a pointless lead-in of 0.03 beats.
    if (withinBar < 0.05 || withinBar > 3.95)
        return 0.0;
    return 4.0 - withinBar;
}

} // namespace

tempo::TimeAxis NurvoProcessor::makeTimeAxis(double detectedBpm, double downbeatSeconds) const
{
    const bool automatic = rawValue("tempoAuto", 1.0f) >= 0.5f;
    const bool follow = rawValue("followHost", 0.0f) >= 0.5f;
    double manual = rawValue("tempo", 120.0f);
    if (!usableTempo(manual))
        manual = 120.0;
    const double host = hostBpm.load();
    const bool hostCounts = usableTempo(host);
    const bool detectedOk = usableTempo(detectedBpm);

    tempo::TimeAxis axis;
    // Automatic mode is tested first, so followHost has no effect while tempoAuto is on.
    if (automatic)
    {
        axis.mode = tempo::TempoMode::Detected;
        if (detectedOk)
        {
            axis.tempo = detectedBpm;
            axis.detectedUsed = true;
            axis.leadBeats = leadBeatsFor(axis.tempo, downbeatSeconds);
        }
        else
        {
            axis.detectedUsed = false;
            axis.leadBeats = 0.0;
            axis.tempo = hostCounts ? host : manual;
        }
    }
    else if (follow)
    {
        axis.mode = tempo::TempoMode::FollowHost;
        axis.detectedUsed = false;
        axis.leadBeats = 0.0;
        // The fallback here is a fixed 120, not the manual tempo as in automatic mode.
        axis.tempo = hostCounts ? host : 120.0;
    }
    else
    {
        axis.mode = tempo::TempoMode::Manual;
        axis.detectedUsed = false;
        axis.tempo = manual;
        // The detected tempo only tells whether the downbeat can be used; the beats are counted at
        // the manual tempo. At 100 BPM a downbeat at 0.6 seconds is one beat in and gets a lead-in
        // of 3.
        axis.leadBeats = detectedOk ? leadBeatsFor(axis.tempo, downbeatSeconds) : 0.0;
    }
    return axis;
}

tempo::TimeAxis NurvoProcessor::currentTimeAxis() const
{
    const auto snapshot = session.snapshot();
    return snapshot != nullptr ? makeTimeAxis(snapshot->detectedBpm, snapshot->downbeatSeconds) : makeTimeAxis(0.0, 0.0);
}

engine::LaneSettings NurvoProcessor::currentLaneSettings() const
{
    engine::LaneSettings settings;
    // Ties go to even: the default rounding mode.
    const auto nearest = [](float value) { return static_cast<std::int32_t>(std::nearbyint(value)); };
    // A parameter that is not found leaves the default of its field. Percentages become fractions,
    // so 60 turns into 0.6.
    if (const auto* value = parameters.getRawParameterValue("sensitivity"))
        settings.sensitivity = value->load() / 100.0f;
    if (const auto* value = parameters.getRawParameterValue("minLength"))
        settings.minLength = value->load();
    if (const auto* value = parameters.getRawParameterValue("hold"))
        settings.hold = value->load() / 100.0f;
    if (const auto* value = parameters.getRawParameterValue("quantize"))
        settings.quantize = nearest(value->load());
    if (const auto* value = parameters.getRawParameterValue("vocalAlgo"))
        settings.vocalAlgo = nearest(value->load());

    const auto axis = currentTimeAxis();
    settings.tempo = axis.tempo;
    settings.leadBeats = axis.leadBeats;
    return settings;
}

} // namespace nurvo
