#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace nurvo::capture
{

enum class CaptureState : std::int32_t
{
    idle = 0,
    armed = 1,     // waiting for the host to play
    recording = 2,
    finishing = 3, // no more input; the writer drains and closes the file
    written = 4,
    failed = 5,
};

// What the host's play head says about one block.
struct CapturePosition
{
    bool hasPosition = false;
    bool isPlaying = false;
    bool hasTempo = false;
    double ppqPosition = 0.0; // quarter notes
    double bpm = 0.0;
    double beatsPerBar = 4.0; // quarter notes per bar
};

struct CaptureResult
{
    juce::File file; // empty when the capture failed
    double seconds = 0.0;
    double leadSilenceSeconds = 0.0;
    double hostBpm = 0.0; // 0 when unknown
    bool hostTempoKnown = false;
    std::int32_t droppedBlocks = 0;
    float peak = 0.0f;
};

// Records the host's audio from its play start into a 24-bit stereo WAV file that begins on the
// bar line before the first sample. Three threads: the message thread (start, finish, stop,
// takeResult, state, recordedSeconds), the audio thread (push) and the recorder's writer thread.
class CaptureRecorder
{
public:
    CaptureRecorder();
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Opens the file and arms the recorder; false (and idle) when not idle, the rate is not above 0,
    // or the folder, the file or the WAV writer cannot be made.
    bool start(const juce::File& file, double sampleRate);

    // Audio thread: one block of host audio (right may be null for mono). Never locks or allocates.
    void push(const float* left, const float* right, int sampleCount, const CapturePosition& position);

    // The user's stop: an armed capture is cancelled, a recording one finishes its file.
    void finish();
    // Cancels any capture and deletes its file.
    void stop();
    // After written or failed: the result, and the recorder is idle again. Otherwise an empty result.
    CaptureResult takeResult();

    CaptureState state() const { return static_cast<CaptureState>(currentState.load()); }
    double recordedSeconds() const;

private:
    class Writer;

    struct Gap
    {
        std::int64_t atFrame = 0; // in frames queued into the ring before the gap
        std::int64_t frames = 0;
    };
    static constexpr int gapSlots = 64;

    bool moveState(CaptureState from, CaptureState to);
    void waitForPushToEnd() const;
    void stopWriter();
    void record(const float* left, const float* right, int sampleCount);

    std::atomic<std::int32_t> currentState{static_cast<std::int32_t>(CaptureState::idle)};
    std::atomic<bool> inPush{false};
    std::unique_ptr<Writer> writer;
    juce::File file;
    double rate = 48000.0;

    juce::AudioBuffer<float> ring;
    std::array<float*, 2> ringChannels{};
    juce::AbstractFifo fifo{1};
    // Dropped blocks cross as gaps that the writer fills with silence, in stream order.
    std::array<Gap, gapSlots> gaps{};
    juce::AbstractFifo gapFifo{gapSlots};

    std::atomic<double> latchedPpq{0.0};
    std::atomic<double> latchedBpm{0.0};
    std::atomic<double> latchedBeatsPerBar{4.0};
    std::atomic<bool> tempoKnown{false};

    std::atomic<std::int32_t> framesPushed{0};
    std::atomic<std::int32_t> droppedBlocks{0};
    std::atomic<float> peak{0.0f};
    // Dropped frames not yet announced as a gap; the writer adds what is left at the end.
    std::atomic<std::int64_t> unannouncedGapFrames{0};

    // Audio-thread state.
    bool sawPlaying = false;
    double expectedNextPpq = -1.0;
    std::int64_t framesQueued = 0;

    std::atomic<double> leadSilenceSeconds{0.0};
};

// The "Captures" folder in the product's per-user data folder, where a project that names a capture finds it
// again (a cache folder may be emptied by anyone).
juce::File capturesFolder();
// "Capture " and the local time; a taken name gets "_2", "_3" and so on.
juce::File newCaptureFile(const juce::File& folder, const juce::Time& localTime);

} // namespace nurvo::capture
