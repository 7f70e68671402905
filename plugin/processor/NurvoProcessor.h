#pragma once

#include "plugin/edit/EditSession.h"
#include "plugin/engine/EngineLink.h"
#include "plugin/engine/EngineOptions.h"
#include "plugin/engine/LaneSettings.h"
#include "plugin/engine/Session.h"
#include "plugin/engine/TimeAxis.h"
#include "plugin/processor/CaptureRecorder.h"
#include "plugin/processor/PreviewPlayer.h"
#include "plugin/processor/PreviewSchedule.h"
#include "presets/controller/PresetController.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nurvo
{

// How an analysis treats the audio: split into vocals, music and bass, or as one instrument.
enum class SplitMode : int
{
    Multi = 0,
    Single = 1,
};

// The file types the framework's readers open for analysis (case-insensitive extension test).
bool isSupportedAudioFile(const juce::File& file);

// What the host's play head says about the coming block; no head or no position gives hasPosition false.
capture::CapturePosition hostPosition(juce::AudioPlayHead* head);

// The plug-in's audio processor: owns every long-lived object of the plug-in side for the instance's life.
// Everything but processBlock, getStateInformation and the two providers runs on the message thread.
class NurvoProcessor : public juce::AudioProcessor
{
public:
    struct VocalAlgoStatus
    {
        int current = 0; // 0 Neural, 1 Algorithmic
        bool busy = false;
        bool locked = false;
        bool needsRederive = false;
    };

    // Plain parameter values for "sensitivity" (percent), "hold" (percent) and "minLength" (ms).
    struct NoteStyle
    {
        float sensitivity = 84.0f;
        float hold = 50.0f;
        float minLength = 50.0f;
        std::string label = "few notes";
    };

    NurvoProcessor();
    ~NurvoProcessor() override;
    NurvoProcessor(const NurvoProcessor&) = delete;
    NurvoProcessor& operator=(const NurvoProcessor&) = delete;

    engine::EngineLink& connectEngine(const engine::EngineOptions& options);

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    // Lane settings and time axis; any thread, read-only.
    tempo::TimeAxis makeTimeAxis(double detectedBpm, double downbeatSeconds) const;
    tempo::TimeAxis currentTimeAxis() const;
    engine::LaneSettings currentLaneSettings() const;

    // Operations the editor drives (message thread).
    // False for an unsupported extension, and for a file that does not decode while the session holds
    // work (an analysis running or ready, with its edits): that work stays and loadRefusal says why.
    bool loadFile(const juce::File& file, bool isNew);
    // The sentence for the last file loadFile refused to decode in place of the open work; empty after
    // any other outcome.
    const std::string& loadRefusal() const { return refusedSentence; }
    // A file loadFile took that the session then could not decode further in: the work before it is back
    // (its file and lane settings too). Handed out once, after adoptSnapshot has seen it.
    std::optional<Session::Refusal> takeLateRefusal() { return std::exchange(lateRefusal, std::nullopt); }
    bool setSplitMode(int mode);
    bool setTestModel(int index);
    bool retryAnalysis();
    // Cancels a running analysis and puts back what it was about to change (a pending split mode).
    void applyPendingChanges();
    VocalAlgoStatus vocalAlgoStatus() const;
    // True when the session rests on a ready analysis whose lanes are decoded with the current lane
    // settings, so that what an export writes is what the settings give. Any thread.
    bool lanesFollowSettings() const;
    bool selectVocalAlgo(int algo);
    void adoptSnapshot(SnapshotPtr snapshot);
    NoteStyle suggestNoteStyle(const SessionSnapshot& snapshot) const;
    void applyNoteStyle(const SessionSnapshot& snapshot);
    void setParameterValue(const char* id, float plainValue);
    std::array<bool, 4> partsAudible() const;
    std::array<int, 3> soundChoices() const;
    void refreshPreview(const SessionSnapshot& snapshot);
    bool startPreview(double rangeStart, double rangeEnd);
    void stopPreview();
    void clearPreview();
    void setPreviewPosition(double seconds, bool seek);
    bool startCapture();
    // An armed capture is cancelled, a recording one starts finishing; the recorder's state afterwards.
    capture::CaptureState stopCapture();
    void cancelCapture();
    void onCaptureTimer();
    bool finishCapture();
    // This instance's folder for MIDI drag files, readable by the user alone and made again whenever it is
    // missing; a folder that cannot be made is still returned (writing into it then fails).
    juce::File tempFolder();

    // Plug-in state.
    void restoreState(juce::ValueTree state);
    void migrateListenSound(juce::ValueTree& state);

    // Reached directly by the editor. Declaration order is construction order.
    juce::AudioProcessorValueTreeState parameters;

private:
    std::mutex fileMutex;
    juce::File audioFile;
    // The capture being shown while no state handed to the host names it yet: when another file takes its
    // place, nothing refers to it any more and its file is removed. Guarded by fileMutex.
    juce::File unsavedCapture;
    // Removes the unsaved capture unless it is `next`, the file that is shown from now on.
    void dropUnsavedCapture(const juce::File& next);

public:
    // Atomic because a host may save the state on a thread other than the editor's.
    std::atomic<int> editorWidth{0};
    std::atomic<int> splitMode{1};
    // Lanes the editor does not show (bit 0 Vocals, 1 Music, 2 Bass); their solos do not count. 0 without
    // an editor.
    std::atomic<int> hiddenLanes{0};

    SplitMode currentSplitMode() const { return splitMode.load() == 1 ? SplitMode::Single : SplitMode::Multi; }

private:
    std::atomic<int> revertSplitMode{-1};

public:
    void* testModelTarget = nullptr; // nothing supplies one in this system
    int testModel = 0;

private:
    std::atomic<double> hostBpm{0.0};
    juce::File tempFolderPath;

public:
    edit::EditSession editSession;

private:
    bool pendingAutoStyle = false;
    std::string refusedSentence;
    std::optional<Session::Refusal> lateRefusal;
    std::uint64_t refusalsSeen = 0;
    // The lane settings a new file's open replaced, put back if the session cannot decode that file.
    juce::File adjustedFor;
    std::array<float, 3> settingsBeforeLoad{};
    void keepWorkAfterLateRefusal();
    std::uint64_t autoStyleSerial = 0;

public:
    Session session;

private:
    std::unique_ptr<engine::EngineLink> engineLink;

public:
    preview::PreviewPlayer previewPlayer;

private:
    struct ScheduleCopy
    {
        std::shared_ptr<const DecodedAudio> audio;
        std::vector<preview::PreviewEvent> events;
        double startSeconds = 0.0;
        double lengthSeconds = 0.0;
        bool audioAudible = true;
    };

    ScheduleCopy lastSchedule;
    bool scheduleSet = false;

public:
    double previewPosition = 0.0;

private:
    std::atomic<float>* soundVocals = nullptr;
    std::atomic<float>* soundMusic = nullptr;
    std::atomic<float>* soundBass = nullptr;

public:
    std::unique_ptr<presets::PresetController> presetController;

private:
    std::atomic<float>* volumeAudio = nullptr;
    std::atomic<float>* volumeVocals = nullptr;
    std::atomic<float>* volumeMusic = nullptr;
    std::atomic<float>* volumeBass = nullptr;
    std::atomic<float>* listenMix = nullptr;

public:
    capture::CaptureRecorder captureRecorder;

private:
    class CaptureTimer : public juce::Timer
    {
    public:
        explicit CaptureTimer(NurvoProcessor& owner) : processor(owner) {}
        void timerCallback() override { processor.onCaptureTimer(); }

    private:
        NurvoProcessor& processor;
    };

    capture::CaptureResult lastCapture;
    std::atomic<double> captureRate{0.0};
    CaptureTimer captureTimer{*this};

    float rawValue(const char* id, float fallback) const;
    void notifyHost();
    bool takeCapture();
    bool captureRunning() const;
};

} // namespace nurvo
