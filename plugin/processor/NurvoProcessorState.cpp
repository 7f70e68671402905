/*
 * Saves and restores the plugin state as one XML tree holding parameters, audio path, view
 * settings, preset and the analysis with its edits. Saving adds the extras to a copy of the
 * parameter tree; restoring reads them back and strips them, so that the live tree holds
 * parameters only. A stored edit record becomes a ready snapshot again, while a path without a
 * record starts a new analysis.
 */
#include "plugin/processor/NurvoProcessor.h"

#include "plugin/edit/SnapshotNotes.h"
#include "plugin/processor/EditStateTree.h"
#include "plugin/processor/StateBlock.h"

#include <algorithm>
#include <cmath>

namespace nurvo
{

namespace
{

// Returns a handle to the shared node, not a copy, so setting a property on the result changes the
// given state. An unknown id gives an invalid tree, which callers test with isValid.
juce::ValueTree parameterChild(const juce::ValueTree& state, const juce::String& id)
{
    for (const auto& child : state)
        if (child.hasType("PARAM") && child.getProperty("id").toString() == id)
            return child;
    return {};
}

// A record of the snapshot's own analysis, keeping the grid and lane view of the previous record.
edit::Saved freshRecord(const SessionSnapshot& snapshot, const edit::Saved* previous)
{
    edit::Saved record;
    record.valid = true;
    record.fileName = snapshot.fileName;
    record.seconds = snapshot.seconds;
    record.bpm = snapshot.bpm;
    record.leadBeats = snapshot.leadBeats;
    if (previous != nullptr)
    {
        record.grid = previous->grid;
        record.showAllLanes = previous->showAllLanes;
    }
    for (std::size_t lane = 0; lane < 3; ++lane)
    {
        record.lanes[lane].notes = edit::toEditNotes(snapshot.lanes[lane].notes);
        // model keeps the notes as analysed beside the editable ones. restoreState later feeds
        // model, not notes, to the session.
        record.lanes[lane].model = record.lanes[lane].notes;
        record.lanes[lane].edited = false;
        record.lanes[lane].silent = snapshot.lanes[lane].status == LaneStatus::Silent;
    }
    return record;
}

} // namespace

void NurvoProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    // A host may ask for the state from another thread, where this step is skipped. The edit
    // record can then lag behind the snapshot, which the timing comparison further down makes up
    // for on a local copy.
    if (juce::MessageManager::existsAndIsCurrentThread())
        adoptSnapshot(nullptr);

    auto state = parameters.copyState();
    {
        std::lock_guard lock(fileMutex);
        state.setProperty("audioPath", audioFile.getFullPathName(), nullptr);
        // The host now holds a state that names the capture, and may save it with a project.
        if (audioFile == unsavedCapture)
            unsavedCapture = juce::File();
    }
    // Zero means no width is known, and the property is left out; restoreState reads a missing one
    // as zero again.
    if (const int width = editorWidth.load(); width > 0)
        state.setProperty("editorWidth", width, nullptr);
    state.setProperty("splitMode", splitMode.load() == 1 ? "single" : "multi", nullptr);
    presetController->saveState(state);

