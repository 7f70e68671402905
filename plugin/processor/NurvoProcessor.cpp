/*
 * Runs the plug-in instance's audio side and its lifetime: it wires the long-lived objects
 * together, answers the host's fixed questions, and turns each audio block into capture input and
 * preview sound. The constructor looks up raw parameter pointers once, and processBlock then only
 * loads from them. Within a block the host's audio reaches captureRecorder first, and
 * previewPlayer renders into the same buffer afterwards. The engine link is built last, when
 * session and parameters are ready, and is torn down first, because its callback reaches back into
 * the processor.
 */
#include "plugin/processor/NurvoProcessor.h"

#include "plugin/processor/OptionsFile.h"
#include "plugin/processor/ParameterLayout.h"
#include "platform/FolderMoves.h"
#include "platform/PrivateFolders.h"
#include "plugin/ui/MakeEditor.h"

#include <algorithm>
#include <limits>

namespace nurvo
{

namespace
{

// Finishing counts as busy as well, so blocks are still pushed in that state and a change of
// sample rate still stops the recorder.
bool recorderBusy(capture::CaptureState state)
{
    return state == capture::CaptureState::armed || state == capture::CaptureState::recording
        || state == capture::CaptureState::finishing;
}

engine::EngineOptions processorEngineOptions()
{
    engine::EngineOptions options;
    options.engineFolder = juce::File();
    options.cacheFolder = juce::File();
    options.threads = 0;
    options.maxSeconds = 1200.0;
    options.cacheMaxBytes = 500000000;
    options.cacheTargetBytes = 400000000;
    options.linkIntervalMs = 20;
    options.modelPlaces.reset();
    options.modelBaseUrl = engine::EngineOptions::defaultModelBaseUrl();
    options.download.connectTimeoutMs = 20000;
    options.download.chunkBytes = 65536;
    return options;
}

} // namespace

// Each field gets a neutral value first, so a null head, or one without a position, yields a
// stopped position without tempo and with four beats to the bar.
capture::CapturePosition hostPosition(juce::AudioPlayHead* head)
{
    capture::CapturePosition position;
    position.hasPosition = false;
    position.isPlaying = false;
    position.hasTempo = false;
    position.ppqPosition = 0.0;
    position.bpm = 0.0;
    position.beatsPerBar = 4.0;
    if (head == nullptr)
        return position;
    const auto info = head->getPosition();
    if (!info.hasValue())
        return position;
    position.hasPosition = true;
    position.isPlaying = info->getIsPlaying();
    // Kept even when no quarter-note position follows: processBlock publishes it as hostBpm, which
    // loadFile passes on as a tempo hint.
    if (const auto bpm = info->getBpm())
        position.bpm = *bpm;
    if (const auto ppq = info->getPpqPosition())
    {
        position.ppqPosition = *ppq;
        // Without a quarter-note position a known tempo cannot place the capture on the grid.
        position.hasTempo = position.bpm > 0.0;
    }
    // Beats are quarter notes: 6/8 gives 6 * 4 / 8 = 3 and 7/8 gives 3.5. A signature with a zero
    // or negative part leaves the default of 4, which also rules out a division by zero.
    if (const auto signature = info->getTimeSignature())
        if (signature->numerator > 0 && signature->denominator > 0)
            position.beatsPerBar = signature->numerator * 4.0 / signature->denominator;
    return position;
}

NurvoProcessor::NurvoProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "NurvoState", params::createLayout())
{
    session.setTimeAxisProvider(
        [this](double detectedBpm, double downbeatSeconds) { return makeTimeAxis(detectedBpm, downbeatSeconds); });

    // The pointers belong to the parameter state and stay valid as long as it lives, so the audio
    // thread can read values without looking up an identifier.
    soundVocals = parameters.getRawParameterValue("soundVocals");
    soundMusic = parameters.getRawParameterValue("soundMusic");
    soundBass = parameters.getRawParameterValue("soundBass");
    presetController = std::make_unique<presets::PresetController>(parameters, *this);
    volumeAudio = parameters.getRawParameterValue("volumeAudio");
    volumeVocals = parameters.getRawParameterValue("volumeVocals");
    volumeMusic = parameters.getRawParameterValue("volumeMusic");
    volumeBass = parameters.getRawParameterValue("volumeBass");
    listenMix = parameters.getRawParameterValue("listenMix");
    jassert(soundVocals != nullptr && soundMusic != nullptr && soundBass != nullptr);
    jassert(volumeAudio != nullptr && volumeVocals != nullptr && volumeMusic != nullptr && volumeBass != nullptr);

    // Takes a value already in the 0 to 1 range, unlike setParameterValue, which converts from
    // plain units. The gesture pair lets the host record the change as one automation move; an
    // unknown id is ignored.
    editSession.applyParameter = [this](const std::string& id, float normalised) {
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            return;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(std::clamp(normalised, 0.0f, 1.0f));
        parameter->endChangeGesture();
    };

    // Before anything (the framework's settings files among them) writes into them: the settings hold the last
    // file's path and its notes, the data folder the user's captures.
    platform::createPrivateProductFolder(options::appDataFolder());
    platform::createPrivateProductFolder(platform::userProductDataFolder());

    connectEngine(processorEngineOptions());
    splitMode.store(1);
}

