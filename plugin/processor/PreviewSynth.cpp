#include "plugin/processor/PreviewSynth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nurvo::preview
{
namespace
{

constexpr float openBound = std::numeric_limits<float>::infinity();
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

} // namespace

PreviewSynth::PreviewSynth() : sine(sineTable())
{
    upperBounds.fill(openBound);
    lowerBounds.fill(-openBound);
}

void PreviewSynth::prepare(double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    for (int n = 0; n < voiceCount; ++n)
        if (voices[static_cast<std::size_t>(n)].state != Stage::off)
            switchOff(n);
    activeCount = 0;
    updateSchedule();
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
    const auto slot = static_cast<std::size_t>(chosen - voices.data());

    const double frequency = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
    const double u = velocity / 127.0;
    const double amplitude = std::sqrt(u) * u * 0.25 * preset.gain;

    double amplitudeSum = 0.0;
    for (int j = 0; j < preset.harmonicCount; ++j)
        amplitudeSum += preset.harmonics[static_cast<std::size_t>(j)];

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
    voice.waiting = true;
    voice.startClock = startClock;
    voice.lane = std::clamp<std::uint64_t>(lane, 1, 3);
    voice.releaseClock = startClock + std::max<std::int64_t>(lengthSamples, 1);
    voice.phaseIncrement = frequency / rate;
    voice.attackStep = preset.attackSeconds > 0.0 ? static_cast<float>(1.0 / (preset.attackSeconds * rate)) : 1.0f;
    voice.sustainLevel = static_cast<float>(preset.sustainLevel);
    voice.decayStep = preset.decaySeconds > 0.0
                          ? static_cast<float>((1.0 - preset.sustainLevel) / (preset.decaySeconds * rate))
                          : 1.0f;
    voice.releaseStep = 0.0f;
    voice.releaseSeconds = static_cast<float>(preset.releaseSeconds);

    // Silent until its start clock comes.
    phases[slot] = 0.0;
    phaseIncrements[slot] = 0.0;
    levels[slot] = 0.0f;
    slopes[slot] = 0.0f;
    upperBounds[slot] = openBound;
    lowerBounds[slot] = -openBound;
    voiceGains[slot] = lastGains[static_cast<std::size_t>(voice.lane)];
    updateSchedule();
}

void PreviewSynth::releaseScheduled()
{
    for (int n = 0; n < voiceCount; ++n)
    {
        auto& voice = voices[static_cast<std::size_t>(n)];
        if (voice.state == Stage::off || !voice.scheduled)
            continue;
        if (voice.startClock > sampleClock)
            switchOff(n);
        else if (voice.state != Stage::release)
            voice.releaseClock = std::min(voice.releaseClock, sampleClock);
    }
    updateSchedule();
}

void PreviewSynth::switchOff(int slot)
{
    const auto n = static_cast<std::size_t>(slot);
    voices[n].state = Stage::off;
    voices[n].waiting = false;
    levels[n] = 0.0f;
    slopes[n] = 0.0f;
    phaseIncrements[n] = 0.0;
    upperBounds[n] = openBound;
    lowerBounds[n] = -openBound;
    --activeCount;
}

void PreviewSynth::updateSchedule()
{
    nextEventClock = never;
    voiceRange = 0;
    harmonicRows = 0;
    for (int n = 0; n < voiceCount; ++n)
    {
        const auto& voice = voices[static_cast<std::size_t>(n)];
        if (voice.state == Stage::off)
            continue;
        voiceRange = n + 1;
        harmonicRows = std::max(harmonicRows, voice.harmonicsInUse);
        if (voice.waiting)
            nextEventClock = std::min(nextEventClock, voice.startClock);
        else if (voice.state != Stage::release)
            nextEventClock = std::min(nextEventClock, voice.releaseClock);
    }
}

void PreviewSynth::enterRelease(int slot)
{
    const auto n = static_cast<std::size_t>(slot);
    auto& voice = voices[n];
    // The release always takes its time, from whatever level the voice has reached.
    const double releaseSamples = static_cast<double>(voice.releaseSeconds) * rate;
    voice.releaseStep = releaseSamples > 0.0 ? static_cast<float>(levels[n] / releaseSamples) : levels[n];
    if (!(voice.releaseStep > 0.0f))
        voice.releaseStep = 1.0f;
    voice.state = Stage::release;
    slopes[n] = -voice.releaseStep;
    upperBounds[n] = openBound;
    lowerBounds[n] = 0.0f;
}

void PreviewSynth::startAndRelease()
{
    for (int n = 0; n < voiceRange; ++n)
    {
        auto& voice = voices[static_cast<std::size_t>(n)];
        if (voice.state == Stage::off)
            continue;
        if (voice.waiting)
        {
            if (voice.startClock > sampleClock)
                continue;
            voice.waiting = false;
            const auto slot = static_cast<std::size_t>(n);
            phaseIncrements[slot] = voice.phaseIncrement;
            slopes[slot] = voice.attackStep;
            upperBounds[slot] = 1.0f;
            lowerBounds[slot] = -openBound;
        }
        if (voice.state != Stage::release && voice.releaseClock <= sampleClock)
            enterRelease(n);
    }
    updateSchedule();
}

void PreviewSynth::finishStages(int width)
{
    bool ended = false;
    for (int n = 0; n < width; ++n)
    {
        const auto slot = static_cast<std::size_t>(n);
        if (!(levels[slot] >= upperBounds[slot] || levels[slot] <= lowerBounds[slot]))
            continue;
        auto& voice = voices[slot];
        if (voice.state == Stage::attack)
        {
            levels[slot] = 1.0f;
            voice.state = voice.sustainLevel >= 1.0f ? Stage::sustain : Stage::decay;
            if (voice.state == Stage::decay)
            {
                slopes[slot] = -voice.decayStep;
                upperBounds[slot] = openBound;
                lowerBounds[slot] = voice.sustainLevel;
                continue;
            }
        }
        else if (voice.state == Stage::decay)
        {
            levels[slot] = voice.sustainLevel;
            voice.state = Stage::sustain;
        }
        // Sustain holds until the release (a sustain of 0 ends the voice at once); a release ends at 0.
        slopes[slot] = 0.0f;
        upperBounds[slot] = openBound;
        lowerBounds[slot] = 0.0f;
        if (levels[slot] <= 0.0f)
        {
            switchOff(n);
            ended = true;
        }
    }
    if (ended)
        updateSchedule();
}

// Harmonic h of a voice is sin(h·θ) at its phase θ. The table gives sin θ and cos θ (a quarter table
// further on); higher harmonics follow from sin((h+1)θ) = 2 cos θ · sin(hθ) − sin((h−1)θ), which
// stays within 1e-5 of the true sine up to harmonic 8 (a table read per harmonic: 4e-7) at a
// fraction of the cost.
// Every step runs across the voices side by side, so it vectorises; a voice's slots past its
// harmonic count hold amplitude 0 and a voice that does not sound has level 0.
float PreviewSynth::renderSample(const PartGains& partGains)
{
    float output = 0.0f;
    if (activeCount > 0)
    {
        if (sampleClock >= nextEventClock)
            startAndRelease();

        // Rounded up to whole vectors; the voices past the range are off.
        const int width = (voiceRange + 7) & ~7;

        // Envelope: one step along each voice's slope; voices that leave their stage's range are rare.
        std::int32_t stageEnds = 0; // an integer, not a bool, so the loop vectorises
        for (int n = 0; n < width; ++n)
        {
            const float level = levels[n] + slopes[n];
            levels[n] = level;
            stageEnds |= static_cast<std::int32_t>(level >= upperBounds[n]) | static_cast<std::int32_t>(level <= lowerBounds[n]);
        }
        if (stageEnds != 0)
            finishStages(width);

        // Oscillator: table position of each phase, then the phase moves on and wraps into 0..1
        // (its integer part removed; phases are never negative).
        for (int n = 0; n < width; ++n)
        {
            const double position = phases[n] * sineTableSize;
            const auto whole = static_cast<std::int32_t>(position);
            tableIndices[n] = whole;
            fractions[n] = static_cast<float>(position - whole);
            const double next = phases[n] + phaseIncrements[n];
            phases[n] = next - static_cast<double>(static_cast<std::int32_t>(next));
        }
        const float* table = sine.data();
        for (int n = 0; n < width; ++n)
        {
            const float* sineEntry = table + (tableIndices[n] & (sineTableSize - 1));
            const float* cosineEntry = table + ((tableIndices[n] + sineTableSize / 4) & (sineTableSize - 1));
            sines[n] = sineEntry[0] + fractions[n] * (sineEntry[1] - sineEntry[0]);
            twiceCosines[n] = 2.0f * (cosineEntry[0] + fractions[n] * (cosineEntry[1] - cosineEntry[0]));
        }

        if (partGains != lastGains)
        {
            lastGains = partGains;
            for (int n = 0; n < voiceCount; ++n)
                voiceGains[n] = partGains[static_cast<std::size_t>(voices[static_cast<std::size_t>(n)].lane)];
        }
        // A gain of exactly 1 leaves the level as it is: the product is exact.
        for (int n = 0; n < width; ++n)
            weights[n] = static_cast<float>(levels[n] * voiceGains[n]);

        std::array<float, voiceCount> previous; // filled below up to width
        std::array<float, voiceCount> current;
        std::array<float, voiceCount> sum;
        for (int n = 0; n < width; ++n)
        {
            previous[n] = 0.0f;
            current[n] = sines[n];
            sum[n] = amplitudes[0][n] * sines[n];
        }
        for (int h = 1; h < harmonicRows; ++h)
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
        // Eight running sums side by side, each over every eighth voice, so the products are added
        // a vector at a time rather than one after another.
        std::array<float, 8> partial{};
        for (int first = 0; first < width; first += 8)
            for (int l = 0; l < 8; ++l)
                partial[l] += weights[first + l] * sum[first + l];
        output = ((partial[0] + partial[1]) + (partial[2] + partial[3]))
                 + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }
    ++sampleClock;
    return output;
}

} // namespace nurvo::preview
