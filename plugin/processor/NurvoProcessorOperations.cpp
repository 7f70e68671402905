/*
 * Carries out what the editor asks of the session: opening files, switching split mode or vocal
 * algorithm, taking over results, and reading mute, solo and sound settings. loadFile is the
 * central path; setSplitMode and retryAnalysis go through it as well. It only starts an analysis,
 * and the outcome comes back later through adoptSnapshot, which may apply a note style or undo a
 * refused open. What that later step needs waits in pendingAutoStyle, autoStyleSerial, adjustedFor
 * and settingsBeforeLoad, while revertSplitMode waits for a cancel. The file members are accessed
 * under fileMutex because the host may save state from another thread.
 */
#include "plugin/processor/NurvoProcessor.h"

#include "platform/KnownFolders.h"
#include "platform/PrivateFolders.h"
#include "plugin/engine/AnalysisStore.h"
#include "plugin/engine/AudioDecoding.h"
#include "plugin/engine/WorkerSentences.h"
#include "plugin/processor/OptionsFile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nurvo
{

// Judges by the name alone; whether the content decodes is found out by probeAudioFile or by the
// session.
bool isSupportedAudioFile(const juce::File& file)
{
    return file.hasFileExtension("wav;aif;aiff;flac;mp3;m4a;ogg");
}

void NurvoProcessor::setParameterValue(const char* id, float plainValue)
{
    auto* parameter = parameters.getParameter(id);
    if (parameter == nullptr)
        return;
    // Callers pass plain units, such as 84 for a sensitivity in percent. A change smaller than a
    // millionth of the range is dropped, so that setting the same value again sends the host no
    // empty gesture.
    const float normalised = parameter->convertTo0to1(plainValue);
    if (std::abs(normalised - parameter->getValue()) < 1e-6f)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalised);
    parameter->endChangeGesture();
}

// Up to the end of the probe only the refusal sentence changes, so a refused file leaves settings,
// preview and session as they were. With isNew false, as for a split switch or a retry, the lane
// settings stay and the earlier tempo findings are reused.
bool NurvoProcessor::loadFile(const juce::File& file, bool isNew)
{
    refusedSentence.clear();
    if (!isSupportedAudioFile(file))
        return false;
    // A file that cannot be decoded must not cost the user the analysis and edits on screen; with
    // nothing open the session reports it as usual.
    if (const auto held = session.snapshot();
        session.isBusy() || (held != nullptr && held->status == SessionStatus::Ready))
    {
        const auto outcome = probeAudioFile(file);
        if (outcome != AudioDecodeOutcome::decoded)
        {
            refusedSentence = outcome == AudioDecodeOutcome::tooLong ? engine::sentences::tooLong
                                                                     : engine::sentences::unreadableFile;
            return false;
        }
    }
    // From here on the open goes ahead. Leftovers of an earlier open are dropped first, or this
    // file's result would be treated by that file's rules.
    pendingAutoStyle = false;
    adjustedFor = juce::File();
    if (isNew && options::adjustOnLoad())
    {
        // Recorded before the parameters change below, so that keepWorkAfterLateRefusal can put
        // the previous values back.
        adjustedFor = file;
        settingsBeforeLoad = {rawValue("sensitivity", 0.0f), rawValue("hold", 0.0f), rawValue("minLength", 0.0f)};
        // Multi starts from the NoteStyle defaults and has them tuned to the notes once the
        // analysis is ready. Single gets fixed values and no later tuning.
        if (splitMode.load() != 1)
        {
            setParameterValue("sensitivity", 84.0f);
            setParameterValue("hold", 50.0f);
            setParameterValue("minLength", 50.0f);
            pendingAutoStyle = true;
        }
        else
        {
            setParameterValue("sensitivity", 60.0f);
            setParameterValue("hold", 50.0f);
            setParameterValue("minLength", 20.0f);
        }
    }
    // An old mode left from an earlier switch must not come back when this open is cancelled.
    // setSplitMode sets the value again after loadFile returns.
    revertSplitMode.exchange(-1);
    clearPreview();
    {
        std::lock_guard lock(fileMutex);
        audioFile = file;
    }
    const auto snapshot = session.snapshot();
    // Marks which results are older than this open: with serial 7 here, adoptSnapshot waits for 8
    // or higher before it applies a style.
    if (pendingAutoStyle)
        autoStyleSerial = snapshot != nullptr ? snapshot->serial : 0;

    TempoHints hints;
    hints.hintBpm = hostBpm.load();
    // Length, tempo and downbeat carry over only when the session already holds this same file
    // with a known length; any other file gets the host's tempo alone.
    if (!isNew && session.file() == file && snapshot != nullptr && snapshot->seconds > 0.0)
    {
        hints.seconds = snapshot->seconds;
        hints.detectedBpm = snapshot->detectedBpm;
        hints.downbeatSeconds = snapshot->downbeatSeconds;
    }
    const double tempo = makeTimeAxis(0.0, 0.0).tempo;
    session.analyseFile(file, tempo, splitMode.load() == 1, false, false, hints);
    // Comes after analyseFile, when the session has been given its new file. Passing the file
    // protects a capture that is itself being opened.
    dropUnsavedCapture(file);
    notifyHost();
    return true;
}

