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

    voice.harmonics.fill(0.0f);
    voice.harmonicsInUse = 0;
    for (int j = 1; j <= preset.harmonicCount; ++j)
    {
        // Harmonics near or above Nyquist would alias; they still count in the sum, so the
        // fundamental's level does not depend on the rate.
        if (j * frequency > 0.45 * rate)
            break;
        voice.harmonics[static_cast<std::size_t>(j - 1)] =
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

bool PreviewSynth::advanceEnvelope(Voice& voice)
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

float PreviewSynth::renderSample(const PartGains& partGains)
{
    float output = 0.0f;
    if (activeCount > 0)
    {
        const float* table = sine.data();
        for (auto& voice : voices)
        {
            if (voice.state == Stage::off || voice.startClock > sampleClock)
                continue;
            if (!advanceEnvelope(voice))
                continue;

            float raw = 0.0f;
            for (int h = 0; h < voice.harmonicsInUse; ++h)
            {
                // frac(h × phase) × 4096 splits exactly into the table index and the fraction,
                // since scaling by 4096 loses nothing.
                const double position = (h + 1) * voice.phase * sineTableSize;
                const auto whole = static_cast<std::int64_t>(position);
                const float fraction = static_cast<float>(position - static_cast<double>(whole));
                const auto index = static_cast<std::size_t>(whole & (sineTableSize - 1));
                const float a = table[index];
                raw += voice.harmonics[static_cast<std::size_t>(h)] * (a + fraction * (table[index + 1] - a));
            }

            voice.phase += voice.phaseIncrement;
            voice.phase -= std::floor(voice.phase);

            const float sample = voice.level * raw;
            const double gain = partGains[static_cast<std::size_t>(voice.lane)];
            output += gain == 1.0 ? sample : static_cast<float>(sample * gain);
        }
    }
    ++sampleClock;
    return output;
}

} // namespace nurvo::preview