NurvoProcessor::~NurvoProcessor()
{
    // Must go before anything else: the link works on session and calls currentLaneSettings on
    // this object, and members declared after it would otherwise be destroyed while it still runs.
    engineLink.reset();
    // Closed before the host asked for a state that names it: nothing can open the capture again.
    dropUnsavedCapture(juce::File());
    // The path stays empty if tempFolder was never called, and then nothing is removed. The false
    // argument keeps the deletion from following symbolic links out of the folder.
    if (tempFolderPath != juce::File() && tempFolderPath.isDirectory())
        tempFolderPath.deleteRecursively(false);
}

// The old link is destroyed before the new one is constructed; a plain assignment would build the
// new one first and let two links share the session for a moment. A reference returned by an
// earlier call is dangling after this one.
engine::EngineLink& NurvoProcessor::connectEngine(const engine::EngineOptions& options)
{
    engineLink.reset();
    engineLink = std::make_unique<engine::EngineLink>(
        session, [this] { return currentLaneSettings(); }, options);
    return *engineLink;
}

const juce::String NurvoProcessor::getName() const
{
    return "Nurvo";
}

void NurvoProcessor::prepareToPlay(double sampleRate, int)
{
    setLatencySamples(0);
    previewPlayer.prepare(sampleRate);
    // One capture cannot mix two rates, so a busy recorder is stopped when the rate changes: 44100
    // to 48000 ends it, while a difference of up to 0.5 Hz counts as the same rate. A captureRate
    // of 0 means there is nothing to compare with.
    const double rate = captureRate.load();
    if (recorderBusy(captureRecorder.state()) && rate > 0.0 && std::abs(rate - sampleRate) > 0.5)
        captureRecorder.stop();
}

void NurvoProcessor::releaseResources()
{
}

void NurvoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int inputs = getTotalNumInputChannels();
    const int samples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    // Bounded by the buffer too: a host may hand over fewer channels than the layout has.
    if (!buffer.hasBeenCleared())
        for (int channel = inputs; channel < std::min(getTotalNumOutputChannels(), bufferChannels); ++channel)
            buffer.clear(channel, 0, samples);
    // The processor neither accepts nor produces MIDI, so events the host left in the buffer must
    // not pass through.
    midi.clear();

    // The standalone program's play head counts samples but has no transport that ever plays: a capture
    // there records the audio input from its first block, as without a host position.
    const bool standalone = wrapperType == wrapperType_Standalone;
    const auto position = hostPosition(standalone ? nullptr : getPlayHead());
    // Atomic hand-over to the message thread, where loadFile reads it. It is 0 whenever the host
    // gives no tempo, and in the standalone program.
    hostBpm.store(position.bpm);

    // Before the preview is added, so that a capture holds the host's audio alone.
    if (recorderBusy(captureRecorder.state()) && inputs > 0 && bufferChannels > 0)
    {
        // With a single channel the recorder gets a null right pointer, not a second copy of the
        // left.
        const float* right = inputs >= 2 && bufferChannels >= 2 ? buffer.getReadPointer(1) : nullptr;
        captureRecorder.push(buffer.getReadPointer(0), right, samples, position);
    }
    // The standalone program's output is the preview alone: its audio input (a microphone, say) never
    // reaches the speakers, so nothing can feed back and the input need not be muted.
    if (standalone && !buffer.hasBeenCleared())
        for (int channel = 0; channel < std::min(inputs, bufferChannels); ++channel)
            buffer.clear(channel, 0, samples);

    if (bufferChannels >= 2)
    {
        const preview::PreviewPlayer::PartVolumes volumes{volumeAudio->load(), volumeVocals->load(),
                                                          volumeMusic->load(), volumeBass->load()};
        const float mix = listenMix != nullptr ? listenMix->load() : 50.0f;
        // A block still flagged as cleared may be treated as silence further on, which would lose
        // the preview.
        buffer.setNotClear();
        previewPlayer.render(buffer.getWritePointer(0), buffer.getWritePointer(1), samples, mix, volumes);
    }
}

double NurvoProcessor::getTailLengthSeconds() const
{
    // The preview sounds independently of the input, so the host must not stop calling
    // processBlock once its own audio has fallen silent.
    return std::numeric_limits<double>::infinity();
}

bool NurvoProcessor::acceptsMidi() const
{
    return false;
}

bool NurvoProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* NurvoProcessor::createEditor()
{
    return ui::makeEditor(*this);
}

bool NurvoProcessor::hasEditor() const
{
    return true;
}

int NurvoProcessor::getNumPrograms()
{
    // One fixed program is reported because some hosts cope badly with a count of zero.
    return 1;
}

int NurvoProcessor::getCurrentProgram()
{
    return 0;
}

void NurvoProcessor::setCurrentProgram(int)
{
}

const juce::String NurvoProcessor::getProgramName(int)
{
    return "Init";
}

void NurvoProcessor::changeProgramName(int, const juce::String&)
{
}

bool NurvoProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// Gives the plain value, not the normalised one, and looks it up by name on each call.
float NurvoProcessor::rawValue(const char* id, float fallback) const
{
    const auto* value = parameters.getRawParameterValue(id);
    return value != nullptr ? value->load() : fallback;
}

// Tells the host that something outside the parameters changed, such as the open file or the split
// mode, so that it can mark its project as modified.
void NurvoProcessor::notifyHost()
{
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

bool NurvoProcessor::captureRunning() const
{
    return recorderBusy(captureRecorder.state());
}

} // namespace nurvo