// The path is taken out under the lock but deleted after its release, so a thread waiting for
// fileMutex is not held up by the disk. An empty `next`, as the destructor passes, matches no
// capture, so a pending one is then removed.
void NurvoProcessor::dropUnsavedCapture(const juce::File& next)
{
    juce::File dropped;
    {
        std::lock_guard lock(fileMutex);
        if (unsavedCapture == juce::File() || unsavedCapture == next)
            return;
        dropped = std::exchange(unsavedCapture, juce::File());
    }
    dropped.deleteFile();
}

// True means the mode is in force, even if it already was; false means a running analysis or a
// refused reload kept the old one.
bool NurvoProcessor::setSplitMode(int requested)
{
    // Only Single (1) and Multi (0) exist; any other value asks for Multi.
    const int mode = requested == 1 ? 1 : 0;
    if (mode == splitMode.load())
        return true;
    if (session.isBusy())
        return false;
    const int old = splitMode.load();
    // Stored before the reload, because loadFile reads splitMode to choose the kind of analysis.
    splitMode.store(mode);
    const auto snapshot = session.snapshot();
    const auto file = session.file();
    if (snapshot != nullptr
        && (snapshot->status == SessionStatus::Ready || snapshot->status == SessionStatus::Failed)
        && file != juce::File())
    {
        if (loadFile(file, false))
        {
            // Has to follow loadFile, which resets this to -1. From now on applyPendingChanges can
            // return to the old mode.
            revertSplitMode.exchange(old);
            return true;
        }
        splitMode.store(old);
        return false;
    }
    // With no ready or failed analysis to redo, the mode simply applies to the next file opened.
    notifyHost();
    return true;
}

bool NurvoProcessor::setTestModel(int)
{
    return false;
}

// Acts only on a failed session that still has its file, and keeps the lane settings since the
// file is not new.
bool NurvoProcessor::retryAnalysis()
{
    if (session.isBusy())
        return false;
    const auto snapshot = session.snapshot();
    const auto file = session.file();
    if (snapshot != nullptr && snapshot->status == SessionStatus::Failed && file != juce::File())
        return loadFile(file, false);
    return false;
}

void NurvoProcessor::applyPendingChanges()
{
    if (!session.cancel())
        return;
    pendingAutoStyle = false;
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
    // -1 means no switch is pending, while 0 and 1 are real modes, hence the test for >= 0.
    // Cancelling a switch from Multi to Single puts 0 back.
    const int old = revertSplitMode.exchange(-1);
    if (old >= 0)
        splitMode.store(old);
    {
        // After the cancel the session's file may differ from the one loadFile stored, so
        // audioFile is brought back in line with it.
        const auto file = session.file();
        std::lock_guard lock(fileMutex);
        audioFile = file;
    }
    notifyHost();
}

bool NurvoProcessor::lanesFollowSettings() const
{
    return engineLink != nullptr && engineLink->lanesFollowSettings();
}

