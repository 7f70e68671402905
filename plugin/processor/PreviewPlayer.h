#pragma once

#include "plugin/processor/PreviewSchedule.h"
#include "plugin/processor/PreviewSynth.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace nurvo::preview
{

// One request from the message thread to the audio thread.
struct PreviewCommand
{
    enum class Kind : std::uint8_t
    {
        play = 0,
        stop = 1,
        seek = 2,
        audition = 3,
    };

    Kind kind = Kind::play;
    std::int64_t playId = 0;
    double position = 0.0; // seconds
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    std::int32_t pitch = 60;
    std::int32_t velocity = 100;
    std::int32_t sound = 0;
    std::uint64_t laneTag = 1;
};

// Plays the current schedule's notes through the synth mixed with its audio. Two threads: the
// message thread (schedules, requests, queries) and the audio thread (render). They meet only
// through atomics: schedules cross by pointer exchange (created and freed on the message thread),
// play and audition requests through a single-producer single-consumer ring, and stop and seek
// through latest-request atomics that a full ring cannot lose. render never locks, allocates or frees.
class PreviewPlayer
{
public:
    static constexpr std::uint32_t ringSize = 256;

    // Volumes in dB in the order Audio, Vocals, Music, Bass.
    using PartVolumes = std::array<float, 4>;

    PreviewPlayer();
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Called while the audio callback is not running. A rate not above 0 counts as 44100.
    void prepare(double outputSampleRate);

    // Message thread. An empty schedule stands for "nothing": no audio, no events.
    void setSchedule(std::unique_ptr<PreviewSchedule> schedule);
    // Message thread: frees the schedule that the audio thread has put aside.
    void releaseRetired();
    // Message thread: how many schedules setSchedule has been handed; for callers that follow the
    // hand-over (tests, tools).
    std::uint64_t schedulesHanded() const { return handedSchedules; }

    // Message thread. Returns the new play id, or 0 when the request could not be queued (the
    // ring is full); then nothing changes and the previous playback, if any, stays active.
    std::int64_t play(double positionSeconds, double rangeStartSeconds, double rangeEndSeconds);
    void stop();
    // Moves a playing preview; does nothing while stopped.
    void seek(double positionSeconds);
    // Sounds one key for a quarter second; false when the ring is full and the key was not queued.
    bool audition(int pitch, int velocity, int sound, std::uint64_t laneTag);

    bool isPlaying() const { return activePlayId.load() != 0; }
    double position() const { return playHead.load(); }

    // Audio thread: adds the preview into both channels (never clears them).
    void render(float* left, float* right, int sampleCount, float listenMix, const PartVolumes& volumesDecibels);

private:
    struct GainRamp
    {
        float lastDecibels = 0.0f;
        double current = 1.0;
        double target = 1.0;
        double step = 0.0;
        std::int32_t samplesLeft = 0;
    };

    bool ringFull() const;
    void enqueue(const PreviewCommand& command);

    // Audio thread helpers.
    void takePendingSchedule();
    void applyVolumes(const PartVolumes& volumesDecibels, bool idle);
    void runCommands();
    void startPlayback(const PreviewCommand& command);
    void stopPlayback();
    void applyLatestStop();
    void applyLatestSeek();
    void endPlayback();
    void relocate(double seconds, std::int64_t clock);
    void findNextEvent(std::int64_t clock);
    std::int64_t clocksFromAnchor(double seconds) const;
    double timelineSeconds(std::int64_t clock) const;
    void readSource(std::int64_t clock, float& left, float& right) const;
    void updateMixWeights();

    // Hand-over.
    std::uint64_t handedSchedules = 0; // message thread only
    std::atomic<PreviewSchedule*> pendingSchedule{nullptr};
    std::atomic<PreviewSchedule*> retiredSchedule{nullptr};
    std::array<PreviewCommand, ringSize> ring{};
    std::atomic<std::uint32_t> readIndex{0};
    std::atomic<std::uint32_t> writeIndex{0};

    // Shared scalars.
    std::atomic<std::int64_t> activePlayId{0};
    std::atomic<double> playHead{0.0};
    // Every play id up to this one has been stopped.
    std::atomic<std::int64_t> stoppedThrough{0};
    // The latest seek, written as a sequence lock: odd while the message thread writes it.
    std::atomic<std::uint64_t> seekSequence{0};
    std::atomic<std::int64_t> seekPlayId{0};
    std::atomic<double> seekPosition{0.0};

    // Message-thread state.
    std::int64_t playIdCounter = 0;
    double playOrigin = 0.0;

    // Audio-thread state.
    PreviewSchedule* current = nullptr; // owned; freed only on the message thread
    PreviewSynth synth;
    std::array<GainRamp, 4> ramps{};
    std::int32_t rampLength = 441;
    double outputRate = 44100.0;
    bool playing = false;
    bool jumpPending = false;
    bool rangeActive = false;
    std::int64_t renderingPlayId = 0;
    std::int64_t lastPlayIdRead = 0;
    std::uint64_t seekSequenceSeen = 0;
    double playStartPosition = 0.0;
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    double jumpTarget = 0.0;
    std::int64_t anchorClock = 0;
    std::int64_t anchorSourceSample = 0;
    double anchorSeconds = 0.0;
    double anchorReadPosition = 0.0;
    std::int64_t endClock = 0;
    std::int64_t nextEventClock = std::numeric_limits<std::int64_t>::max();
    std::uint64_t nextEventIndex = 0;
    double sourceRatio = 1.0;
    bool ratesEqual = true;
    float transportFade = 0.0f;
    float fadeStep = 0.0f;
    float audioFade = 1.0f;
    double mixAngle = 0.0;
    double mixAngleTarget = 0.0;
    double angleStep = 0.0;
    float audioWeight = 0.0f;
    float notesWeight = 0.0f;
};

} // namespace nurvo::preview
