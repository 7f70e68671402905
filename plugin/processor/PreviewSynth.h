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

    // What the envelope needs only when a voice changes stage.
    struct Voice
    {
        Stage state = Stage::off;
        bool scheduled = false;
        bool waiting = false; // its start clock has not come yet
        std::uint64_t lane = 1;
        std::int32_t harmonicsInUse = 0;
        std::int64_t startClock = 0;
        std::int64_t releaseClock = 0;
        double phaseIncrement = 0.0;
        float attackStep = 1.0f;
        float decayStep = 1.0f;
        float sustainLevel = 0.0f;
        float releaseSeconds = 0.0f;
        float releaseStep = 0.0f;
    };

    // Starts waiting voices whose clock has come and begins due releases.
    void startAndRelease();
    // Voices whose level left its stage's range in this sample: next stage, or off.
    void finishStages(int width);
    void enterRelease(int slot);
    void switchOff(int slot);
    // Earliest clock at which a voice starts or begins its release; the voice range and harmonic count.
    void updateSchedule();

    std::array<Voice, voiceCount> voices{};

    // Per-sample state voice by voice, so each step runs across all voices at once. Between stage
    // changes a level only moves by its slope; a stage ends when the level reaches its upper or lower
    // bound. Voices that are off or still waiting have level, slope and phase increment 0 and open
    // bounds, so they contribute nothing and never end a stage.
    alignas(32) std::array<double, voiceCount> phases{};
    alignas(32) std::array<double, voiceCount> phaseIncrements{};
    alignas(32) std::array<double, voiceCount> voiceGains{};
    alignas(32) std::array<float, voiceCount> levels{};
    alignas(32) std::array<float, voiceCount> slopes{};
    alignas(32) std::array<float, voiceCount> upperBounds{};
    alignas(32) std::array<float, voiceCount> lowerBounds{};
    alignas(32) std::array<std::int32_t, voiceCount> tableIndices{};
    alignas(32) std::array<float, voiceCount> fractions{};
    // amplitudes[h][voice] is harmonic h + 1, already scaled (0 past the voice's count).
    alignas(32) std::array<std::array<float, voiceCount>, 8> amplitudes{};
    alignas(32) std::array<float, voiceCount> sines{};
    alignas(32) std::array<float, voiceCount> twiceCosines{};
    alignas(32) std::array<float, voiceCount> weights{};
    const std::array<float, sineTableSize + 1>& sine;
    double rate = 44100.0;
    std::int64_t sampleClock = 0;
    std::int32_t activeCount = 0;
    std::int64_t nextEventClock = 0;
    std::int32_t voiceRange = 0;    // voices past this one are off
    std::int32_t harmonicRows = 0;  // the most harmonics any voice in the range uses
    PartGains lastGains{};          // the gains voiceGains were taken from
};

} // namespace nurvo::preview