// For a ready split analysis the answer comes from the lanes themselves; in any other state the
// vocalAlgo parameter is all there is to report.
NurvoProcessor::VocalAlgoStatus NurvoProcessor::vocalAlgoStatus() const
{
    VocalAlgoStatus status;
    const auto snapshot = session.snapshot();
    const int paramAlgo = static_cast<int>(std::nearbyint(rawValue("vocalAlgo", 0.0f)));
    status.busy = session.isBusy();
    if (snapshot != nullptr && !snapshot->single && snapshot->status == SessionStatus::Ready)
    {
        status.current = snapshot->lanes[0].tracked ? 1 : 0;
        std::optional<engine::AnalysisStore::Entry> entry;
        if (engineLink != nullptr)
            entry = engineLink->store()->find(session.file(), false);
        const auto audio = session.audio();
        // Here both algorithms can be served without new work. When the lanes hold the algorithmic
        // result, a stored entry is enough; when they hold the neural one, the entry must also
        // have companionNotes.
        if (audio != nullptr && entry.has_value() && (status.current != 0 || entry->companionNotes != nullptr))
        {
            status.locked = false;
            status.needsRederive = false;
        }
        else
        {
            status.needsRederive = true;
            // A rederive takes an engine link and decoded audio, and is not offered again after a
            // failure; lacking any of these, the choice is locked.
            status.locked = engineLink == nullptr || audio == nullptr || snapshot->vocalAlgoFailed;
        }
        return status;
    }
    status.current = paramAlgo;
    status.locked = false;
    status.needsRederive = false;
    return status;
}

// True means that the algorithm is current, needs no rederive, or that a rederive has started. The
// vocalAlgo parameter is not written here.
bool NurvoProcessor::selectVocalAlgo(int algo)
{
    const auto status = vocalAlgoStatus();
    if (status.busy)
        return false;
    if (algo == status.current || !status.needsRederive)
        return true;
    if (status.locked)
        return false;
    if (!session.rederive(algo))
        return false;
    // The analysis behind an earlier mode switch is over by now, so cancelling this rederive must
    // not undo that switch.
    revertSplitMode.exchange(-1);
    if (previewPlayer.isPlaying())
        previewPlayer.stop();
    return true;
}

// A null argument stands for the session's current snapshot.
void NurvoProcessor::adoptSnapshot(SnapshotPtr snapshot)
{
    if (snapshot == nullptr)
        snapshot = session.snapshot();
    if (snapshot == nullptr)
        return;
    // Goes first because a refused open clears pendingAutoStyle, which is tested further down.
    keepWorkAfterLateRefusal();
    editSession.adoptSnapshot(*snapshot);

    if (engineLink != nullptr && snapshot->status == SessionStatus::Ready && !snapshot->single && !session.isBusy())
    {
        const auto status = vocalAlgoStatus();
        // The lanes cannot follow the parameter without a rederive, so the parameter is set to
        // what the lanes hold.
        if (status.needsRederive)
            setParameterValue("vocalAlgo", static_cast<float>(status.current));
    }

    // Snapshots from before the open and those still reading or analysing are passed over. The
    // first settled one uses up the flag, so a failed analysis gets no style and later snapshots
    // do not overwrite the user's settings.
    if (pendingAutoStyle && snapshot->serial > autoStyleSerial && snapshot->status != SessionStatus::Reading
        && snapshot->status != SessionStatus::Analysing)
    {
        pendingAutoStyle = false;
        if (snapshot->status == SessionStatus::Ready)
            applyNoteStyle(*snapshot);
    }
}

// The session put the resting work back in place of a file it could not decode; the edits stay with it
// since its snapshot is the one they were made on.
void NurvoProcessor::keepWorkAfterLateRefusal()
{
    auto refusal = session.lastRefusal();
    if (refusal.count == refusalsSeen)
        return;
    // Noted before the early return below, so a refusal for a file that has since been replaced is
    // not looked at again.
    refusalsSeen = refusal.count;
    {
        std::lock_guard lock(fileMutex);
        if (audioFile != refusal.file)
            return; // another file was opened since
        audioFile = refusal.kept;
    }
    // Matches only when opening that file changed the lane settings; otherwise they are left
    // alone.
    if (adjustedFor == refusal.file)
    {
        setParameterValue("sensitivity", settingsBeforeLoad[0]);
        setParameterValue("hold", settingsBeforeLoad[1]);
        setParameterValue("minLength", settingsBeforeLoad[2]);
        adjustedFor = juce::File();
    }
    pendingAutoStyle = false;
    lateRefusal = std::move(refusal);
    notifyHost();
}

