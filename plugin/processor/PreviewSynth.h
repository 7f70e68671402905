#pragma once

#include "plugin/processor/PreviewSounds.h"

#include <array>
#include <cstdint>

namespace nurvo::preview
{

// Who a voice belongs to: playback voices are released when playback jumps or stops, auditions
// always play out.
enum class VoiceOwner
{
    playback,
    audition,
};

// The small additive synth of the preview. Audio thread only, after construction: no allocation,
// no locks. Its sample clock runs on from construction and is never reset.
class PreviewSynth
{
public:
    static constexpr int voiceCount = 48;

    // Part gains in the player's order: Audio, Vocals, Music, Bass. Voices use entries 1 to 3.
    using PartGains = std::array<double, 4>;

    PreviewSynth();

    // Switches every voice off; the clock keeps running. A rate not above 0 counts as 44100.
    void prepare(double sampleRate);

    // Starts a voice that sounds from startClock for lengthSamples (at least one sample). When all
    // voices sound, the one that started earliest is taken over.
    void noteOn(int pitch, int velocity, int sound, std::int64_t startClock, std::int64_t lengthSamples,
                VoiceOwner owner, std::uint64_t lane);

    // Playback voices that have not started yet are dropped; started ones begin their release.
    void releaseScheduled();

    // One mono sample; advances the clock by one.
    float renderSample(const PartGains& partGains);

    int activeVoices() const { return activeCount; }
    std::int64_t clock() const { return sampleClock; }
    double sampleRate() const { return rate; }

private:
    enum class Stage : std::uint8_t
    {
        off = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4,
    };

    struct Voice
    {
        Stage state = Stage::off;
        bool scheduled = false;
        std::uint64_t lane = 1;
        std::int32_t harmonicsInUse = 0;
        std::int64_t startClock = 0;
        std::int64_t releaseClock = 0;
        double phase = 0.0;
        double phaseIncrement = 0.0;
        float level = 0.0f;
        float attackStep = 1.0f;
        float decayStep = 1.0f;
        float sustainLevel = 0.0f;
        float releaseSeconds = 0.0f;
        float releaseStep = 0.0f;
    };

    // Advances the envelope by one sample; false when the voice has ended.
    bool advanceEnvelope(Voice& voice);
    float sumHarmonics(int slots, int harmonics);
    void switchOff(Voice& voice);

    std::array<Voice, voiceCount> voices{};
    // Per-voice values laid out voice by voice, so the harmonics of all voices are summed together.
    // amplitudes[h][voice] is harmonic h + 1, already scaled (0 past the voice's count).
    std::array<std::array<float, voiceCount>, 8> amplitudes{};
    std::array<float, voiceCount> sines{};
    std::array<float, voiceCount> twiceCosines{};
    std::array<float, voiceCount> weights{};
    const std::array<float, sineTableSize + 1>& sine;
    double rate = 44100.0;
    std::int64_t sampleClock = 0;
    std::int32_t activeCount = 0;
};

} // namespace nurvo::preview
