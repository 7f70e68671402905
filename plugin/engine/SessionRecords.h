#pragma once

#include "engine/analysis/LaneRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nurvo
{

// State of a published snapshot. Empty, Ready and Failed are resting states.
enum class SessionStatus : std::int32_t
{
    Empty = 0,
    Reading = 1,
    Analysing = 2,
    Ready = 3,
    Failed = 4,
};

inline bool isResting(SessionStatus status)
{
    return status == SessionStatus::Empty || status == SessionStatus::Ready || status == SessionStatus::Failed;
}

// Drawing data of one lane, filled by the note-editing model when the editor presents a snapshot.
struct LaneRows
{
    bool edited = false;
    bool active = false;
    std::vector<int> visibleRows; // MIDI pitches of the rows shown, top to bottom
    float rowHeight = 0.0f;
    std::int32_t rowMode = 0;
    double longestNote = 0.0; // beats
};

// The whole state the analysis session shows. Built as a local value, then published as
// std::shared_ptr<const SessionSnapshot> and never changed again.
struct SessionSnapshot
{
    SessionStatus status = SessionStatus::Empty;
    std::string fileName;
    double seconds = 0.0;
    double bpm = 120.0;
    std::vector<float> waveMin;
    std::vector<float> waveMax;
    Lanes lanes = makeLanes();
    float splitProgress = 0.0f;
    float notesProgress = 0.0f;
    double remainingSeconds = -1.0;
    std::int64_t analysisStart = 0;  // steady clock, nanoseconds; 0 = not started
    std::int64_t lastProgressAt = 0; // steady clock, nanoseconds
    float downloadFraction = -1.0f;
    std::int64_t downloadBytes = 0;
    std::string error;
    std::uint64_t serial = 0;
    double detectedBpm = 0.0;
    double downbeatSeconds = 0.0;
    double leadBeats = 0.0;
    bool single = false;
    bool classic = false;
    bool fresh = false;
    double elapsedSeconds = -1.0;
    bool vocalAlgoFailed = false;

    // Written only by the note-editing model on the editor's copy of a Ready snapshot.
    bool editView = false;
    double viewStart = 0.0;
    double viewLength = 0.0;
    double audioBeats = 0.0;
    double gridStep = 0.25;
    std::string gridLabel;
    bool drawMode = false;
    double insertMarker = -1.0;
    double rangeStart = -1.0;
    double rangeEnd = -1.0;
    std::int32_t marqueeLane = -1;
    std::array<float, 4> marquee{}; // left, top, right, bottom in the lane's pixels
    std::string readoutText;
    std::int32_t readoutLane = -1;
    float readoutX = 0.0f;
    float readoutY = 0.0f;
    float readoutWidth = 0.0f;
    std::int32_t keyTonic = -1;
    bool keyMinor = false;
    bool highlightScale = false;
    std::array<LaneRows, 3> laneRows{};

    // A timeline position in beats (as lanes store notes) in seconds from the first audio sample;
    // the lead-in gives negative times. A tempo not above 0 counts as 120.
    double beatsToSeconds(double beats) const
    {
        const double tempo = bpm > 0.0 ? bpm : 120.0;
        return (beats - leadBeats) * 60.0 / tempo;
    }
};

using SnapshotPtr = std::shared_ptr<const SessionSnapshot>;

// The decoded input audio: one channel (mono source) or two (the first two of any other).
struct DecodedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

// What the session asks a runner for.
struct AnalysisRequest
{
    juce::File file;
    double bpm = 120.0;
    double seconds = 0.0;
    double leadBeats = 0.0;
    bool single = false;
    std::function<void(float fraction, std::int64_t totalBytes)> onDownload; // may be empty
    std::int32_t algo = -1; // -1: the lane settings decide; 0 or more: re-derive the vocals with it
    bool classic = false;
    bool fresh = false;
};

// Runs analyses for the session. start() returns at once; the callbacks run on the runner's thread,
// done at most once, and none starts after cancel() has returned.
class AnalysisRunner
{
public:
    using Progress = std::function<void(float split, float notes, double remainingSeconds)>;
    using Done = std::function<void(Lanes lanes, std::string error)>;

    virtual ~AnalysisRunner() = default;
    virtual void start(const AnalysisRequest& request, Progress progress, Done done) = 0;
    virtual void cancel() = 0;
    // Called on the caller's thread after a state with this file was restored; calls no callback.
    virtual void restored(const AnalysisRequest& request) = 0;
};

} // namespace nurvo