// Picks a style from the typical note length in seconds. Lengths are in beats, so at 120 bpm, also
// assumed when no tempo is known, a note of 2 beats lasts 1 second. Fewer than 8 notes say too
// little, and the defaults are returned.
NurvoProcessor::NoteStyle NurvoProcessor::suggestNoteStyle(const SessionSnapshot& snapshot) const
{
    const double bpm = snapshot.bpm > 0.0 ? snapshot.bpm : 120.0;
    const double secondsPerBeat = 60.0 / bpm;
    std::vector<double> durations;
    for (const auto& lane : snapshot.lanes)
        for (const auto& note : lane.notes)
            durations.push_back(note.length * secondsPerBeat);

    NoteStyle style;
    if (durations.size() < 8)
        return style;
    std::sort(durations.begin(), durations.end());
    const std::size_t count = durations.size();
    // For an even count this is the upper of the two middle values: 8 notes give index 4. With
    // fewer than 10 notes the tenth percentile is the shortest note.
    const double median = durations[count / 2];
    const double tenthPercentile = durations[count / 10];
    if (median >= 0.35)
    {
        style.label = "held";
        style.hold = 60.0f;
        style.minLength = 100.0f;
    }
    else if (median > 0.15)
    {
        style.label = "mixed";
        style.minLength = 70.0f;
    }
    else
    {
        style.label = "short";
    }
    // Limits the minimum length to 60 % of the tenth percentile, rounded down to 5 ms, so that
    // most short notes survive: 0.13 s gives 78, then 75 ms, which lowers the 100 of "held" to 75.
    const auto cap = static_cast<float>(std::floor(tenthPercentile * 0.6 * 1000.0 / 5.0) * 5.0);
    if (cap < style.minLength)
        style.minLength = cap;
    // Very short notes do not pull the limit below 50 ms: 0.05 s gives a cap of 30, raised to 50
    // here.
    style.minLength = std::max(style.minLength, 50.0f);
    style.sensitivity = std::max(style.sensitivity, 84.0f);
    style.hold = std::max(style.hold, 50.0f);
    return style;
}

void NurvoProcessor::applyNoteStyle(const SessionSnapshot& snapshot)
{
    const auto style = suggestNoteStyle(snapshot);
    setParameterValue("sensitivity", style.sensitivity);
    setParameterValue("hold", style.hold);
    setParameterValue("minLength", style.minLength);
}

// Results are ordered Audio, Vocals, Music, Bass, and both id tables must keep that order. The
// hidden mask has no bit for Audio, so part 1 tests bit 0.
std::array<bool, 4> NurvoProcessor::partsAudible() const
{
    static const char* const muteIds[] = {"muteAudio", "muteVocals", "muteMusic", "muteBass"};
    static const char* const soloIds[] = {"soloAudio", "soloVocals", "soloMusic", "soloBass"};
    std::array<bool, 4> muted{};
    std::array<bool, 4> soloed{};
    bool anySolo = false;
    const int hidden = hiddenLanes.load();
    for (std::size_t part = 0; part < 4; ++part)
    {
        // A hidden lane's solo would silence everything the user can see.
        const bool laneHidden = part > 0 && (hidden & (1 << (part - 1))) != 0;
        muted[part] = rawValue(muteIds[part], 0.0f) >= 0.5f;
        soloed[part] = !laneHidden && rawValue(soloIds[part], 0.0f) >= 0.5f;
        anySolo = anySolo || soloed[part];
    }
    std::array<bool, 4> audible{};
    // Mute wins over solo: a part with both is silent, and its solo still silences the others.
    for (std::size_t part = 0; part < 4; ++part)
        audible[part] = !muted[part] && (!anySolo || soloed[part]);
    return audible;
}

std::array<int, 3> NurvoProcessor::soundChoices() const
{
    const std::array<std::atomic<float>*, 3> values{soundVocals, soundMusic, soundBass};
    std::array<int, 3> sounds{};
    // Rounded to the nearest choice and held within 0 to 9, in the order Vocals, Music, Bass.
    for (std::size_t lane = 0; lane < 3; ++lane)
        sounds[lane] = std::clamp(static_cast<int>(std::nearbyint(values[lane]->load())), 0, 9);
    return sounds;
}

juce::File NurvoProcessor::tempFolder()
{
    if (tempFolderPath == juce::File())
    {
        // Below the user's own runtime (or cache) folder: a shared temporary folder would let the first user
        // own "Nurvo" for everyone after, and let every user read the dragged notes.
        const auto bits = static_cast<std::uint64_t>(juce::Random::getSystemRandom().nextInt64());
        // The random name keeps instances apart, so the destructor can delete the whole folder
        // without touching another instance's files. It is chosen once and kept for the instance's
        // life.
        tempFolderPath = platform::userRuntimeFolder().getChildFile("Nurvo").getChildFile(
            juce::String::toHexString(static_cast<juce::int64>(bits)));
    }
    platform::createPrivateFolder(tempFolderPath);
    return tempFolderPath;
}

} // namespace nurvo
