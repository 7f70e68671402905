#include "plugin/processor/PreviewSynth.h"

#include <algorithm>
#include <cmath>

namespace nurvo::preview
{

PreviewSynth::PreviewSynth() : sine(sineTable()) {}

void PreviewSynth::prepare(double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    for (auto& voice : voices)
        voice.state = Stage::off;
    activeCount = 0;
}

void PreviewSynth::noteOn(int pitch, int velocity, int sound, std::int64_t startClock, std::int64_t lengthSamples,
                          VoiceOwner owner, std::uint64_t lane)
{
    const auto& preset = soundPresets()[static_cast<std::size_t>(std::clamp(sound, 0, soundCount - 1))];
    pitch = std::clamp(pitch, 0, 127);
    velocity = std::clamp(velocity, 1, 127);

    Voice* chosen = nullptr;
    for (auto& voice : voices)
        if (voice.state == Stage::off)
        {
            chosen = &voice;
            ++activeCount;
            break;
        }
    if (chosen == nullptr)
    {
        chosen = &voices[0];
        for (auto& voice : voices)
            if (voice.startClock < chosen->startClock)
                chosen = &voice;
    }
    Voice& voice = *chosen;

    const double frequency = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    const double u = velocity / 127.0;
    const double amplitude = std::sqrt(u) * u * 0.25 * preset.gain;

    double amplitudeSum = 0.0;
    for (int j = 0; j < preset.harmonicCount; ++j)
        amplitudeSum += preset.harmonics[static_cast<std::size_t>(j)];

    const auto slot = static_cast<std::size_t>(chosen - voices.data());
    for (auto& column : amplitudes)
        column[slot] = 0.0f;
    voice.harmonicsInUse = 0;
    for (int j = 1; j <= preset.harmonicCount; ++j)
    {
        // Harmonics near or above Nyquist would alias; they still count in the sum, so the
        // fundamental's level does not depend on the rate.
        if (j * frequency > 0.45 * rate)
            break;
        amplitudes[static_cast<std::size_t>(j - 1)][slot] =
            static_cast<float>(amplitude * preset.harmonics[static_cast<std::size_t>(j - 1)] / amplitudeSum);
        voice.harmonicsInUse = j;
    }

    voice.scheduled = owner == VoiceOwner::playback;
    voice.state = Stage::attack;
    voice.startClock = startClock;
    voice.phase = 0.0;
    voice.lane = std::clamp<std::uint64_t>(lane, 1, 3);
    voice.level = 0.0f;
    voice.releaseClock = startClock + std::max<std::int64_t>(lengthSamples, 1);
    voice.phaseIncrement = frequency / rate;
    voice.attackStep = preset.attackSeconds > 0.0 ? static_cast<float>(1.0 / (preset.attackSeconds * rate)) : 1.0f;
    voice.sustainLevel = static_cast<float>(preset.sustainLevel);
    voice.decayStep = preset.decaySeconds > 0.0
                          ? static_cast<float>((1.0 - preset.sustainLevel) / (preset.decaySeconds * rate))
                          : 1.0f;
    voice.releaseStep = 0.0f;
    voice.releaseSeconds = static_cast<float>(preset.releaseSeconds);
}

void PreviewSynth::releaseScheduled()
{
    for (auto& voice : voices)
    {
        if (voice.state == Stage::off || !voice.scheduled)
            continue;
        if (voice.startClock > sampleClock)
            switchOff(voice);
        else if (voice.state != Stage::release)
            voice.releaseClock = std::min(voice.releaseClock, sampleClock);
    }
}

void PreviewSynth::switchOff(Voice& voice)
{
    voice.state = Stage::off;
    --activeCount;
}

inline bool PreviewSynth::advanceEnvelope(Voice& voice)
{
    if (voice.state != Stage::release && voice.releaseClock <= sampleClock)
    {
        // The release always takes its time, from whatever level the voice has reached.
        const double releaseSamples = static_cast<double>(voice.releaseSeconds) * rate;
        voice.releaseStep = releaseSamples > 0.0 ? static_cast<float>(voice.level / releaseSamples) : voice.level;
        if (!(voice.releaseStep > 0.0f))
            voice.releaseStep = 1.0f;
        voice.state = Stage::release;
    }

    switch (voice.state)
    {
    case Stage::attack:
        voice.level += voice.attackStep;
        if (voice.level >= 1.0f)
        {
            voice.level = 1.0f;
            voice.state = voice.sustainLevel >= 1.0f ? Stage::sustain : Stage::decay;
        }
        break;
    case Stage::decay:
        voice.level -= voice.decayStep;
        if (voice.level <= voice.sustainLevel)
        {
            voice.level = voice.sustainLevel;
            voice.state = Stage::sustain;
        }
        break;
    case Stage::release:
        voice.level = std::max(0.0f, voice.level - voice.releaseStep);
        break;
    case Stage::sustain:
    case Stage::off:
        break;
    }

    if ((voice.state == Stage::sustain || voice.state == Stage::release) && voice.level <= 0.0f)
    {
        switchOff(voice);
        return false;
    }
    return true;
}

// Harmonic h of a voice is sin(h·θ) at its phase θ. The table gives sin θ and cos θ (a quarter table
// further on); higher harmonics follow from sin((h+1)θ) = 2 cos θ · sin(hθ) − sin((h−1)θ), which
// stays within 1e-5 of the true sine up to harmonic 8 (a table read per harmonic: 4e-7) at a
// fraction of the cost.
// The recurrence runs across the voices side by side, so it vectorises; a voice's slots past its
// harmonic count hold amplitude 0 and a voice that does not sound has weight 0.
float PreviewSynth::sumHarmonics(int slots, int harmonics)
{
    const int width = (slots + 3) & ~3;
    std::array<float, voiceCount> previous; // filled below up to width
    std::array<float, voiceCount> current;
    std::array<float, voiceCount> sum;
    for (int n = 0; n < width; ++n)
    {
        previous[n] = 0.0f;
        current[n] = sines[n];
        sum[n] = amplitudes[0][n] * sines[n];
    }
    for (int h = 1; h < harmonics; ++h)
    {
        const auto& amplitude = amplitudes[static_cast<std::size_t>(h)];
        for (int n = 0; n < width; ++n)
        {
            const float next = twiceCosines[n] * current[n] - previous[n];
            sum[n] += amplitude[n] * next;
            previous[n] = current[n];
            current[n] = next;
        }
    }
    float output = 0.0f;
    for (int n = 0; n < width; ++n)
        output += weights[n] * sum[n];
    return output;
}

float PreviewSynth::renderSample(const PartGains& partGains)
{
    float output = 0.0f;
    if (activeCount > 0)
    {
        const float* table = sine.data();
        int slots = 0;
        int harmonics = 0;
        for (int n = 0; n < voiceCount; ++n)
        {
            auto& voice = voices[static_cast<std::size_t>(n)];
            sines[n] = 0.0f;
            twiceCosines[n] = 0.0f;
            weights[n] = 0.0f;
            if (voice.state == Stage::off || voice.startClock > sampleClock)
                continue;
            if (!advanceEnvelope(voice))
                continue;

            const double position = voice.phase * sineTableSize;
            const auto whole = static_cast<std::int32_t>(position);
            const auto fraction = static_cast<float>(position - whole);
            const float* sineEntry = table + (whole & (sineTableSize - 1));
            const float* cosineEntry = table + ((whole + sineTableSize / 4) & (sineTableSize - 1));
            sines[n] = sineEntry[0] + fraction * (sineEntry[1] - sineEntry[0]);
            twiceCosines[n] = 2.0f * (cosineEntry[0] + fraction * (cosineEntry[1] - cosineEntry[0]));

            voice.phase += voice.phaseIncrement;
            if (voice.phase >= 1.0)
                voice.phase -= voice.phase < 2.0 ? 1.0 : std::floor(voice.phase);

            const double gain = partGains[static_cast<std::size_t>(voice.lane)];
            weights[n] = gain == 1.0 ? voice.level : static_cast<float>(voice.level * gain);
            if (voice.harmonicsInUse > 0)
            {
                slots = n + 1;
                harmonics = std::max(harmonics, static_cast<int>(voice.harmonicsInUse));
            }
        }
        if (slots > 0)
            output = sumHarmonics(slots, harmonics);
    }
    ++sampleClock;
    return output;
}

} // namespace nurvo::preview