    const auto snapshot = session.snapshot();
    // Without a ready snapshot only the path is stored, so restoring such a state analyses the
    // file again.
    if (snapshot != nullptr && snapshot->status == SessionStatus::Ready)
    {
        if (snapshot->single && snapshot->classic)
            state.setProperty("classicSingle", true, nullptr);

        auto saved = editSession.saved();
        const bool sameFile = saved != nullptr && saved->valid && saved->fileName == snapshot->fileName;
        if (sameFile
            && (saved->bpm != snapshot->bpm || saved->leadBeats != snapshot->leadBeats
                || saved->seconds != snapshot->seconds || saved->single != snapshot->single))
        {
            // A re-analysis changed the timing: carry the edits over so they keep their place in seconds.
            edit::EditSession carried;
            carried.restore(*saved);
            carried.adoptSnapshot(*snapshot);
            saved = carried.saved();
        }
        // Edits belonging to another file are not written under this one: a fresh record is made,
        // and the old one, which may be null, lends only its view settings.
        edit::Saved record = sameFile && saved != nullptr ? *saved : freshRecord(*snapshot, saved.get());
        record.hasTiming = true;
        record.detectedBpm = snapshot->detectedBpm;
        record.downbeatSeconds = snapshot->downbeatSeconds;

        const bool algorithmic = snapshot->lanes[0].tracked;
        state.setProperty("algorithmicResult", algorithmic, nullptr);
        if (engineLink != nullptr && !snapshot->single && !session.isBusy() && vocalAlgoStatus().needsRederive)
        {
            // The stored parameter names the algorithm that really produced the Vocals lane.
            auto child = parameterChild(state, "vocalAlgo");
            if (child.isValid())
                child.setProperty("value", algorithmic ? 1 : 0, nullptr);
        }
        state.appendChild(edit::savedToTree(record), nullptr);
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void NurvoProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The block comes from a project file: what cannot be read is refused whole before anything changes, and
    // nothing may escape into the host.
    try
    {
        const auto xml = state::readStateXml(data, sizeInBytes);
        if (xml == nullptr || !xml->hasTagName("NurvoState") || !state::hasReadableNumbers(*xml))
            return;
        restoreState(juce::ValueTree::fromXml(*xml));
    }
    catch (const std::exception&)
    {
    }
}

// Turns the single listenSound parameter into one sound per part. If the state already has at
// least one per-part sound, those win and the old entry is merely dropped. Otherwise an old value
// of 2 selects sounds[2], which is 4, and Organ is written for all three parts.
void NurvoProcessor::migrateListenSound(juce::ValueTree& state)
{
    auto old = parameterChild(state, "listenSound");
    if (!old.isValid())
        return;
    const bool anySound = parameterChild(state, "soundVocals").isValid() || parameterChild(state, "soundMusic").isValid()
        || parameterChild(state, "soundBass").isValid();
    if (!anySound)
    {
        static const int sounds[] = {0, 2, 4, 9}; // Soft Keys, Pluck, Organ, Sine
        const double value = old.getProperty("value", 0.0);
        // A non-finite value counts as 0, halves round to even in the default mode (1.5 gives 2),
        // and an index such as 7 is pulled down to 3.
        const int index = std::clamp(static_cast<int>(std::nearbyint(std::isfinite(value) ? value : 0.0)), 0, 3);
        for (const char* id : {"soundVocals", "soundMusic", "soundBass"})
        {
            juce::ValueTree child("PARAM");
            child.setProperty("id", id, nullptr);
            child.setProperty("value", sounds[index], nullptr);
            state.appendChild(child, nullptr);
        }
    }
    state.removeChild(old, nullptr);
}

void NurvoProcessor::restoreState(juce::ValueTree state)
{
    pendingAutoStyle = false;
    migrateListenSound(state);
    // A state without a volume entry means 0 dB. Writing that in keeps the result from depending
    // on what the parameter held before.
    for (const char* id : {"volumeAudio", "volumeVocals", "volumeMusic", "volumeBass"})
        if (!parameterChild(state, id).isValid())
        {
            juce::ValueTree child("PARAM");
            child.setProperty("id", id, nullptr);
            child.setProperty("value", 0.0, nullptr);
            state.appendChild(child, nullptr);
        }

    const int width = state.getProperty("editorWidth", 0);
    editorWidth.store(width < 1 ? 0 : width);
    // The tree becomes the live parameter state, and copyState would carry a leftover property
    // into later saves. Saving writes no width when it is zero, so an old one would never be
    // overwritten.
    state.removeProperty("editorWidth", nullptr);

    // Anything but "single", a missing property included, means the multi split.
    splitMode.store(state.getProperty("splitMode").toString() == "single" ? 1 : 0);
    revertSplitMode.exchange(-1);
    state.removeProperty("splitMode", nullptr);
    state.removeProperty("accurateSingle", nullptr);
    state.removeProperty("testModel", nullptr);

    const auto path = state.getProperty("audioPath").toString();
    state.removeProperty("audioPath", nullptr);

    const bool single = splitMode.load() == 1;
    // The split mode decides which of the two result flags can count; one that contradicts it is
    // ignored.
    const bool classic = single && static_cast<bool>(state.getProperty("classicSingle", false));
    const bool algorithmic = !single && static_cast<bool>(state.getProperty("algorithmicResult", false));
    // Saving writes this flag only when it is true, so a leftover would mark later, unrelated
    // results as classic.
    state.removeProperty("classicSingle", nullptr);
    state.removeProperty("algorithmicResult", nullptr);

    std::optional<edit::Saved> saved;
    const auto editTree = state.getChildWithName("NurvoEdit");
    if (editTree.isValid())
    {
        saved = edit::savedFromTree(editTree);
        state.removeChild(editTree, nullptr);
    }

    parameters.replaceState(state);
    // Has to run before the loop below, which removes the preset keys it needs.
    presetController->restoreState(state);
    // The tree now is the parameter tree's own state: keys left in it would come first in the next save.
    for (const char* key : {"presetId", "presetName", "presetModified"})
        state.removeProperty(key, nullptr);

    // Drops the schedule built for the previous file and returns the position to zero before the
    // new file takes its place.
    clearPreview();
    // An absolute path only: a relative one would resolve against whatever folder the host runs in.
    const juce::File file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    {
        std::lock_guard lock(fileMutex);
        audioFile = file;
    }

    if (file != juce::File() && saved.has_value())
    {
        // Record and snapshot get the same split mode. If they differed, the next save would take
        // it for a changed analysis and carry the edits over.
        saved->single = single;
        editSession.restore(*saved);

        SessionSnapshot snapshot;
        snapshot.status = SessionStatus::Ready;
        snapshot.fileName = saved->fileName;
        snapshot.seconds = saved->seconds;
        snapshot.bpm = saved->bpm;
        snapshot.leadBeats = saved->leadBeats;
        snapshot.detectedBpm = saved->detectedBpm;
        snapshot.downbeatSeconds = saved->downbeatSeconds;
        snapshot.single = single;
        snapshot.classic = classic;
        snapshot.lanes[0].tracked = algorithmic;
        for (std::size_t lane = 0; lane < 3; ++lane)
        {
            snapshot.lanes[lane].status = saved->lanes[lane].silent ? LaneStatus::Silent : LaneStatus::Done;
            // The snapshot gets the notes as analysed; the user's edits live in editSession,
            // restored just above.
            snapshot.lanes[lane].notes = edit::toNotes(saved->lanes[lane].model);
        }
        // The third argument is true for a record saved without its detected tempo and downbeat.
        session.restore(file, std::move(snapshot), !saved->hasTiming, single);
        dropUnsavedCapture(file);
        return;
    }

    editSession.setShowAllLanes(false);
    if (file != juce::File())
    {
        TempoHints hints;
        hints.hintBpm = hostBpm.load();
        // Zeros mean nothing has been detected yet, so the tempo comes from the host or the
        // parameters. Those were replaced above, so the restored settings apply.
        session.analyseFile(file, makeTimeAxis(0.0, 0.0).tempo, single, false, false, hints);
        dropUnsavedCapture(file);
    }
    else
    {
        // Reached for an empty path and also for a relative one, which was turned into an empty
        // file.
        session.clear();
        dropUnsavedCapture(juce::File());
    }
}

} // namespace nurvo
