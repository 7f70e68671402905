#pragma once

#include "plugin/engine/AudioDecoding.h"
#include "plugin/engine/SessionRecords.h"
#include "plugin/engine/TimeAxis.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nurvo
{

// What the caller knows of the file's tempo when it starts a new analysis.
struct TempoHints
{
    double hintBpm = 0.0;         // the host's tempo; 0 for none
    double seconds = 0.0;         // duration of an earlier analysis of the same file; 0 for none
    double detectedBpm = 0.0;     // that analysis's detected tempo
    double downbeatSeconds = 0.0; // that analysis's downbeat
};

// The analysis session behind the editor: turns an audio file into a sequence of published snapshots.
// Public operations run on the message thread unless noted; operations that stop the work must not be
// called from the session's own thread or from a runner callback.
class Session
{
  public:
    using TimeAxisProvider = std::function<tempo::TimeAxis(double detectedBpm, double downbeatSeconds)>;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setRunner(std::unique_ptr<AnalysisRunner> runner);
    void setTimeAxisProvider(TimeAxisProvider provider);

    void analyseFile(const juce::File& file, double bpm, bool single, bool classic, bool fresh,
                     const TempoHints& hints);
    bool rederive(int algo);
    void restore(const juce::File& file, SessionSnapshot snapshot, bool redetectTempo, bool single);
    bool cancel();
    void clear();

    // Called by the engine link's thread with lanes re-decoded from the snapshot of the given serial.
    bool applyLanes(Lanes lanes, double bpm, double leadBeats, std::uint64_t serial, bool vocalsOnly);

    // Copies taken under the lock; callable from any thread.
    bool isBusy() const;
    SnapshotPtr snapshot() const;
    std::shared_ptr<DecodedAudio> audio() const;
    juce::File file() const;

    // A newly opened file that did not decode (unreadable or too long) while the work of another file was
    // resting Ready: that work was published again in its place, with its audio and file. `count` goes up
    // by one for each such file.
    struct Refusal
    {
        std::uint64_t count = 0;
        juce::File file;
        std::string sentence;
        juce::File kept;
    };
    Refusal lastRefusal() const;

    // Blocks until the current snapshot is another one than `seen`; for callers that follow the sequence
    // of publications (tests, tools).
    SnapshotPtr waitForChange(const SnapshotPtr& seen) const;
    // Blocks until the session is no longer busy.
    void waitUntilIdle() const;

    static constexpr int overviewColumns = 2048;

  private:
    void stopWorker();
    bool publish(SessionSnapshot snapshot, std::uint64_t generation, const juce::File& file);
    // Makes the snapshot current with the file and currentAudio; a resting one becomes the stable work too.
    // The caller holds the mutex and notifies afterwards.
    void publishLocked(SessionSnapshot snapshot, const juce::File& file);
    AudioDecodeResult decodeAudio(const juce::File& file);
    bool keepRestingWork(std::uint64_t generation, const juce::File& refused, const char* sentence);
    void readAndAnalyse(std::uint64_t generation, juce::File file, double bpm, bool single, bool classic,
                        bool fresh, TempoHints hints);
    void startAnalysis(std::uint64_t generation, const juce::File& file, const SessionSnapshot& snapshot,
                       SnapshotPtr previous, int algo);
    void reloadAudio(juce::File file, std::string name, bool redetectTempo, bool single);
    void onDownload(std::uint64_t generation, const juce::File& file, float fraction,
                    std::int64_t totalBytes);
    void onStage(std::uint64_t generation, const juce::File& file, bool single, float split, float notes,
                 double remainingSeconds);
    void onResult(std::uint64_t generation, const juce::File& file, const SnapshotPtr& previous, int algo,
                  Lanes lanes, const std::string& error);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    SnapshotPtr current;
    SnapshotPtr stable;
    juce::File currentFile;
    juce::File stableFile;
    std::uint64_t lastSerial = 0;
    std::uint64_t generation = 0;
    bool busy = false;
    std::atomic<bool> cancelFlag{false};
    std::thread thread;
    std::unique_ptr<AnalysisRunner> runner;
    TimeAxisProvider timeAxisProvider;
    std::shared_ptr<DecodedAudio> currentAudio;
    std::shared_ptr<DecodedAudio> stableAudio;
    Refusal refusal;
};

// The waveform overview of decoded audio: 2048 columns of (lowest, highest) sample, each in -1..1.
void buildOverview(const juce::AudioBuffer<float>& buffer, std::vector<float>& waveMin,
                   std::vector<float>& waveMax);

} // namespace nurvo
